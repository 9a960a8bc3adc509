#pragma once
// The software HEVC encoder of the publish chain (encoder id 2, and the
// fallback of the hardware HEVC encoder). Raw pictures become I420, are
// encoded with x265 and leave as coded data whose units each carry a 4-byte
// big-endian length, with the stream's parameter sets (start-code form) as
// extra data. Any change of size, frame rate, bit rate or parameter string
// re-creates the encoder.
//
// The speed-extension presets ("zq…") reach their standard values as on
// stock x265: x265's defaults with the tune, then the values of "faster" and
// the preset's own standard overrides. Their extension values, with the
// string's options on top and the open rules applied, go to the extended
// x265 (the build's encoder unless it was configured without it), which
// carries out the ones it has built in; stock x265 keeps them unused.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/video/encode/SoftEncodeSupport.h"
#include "media/video/encode/SpeedExtParams.h"

struct x265_param;
struct x265_encoder;

class QDX265EncodeFilter : public SoftEncodeFilterBase {
public:
    static constexpr const char* kDefaultParams =
        "preset=zqsuperfast:frame-threads=0:psnr=1:keyint=75:min-keyint=75:bframes=2:b-pyramid=none:aq-mode=0:"
        "psy-rd=0:scenecut=0:weightp=0:ref=1:open-gop=0:lookahead-slices=0:rc-lookahead=3:cutree=0:";

    QDX265EncodeFilter();
    ~QDX265EncodeFilter() override;

    bool processMediaSample(const ZQMediaSample::Ref& sample, ZQMediaFilter* from) override;

    bool createEncoder(int width, int height, int frameRate, int bitrate);
    bool reconfigEncoder(int frameRate, int bitrate);
    void destroyEncoder() override;

    void saveEncYuvData(bool save) override;
    void removeYuvDataWithPts(std::uint64_t) override {}
    const std::uint8_t* getYuvDataWithPts(std::uint64_t) override { return nullptr; }
    std::pair<double, double> getYuvWidthAndHeight() override { return {0.0, 0.0}; }

    const std::vector<std::uint8_t>& extraData() const { return extraData_; }
    // The speed-extension options of the open encoder, after the open rules.
    const SpeedExtParams& speedExtParams() const { return ext_; }
    // The lowres block size of the lookahead the open encoder runs with.
    int lowresBlockSize() const { return lowresBlockSize_; }
    int encoderOpenCount() const { return openCount_; }
    // The parameter set of the open encoder (null without one).
    const x265_param* parameters() const;

    // Applies a preset and tune to `param` as x265 would, reaching the
    // speed-extension presets by their standard values and the extensions'
    // tunes ("zqgame", "vmaf") on top of the preset; `ext`, when given, is
    // reset and takes the preset's and the tune's extension values. 0, or -1
    // for a preset no name matches (the defaults stay, no tune) or a tune no
    // name matches (the preset's values stay).
    static int applyPreset(x265_param* param, const char* preset, const char* tune, SpeedExtParams* ext = nullptr);
    // The effective options as one line (logged after each open), with the
    // speed extensions' items when `ext` is given.
    static std::string x265_print_params_string(const x265_param* param, const SpeedExtParams* ext = nullptr);
    // Writes that line as "#options %s\n" to the encoder log at info level,
    // filtered by the log level of the encoder's own copy of its parameters;
    // nothing when `encoder` or `param` is null.
    static void x265_print_params_string(x265_encoder* encoder, const x265_param* param,
                                         const SpeedExtParams* ext = nullptr);
    // Copies that line into `dst` (`len` bytes at least 1): answers the bytes
    // written with the terminating zero when it fits, else writes the first
    // len - 1 characters and a zero and answers 0; 0 without writing when
    // `param` or `dst` is null.
    static int x265_param2string2(const x265_param* param, char* dst, int len, const SpeedExtParams* ext = nullptr);

protected:
    // Called with the encoder's parameters, the preset, the option string
    // and the open rules applied, right before the encoder opens: a
    // specialised filter may set what the option string does not offer.
    virtual void willOpenEncoder(x265_param* param) { (void)param; }

private:
    struct Encoder;
    void updateExtraData(const void* nals, std::uint32_t count);
    void report(const char* text, int value);

    std::unique_ptr<Encoder> enc_;
    std::vector<std::uint8_t> vps_, sps_, pps_, extraData_;
    int width_ = 0, height_ = 0, frameRate_ = 0, bitrate_ = 0;
    std::vector<std::uint8_t> bgraBuf_;
    // The region-of-interest map of the picture being encoded (ROI mode).
    std::vector<std::int8_t> roiMap_;
    int openCount_ = 0;
    SpeedExtParams ext_;
    int lowresBlockSize_ = 8;
};
