// The own two-band split and merge against the processing library's: the
// same bands, samples and filter states to the bit, call after call, on
// speech, on noise at full scale (where the sums saturate) and on silence,
// at every length the chain uses.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "media/audio/audio_engine/PreProc/libAecMobile/AecMobile_band_split.h"
#include "media/audio/audio_engine/base/testing/SpeechSignals.h"
#include "media/audio/audio_engine/webrtc/modules/audio_processing/WebRtcCoreApi.h"

namespace {

enum class Input { kSpeech, kFullScaleNoise, kSilence };

std::vector<int16_t> signal(Input kind, size_t n) {
    std::vector<int16_t> x(n, 0);
    if (kind == Input::kSpeech) {
        const auto s = orvane::audiotest::speechLike(n, 32000, 5, 0.3f);
        for (size_t i = 0; i < n; ++i) x[i] = static_cast<int16_t>(std::lround(std::clamp(s[i], -1.f, 1.f) * 32767));
    } else if (kind == Input::kFullScaleNoise) {
        // Every fourth sample at one end of the scale, the rest anywhere.
        std::mt19937 rng(3);
        std::uniform_int_distribution<int> d(-32768, 32767);
        for (auto& v : x) v = static_cast<int16_t>(rng() % 4 == 0 ? (rng() % 2 ? 32767 : -32768) : d(rng));
    }
    return x;
}

struct Case {
    Input input;
    size_t length;  // samples split per call
};

class BandSplitTest : public testing::TestWithParam<Case> {};

TEST_P(BandSplitTest, IsTheLibrarysSplitAndMergeToTheBit) {
    const Case c = GetParam();
    const size_t calls = 40, half = c.length / 2;
    const std::vector<int16_t> x = signal(c.input, c.length * calls);
    int32_t ownA[2][6] = {}, libA[2][6] = {}, ownS[2][6] = {}, libS[2][6] = {};
    std::vector<int16_t> ownLow(half), ownHigh(half), libLow(half), libHigh(half), ownOut(c.length), libOut(c.length);
    for (size_t k = 0; k < calls; ++k) {
        SCOPED_TRACE(testing::Message() << "call " << k);
        const int16_t* in = x.data() + k * c.length;
        AecMobile_AnalysisQMF(in, c.length, ownLow.data(), ownHigh.data(), ownA[0], ownA[1]);
        WebRtcSpl_AnalysisQMF(in, c.length, libLow.data(), libHigh.data(), libA[0], libA[1]);
        ASSERT_EQ(ownLow, libLow);
        ASSERT_EQ(ownHigh, libHigh);
        for (int s = 0; s < 2; ++s)
            for (int i = 0; i < 6; ++i) ASSERT_EQ(ownA[s][i], libA[s][i]);
        AecMobile_SynthesisQMF(libLow.data(), libHigh.data(), half, ownOut.data(), ownS[0], ownS[1]);
        WebRtcSpl_SynthesisQMF(libLow.data(), libHigh.data(), half, libOut.data(), libS[0], libS[1]);
        ASSERT_EQ(ownOut, libOut);
        for (int s = 0; s < 2; ++s)
            for (int i = 0; i < 6; ++i) ASSERT_EQ(ownS[s][i], libS[s][i]);
    }
}

std::string caseName(const testing::TestParamInfo<Case>& i) {
    const char* kinds[] = {"Speech", "FullScaleNoise", "Silence"};
    return std::string(kinds[static_cast<int>(i.param.input)]) + std::to_string(i.param.length);
}

// 128 and 256: the delay estimator's 8 ms blocks at 16 and 32 kHz; 320: a
// 10 ms frame at 32 kHz; 640: the longest the split takes.
INSTANTIATE_TEST_SUITE_P(Lengths, BandSplitTest,
                         testing::Values(Case{Input::kSpeech, 128}, Case{Input::kSpeech, 256},
                                         Case{Input::kSpeech, 320}, Case{Input::kSpeech, 640},
                                         Case{Input::kFullScaleNoise, 320}, Case{Input::kFullScaleNoise, 256},
                                         Case{Input::kSilence, 320}),
                         caseName);

}  // namespace
