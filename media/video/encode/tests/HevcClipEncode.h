#pragma once
// One software HEVC encoder's stream of a short synthetic clip at a size and
// option string (shared by the determinism test and its program).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/video/encode/QDX265EncodeFilter.h"
#include "media/video/encode/tests/EncodeTestUtil.h"

namespace enctest {

// The product's default option string with another preset in the place of
// its own, and options appended.
inline std::string productOptions(const std::string& preset, const std::string& extra = "") {
    const std::string defaults = QDX265EncodeFilter::kDefaultParams;
    return "preset=" + preset + defaults.substr(defaults.find(':')) + extra;
}

// The coded samples of the clip, in order.
inline std::vector<ZQMediaSample::Ref> encodeHevcClipSamples(int width, int height, int frames,
                                                             const std::string& options) {
    nlohmann::json j = ZQVideoDefaultConfigs();
    j[kVLVideo_EncoderId] = 2;
    j[kVLVideo_EncodeBitrate] = 1200;
    j[kVLVideo_EncodeFrameRate] = 25;
    j[kVLVideo_EncodeWidth] = width;
    j[kVLVideo_EncodeHeight] = height;
    j[kVLVideo_EncodeParams] = options;
    auto encoder = std::make_shared<QDX265EncodeFilter>();
    auto sink = std::make_shared<EncodedSink>();
    encoder->setDownstream(sink);
    encoder->enableEncode(true);
    for (int i = 0; i < frames; ++i)
        encoder->processMediaSample(
            rawSample(nv12Buffer(platform::testsupport::syntheticPicture(width, height, i)), std::uint64_t(i) * 40, j),
            nullptr);
    encoder->destroyEncoder();
    return sink->take();
}

inline std::vector<std::uint8_t> encodeHevcClip(int width, int height, int frames, const std::string& options) {
    std::vector<std::uint8_t> stream;
    for (const auto& s : encodeHevcClipSamples(width, height, frames, options)) {
        const auto bytes = codedBytes(*s);
        stream.insert(stream.end(), bytes.begin(), bytes.end());
    }
    return stream;
}

// The options that read what the picture's skipped CUs so far show turned
// off: the two that read its shared model of their distortion, and the GLFS
// skip test, which weighs a depth by its share of them. Every row updates
// those as it goes, so what a merge check reads depends on how far the other
// rows have come, and with those options on the stream may differ from run
// to run where the rows run on several threads.
inline std::string withoutSharedSkipModel(const std::string& options) {
    return options + "zqFastSkipInter=0:zqFastMDSkipMerge=0:zqEnableGLFSfastSkip=0:";
}

}  // namespace enctest
