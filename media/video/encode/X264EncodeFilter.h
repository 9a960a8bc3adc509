#pragma once
// The software H.264 encoder of the publish chain (encoder id 1, and the
// fallback of the hardware H.264 encoder). Raw pictures become I420, are
// encoded with x264 and leave as length-prefixed NAL units with a format
// description carrying the SPS and PPS. The encoder is configured from a
// parameter string ("key=value" items separated by ':'), whose first item may
// name the preset, plus fixed rate-control and timing settings; it is
// re-created on a size or parameter-string change and reconfigured in place
// on a frame-rate or bit-rate change.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/video/encode/SoftEncodeSupport.h"

struct x264_t;
struct x264_param_t;
struct x264_picture_t;

class X264EncodeFilter : public SoftEncodeFilterBase {
public:
    static constexpr const char* kDefaultParams =
        "preset=zqfast:bframes=2:b-pyramid=none:threads=2:sliced-threads=0:rc-lookahead=0:sync-lookahead=1:mbtree=0:"
        "force-cfr=1:b-adapt=0:";

    X264EncodeFilter();
    ~X264EncodeFilter() override;

    bool processMediaSample(const ZQMediaSample::Ref& sample, ZQMediaFilter* from) override;

    bool createEncoder(int width, int height, int frameRate, int bitrate);
    bool reconfigEncoder(int frameRate, int bitrate);
    void destroyEncoder() override;

    void saveEncYuvData(bool save) override { stash_.setSave(save); }
    void removeYuvDataWithPts(std::uint64_t pts) override { stash_.remove(pts); }
    const std::uint8_t* getYuvDataWithPts(std::uint64_t pts) override { return stash_.get(pts); }
    std::pair<double, double> getYuvWidthAndHeight() override { return stash_.size(); }

    // Read-outs for tests and the statistics.
    const platform::CMFormatDescriptionRef& formatDescription() const { return formatDescription_; }
    int encoderOpenCount() const { return openCount_; }
    int encoderReconfigCount() const { return reconfigCount_; }
    // Key-frame interval of the open encoder (0 without one).
    int keyint() const;
    // Effective options of the open encoder as x264 prints them.
    std::string paramString() const;

private:
    struct Encoder;
    void createVideoFormatDescription();
    void report(const char* text, int value);
    void onDisable(bool encoding) override;

    std::unique_ptr<Encoder> enc_;
    std::vector<std::uint8_t> sps_, pps_;
    int width_ = 0, height_ = 0, frameRate_ = 0, bitrate_ = 0;
    platform::CMFormatDescriptionRef formatDescription_;
    EncodedYuvStash stash_;
    int openCount_ = 0, reconfigCount_ = 0;
};
