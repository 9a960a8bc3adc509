#pragma once
// GL stages after the queue hop that need no preview view:
//
// VideoPreProcessFilter renders each captured frame through its own base
// renderer and off-screen processor into a BGRA picture of the encode size and
// hands that on. A frame on which the captured or encode size changed is still
// rendered (the new target gets its first picture) but not handed on.
//
// GLPreprocCallbackFilter ends a chain: it hands each picture to the beauty
// delegate (channel 0) or the decode delegate (any other channel) and passes
// nothing downstream.
//
// Both run on the GL queue; the setters of VideoPreProcessFilter may run on the
// caller's thread (the shared context's lock serialises the GL work).

#include <memory>
#include <mutex>
#include <string>

#include "media/video/gl/BaseRender.h"
#include "media/video/gl/GLGeometry.h"
#include "media/video/gl/ZQoffScreenProcessor.h"
#include "media/video/pipeline/PipelineUtils.h"
#include "media/video/pipeline/ZQMediaFilter.h"
#include "media/video/pipeline/ZQVTimeCostCalculator.h"
#include "platform/dispatch/DispatchQueue.h"

// Shared checks of the GL stages: the frame has a picture of non-zero size and
// its parameters name an encode size.
bool zqCheckSampleAvailable(const ZQMediaSample& sample);
// The encode width and height of the sample's parameters (0 when missing).
CGSize zqEncodeSize(const ZQMediaSample& sample);
// Compares the sample's captured and encode sizes with the last ones seen;
// on a difference stores them, logs it and answers true.
bool zqSizesChanged(const ZQMediaSample& sample, CGSize& currentPixelBufferSize, CGSize& currentEncodeSize);
// Both rates are present: the controller decides; otherwise no drop.
bool zqShouldDropForRate(FrameRateController* controller, const ZQMediaSample& sample);

class VideoPreProcessFilter : public ZQMediaFilter, public ZQDownstreamLink {
public:
    explicit VideoPreProcessFilter(std::shared_ptr<platform::DispatchQueue> glQueue);

    // Builds the renderers; nothing is rendered before.
    void setVideoPreProcess();
    void setWatermark(CGRect rect, const std::string& imagePath);
    // Stored only: the encode picture is always drawn in fit mode here.
    void setRenderMode(long mode) { renderMode_ = mode; }
    void enableEncodeMirror(bool mirror);

    bool processMediaSample(const ZQMediaSample::Ref& sample, ZQMediaFilter* from) override;
    bool checkZQMediaSampleAvailable(const ZQMediaSample& sample) const { return zqCheckSampleAvailable(sample); }
    bool shouldDropFrameWhileEncodeParameterChanged(const ZQMediaSample& sample);

    void setTimeCost(std::shared_ptr<ZQVTimeCostCalculator> t) { timeCost_ = std::move(t); }
    void setFrameRateController(std::shared_ptr<FrameRateController> c) { frameRateController_ = std::move(c); }
    long renderMode() const { return renderMode_; }
    ZQoffScreenProcessor* offScreenRender() const { return offScreenRender_.get(); }
    BaseRender* baseRender() const { return baseRender_.get(); }

private:
    std::shared_ptr<platform::DispatchQueue> opengleQueue_;
    std::shared_ptr<ZQVTimeCostCalculator> timeCost_;
    std::shared_ptr<FrameRateController> frameRateController_;
    std::unique_ptr<BaseRender> baseRender_;
    std::unique_ptr<ZQoffScreenProcessor> offScreenRender_;
    long renderMode_ = 1;
    bool mirror_ = false;
    bool needAddWaterMark_ = false;
    CGRect waterMarkRect_;
    std::string waterMarkImageName_;
    CGSize currentPixelBufferSize_, currentEncodeSize_;
};

class ZQVideoLiveBeautyDelegate {
public:
    virtual ~ZQVideoLiveBeautyDelegate() = default;
    virtual void onAfterBeautyPixelBuffer(const platform::CVPixelBufferRef& pixelBuffer, std::int64_t pts) = 0;
};

class ZQVideoLiveDecodeDelegate {
public:
    virtual ~ZQVideoLiveDecodeDelegate() = default;
    virtual void onAfterDecodePixelBuffer(const platform::CVPixelBufferRef& pixelBuffer, std::int64_t pts) = 0;
};

class GLPreprocCallbackFilter : public ZQMediaFilter, public ZQDownstreamLink {
public:
    bool processMediaSample(const ZQMediaSample::Ref& sample, ZQMediaFilter* from) override;
    void setBeautyDelegate(std::weak_ptr<ZQVideoLiveBeautyDelegate> d);
    void setDecodeDelegate(std::weak_ptr<ZQVideoLiveDecodeDelegate> d);

private:
    std::mutex mutex_;
    std::weak_ptr<ZQVideoLiveBeautyDelegate> beautyDelegate_;
    std::weak_ptr<ZQVideoLiveDecodeDelegate> decodeDelegate_;
};
