#pragma once
// The encode stage of the publish chain: picks one of four encoders per frame
// from the frame's encoder id (0 hardware H.264, 1 x264, 2 x265, 3 hardware
// HEVC), switches between them while running, falls back from a failed
// hardware encoder to the software encoder of the same codec, announces
// changes of the encode size and measures each encode call. Every encoded
// sample an encoder hands back goes on to this stage's downstream.
//
// The hardware-shaped encoders run on compression sessions; where a machine
// has no hardware H.264 encoder, its session fails and the frame goes to x264.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "media/video/encode/ZQVideoEncoder.h"
#include "media/video/pipeline/ZQVTimeCostCalculator.h"

class X264EncodeFilter;
class QDX265EncodeFilter;

class EncoderWrapperFilter : public ZQVideoEncoder, public std::enable_shared_from_this<EncoderWrapperFilter> {
public:
    // Makes the four encoders and links them to this stage.
    static std::shared_ptr<EncoderWrapperFilter> create();
    EncoderWrapperFilter() = default;

    bool processMediaSample(const ZQMediaSample::Ref& sample, ZQMediaFilter* from) override;
    std::shared_ptr<ZQVideoEncoder> getEncoder(std::int64_t encoderId);
    void sendEncodeSizeChangedNotification(double width, double height);

    void enableEncode(bool enable) override;
    void requestKeyFrame() override;
    void destroyEncoderForChange() override;
    void saveEncYuvData(bool save) override;
    void removeYuvDataWithPts(std::uint64_t pts) override;
    const std::uint8_t* getYuvDataWithPts(std::uint64_t pts) override;
    std::pair<double, double> getYuvWidthAndHeight() override;
    void setEncodeCallbackQueue(std::shared_ptr<platform::DispatchQueue>) override {}

    bool isEnableEncode() const { return isEnableEncode_; }
    bool forceUseSoft() const { return forceUseSoft_; }
    std::pair<double, double> currentEncodeSize() const { return currentEncodeSize_; }
    std::shared_ptr<ZQVideoEncoder> currentEncoder();
    std::shared_ptr<X264EncodeFilter> x264EncoderFilter() const { return x264_; }
    std::shared_ptr<QDX265EncodeFilter> qdxhevcEncoderFilter() const { return x265_; }
    std::shared_ptr<ZQVideoEncoder> vt264EncoderFilter() const { return vt264_; }
    std::shared_ptr<ZQVideoEncoder> vt265EncoderFilter() const { return vt265_; }
    const std::shared_ptr<platform::DispatchQueue>& encodeCallbackQueue() const { return callbackQueue_; }
    ZQVTimeCostCalculator& timeCost() { return timeCost_; }

private:
    bool isEncoder(const ZQMediaFilter* from) const;

    std::atomic<bool> isEnableEncode_{false};
    std::atomic<bool> forceUseSoft_{false};
    ZQVTimeCostCalculator timeCost_{10000, 50, "VideoEncode"};
    std::shared_ptr<X264EncodeFilter> x264_;
    std::shared_ptr<QDX265EncodeFilter> x265_;
    std::shared_ptr<ZQVideoEncoder> vt264_, vt265_;
    std::shared_ptr<ZQVideoEncoder> current_;
    std::pair<double, double> currentEncodeSize_{0.0, 0.0};
    std::shared_ptr<platform::DispatchQueue> callbackQueue_;
    std::mutex lock_;
};
