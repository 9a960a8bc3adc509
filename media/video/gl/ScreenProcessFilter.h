#pragma once
// GL stage of screen sharing, behind the queue hop: renders each captured
// screen picture through an off-screen processor into a BGRA picture of the
// encode size (render mode, mirror, watermark), hands nothing on for the frame
// on which the captured or encode size changed, and thins frames from the
// capture rate to the encode rate. setUp() builds fresh GL objects before each
// recording; settings made earlier are applied then.
#include <memory>
#include <mutex>
#include <string>

#include "media/video/gl/VideoPreProcessFilter.h"

class ScreenProcessFilter : public ZQMediaFilter, public ZQDownstreamLink {
public:
    explicit ScreenProcessFilter(std::shared_ptr<platform::DispatchQueue> glQueue);
    ~ScreenProcessFilter() override;

    void setUp();
    void setWatermark(CGRect rect, const std::string& imagePath);
    void setOffScreenRenderMode(long mode);
    void enableEncodeMirror(bool mirror);
    void setRenderMode(long mode) { renderMode_ = mode; }
    void enablePreviewMirror(bool mirror) { mirror_ = mirror; }

    bool processMediaSample(const ZQMediaSample::Ref& sample, ZQMediaFilter* from) override;
    bool checkZQMediaSampleAvailable(const ZQMediaSample& sample) const { return zqCheckSampleAvailable(sample); }
    bool shouldDropFrameWhileEncodeParameterChanged(const ZQMediaSample& sample);

    ZQoffScreenProcessor* offScreenRender() const {
        std::lock_guard<std::mutex> lock(glObjectsMutex_);
        return offScreenRender_.get();
    }
    FrameRateController* frameRateController() const { return frameRateController_.get(); }
    const std::shared_ptr<ZQVTimeCostCalculator>& timeCost() const { return timeCost_; }

private:
    std::shared_ptr<platform::DispatchQueue> opengleQueue_;
    std::shared_ptr<FrameRateController> frameRateController_;
    std::shared_ptr<ZQVTimeCostCalculator> timeCost_;
    // setUp() and the setters run on the session's thread while frames are
    // rendered on the GL queue: the GL objects and the settings handed to
    // them are changed and used only under this lock, so a restarted share
    // never renders with a renderer being replaced.
    mutable std::mutex glObjectsMutex_;
    std::unique_ptr<BaseRender> baseRender_;
    std::unique_ptr<ZQoffScreenProcessor> offScreenRender_;
    long renderMode_ = 2, offScreenRenderMode_ = 2;
    bool mirror_ = false, offScreenMirror_ = false;
    bool hasAddedWaterMark_ = false;
    CGRect waterMarkRect_;
    std::string waterMarkImageName_;
    CGSize currentPixelBufferSize_, currentEncodeSize_;
};
