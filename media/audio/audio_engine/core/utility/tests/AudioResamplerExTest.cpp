#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "media/audio/audio_engine/base/testing/EngineLogCapture.h"
#include "media/audio/audio_engine/core/utility/AudioResamplerEx.h"

namespace {

struct Deleter {
    void operator()(IAudioResamplerEx* r) const { IAudioResamplerEx::Destroy(r); }
};
using Conv = std::unique_ptr<IAudioResamplerEx, Deleter>;

Conv make(unsigned sf, unsigned sr, unsigned sc, unsigned df, unsigned dr, unsigned dc) {
    return Conv(IAudioResamplerEx::Create(sf, sr, sc, df, dr, dc, "test"));
}

TEST(AudioResamplerEx, FactoryPicksTheLeastWork) {
    struct Case {
        unsigned sf, sr, sc, df, dr, dc;
        const char* name;
    } cases[] = {
        {160, 16000, 1, 480, 48000, 2, "Convert+UpMix"}, {480, 48000, 2, 160, 16000, 1, "DownMix+Convert"},
        {441, 44100, 2, 441, 44100, 2, "Copy"},          {441, 44100, 2, 441, 44100, 1, "DownMix"},
        {480, 48000, 1, 480, 48000, 2, "UpMix"},         {441, 44100, 2, 480, 48000, 2, "Convert"},
    };
    for (const auto& c : cases) {
        Conv r = make(c.sf, c.sr, c.sc, c.df, c.dr, c.dc);
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(r->GetModuleName(), c.name);
        EXPECT_EQ(r->GetSrcSamples(), c.sf * c.sc);
        EXPECT_EQ(r->GetDestSamples(), c.df * c.dc);
        EXPECT_FALSE(r->IsFormatChange(c.sr, c.sc, c.dr, c.dc));
        EXPECT_TRUE(r->IsFormatChange(c.sr, c.sc, c.dr + 1, c.dc));
    }
}

TEST(AudioResamplerEx, MismatchedDurationsAreRefusedAndLogged) {
    auto& log = audiotest::EngineLogCapture::instance();
    log.clear();
    int before = IAudioResamplerEx::LiveCount();
    EXPECT_FALSE(make(441, 44100, 2, 320, 16000, 1));
    EXPECT_EQ(log.count("AudioResamplerEx: input, output parameters is not right, src_frames=441"), 1);
    Conv ok = make(160, 16000, 1, 480, 48000, 1);
    EXPECT_EQ(IAudioResamplerEx::LiveCount(), before + 1);
}

// The members convert mono and stereo only, and a rate or block of 0 has no
// duration to compare: such formats get no converter.
TEST(AudioResamplerEx, FormatsBeyondStereoOrWithoutADurationAreRefused) {
    const struct {
        unsigned srcFrames, srcRate, srcCh, dstFrames, dstRate, dstCh;
    } cases[] = {
        {480, 48000, 6, 480, 48000, 2}, {480, 48000, 1, 480, 48000, 3}, {160, 16000, 3, 480, 48000, 1},
        {160, 0, 1, 480, 48000, 1},     {160, 16000, 1, 480, 0, 1},     {0, 16000, 1, 0, 48000, 1},
    };
    for (const auto& c : cases) {
        Conv conv = make(c.srcFrames, c.srcRate, c.srcCh, c.dstFrames, c.dstRate, c.dstCh);
        EXPECT_FALSE(conv) << c.srcFrames << "/" << c.srcRate << "/" << c.srcCh << " to " << c.dstFrames << "/"
                           << c.dstRate << "/" << c.dstCh;
    }
}

TEST(AudioResamplerEx, WrongBlockSizesLeaveTheDestinationUntouched) {
    Conv r = make(160, 16000, 2, 160, 16000, 1);
    std::vector<int16_t> src(320, 100), dst(160, 7);
    EXPECT_FALSE(r->Convert(src.data(), 159 * 2, dst.data(), 160));
    EXPECT_FALSE(r->Convert(src.data(), 320, dst.data(), 159));
    EXPECT_EQ(dst[0], 7);
    EXPECT_TRUE(r->Convert(src.data(), 320, dst.data(), 160));
    EXPECT_EQ(dst[0], 100);
}

double toneAmplitude(const std::vector<int16_t>& x, int rate, double freq, size_t from) {
    double re = 0, im = 0;
    size_t n = x.size() - from;
    for (size_t i = from; i < x.size(); ++i) {
        double ph = 2 * M_PI * freq * static_cast<double>(i) / rate;
        re += x[i] * std::cos(ph);
        im += x[i] * std::sin(ph);
    }
    return 2 * std::sqrt(re * re + im * im) / static_cast<double>(n);
}

TEST(AudioResamplerEx, SineSurvivesARoundTripThroughAnotherRate) {
    Conv up = make(441, 44100, 1, 480, 48000, 1);
    Conv down = make(480, 48000, 1, 441, 44100, 1);
    std::vector<int16_t> in, mid, out;
    const double f = 1000.0;
    for (int b = 0; b < 50; ++b) {
        int16_t blk[441], m[480], o[441];
        for (int i = 0; i < 441; ++i)
            blk[i] = static_cast<int16_t>(10000 * std::sin(2 * M_PI * f * (b * 441 + i) / 44100.0));
        ASSERT_TRUE(up->Convert(blk, 441, m, 480));
        ASSERT_TRUE(down->Convert(m, 480, o, 441));
        in.insert(in.end(), blk, blk + 441);
        mid.insert(mid.end(), m, m + 480);
        out.insert(out.end(), o, o + 441);
    }
    EXPECT_NEAR(toneAmplitude(mid, 48000, f, 4800), 10000, 300);
    EXPECT_NEAR(toneAmplitude(out, 44100, f, 4410), 10000, 400);
    // An image or alias would show up away from 1 kHz.
    EXPECT_LT(toneAmplitude(out, 44100, 3000, 4410), 100);
}

TEST(AudioResamplerEx, DownsamplingRemovesContentAboveTheNewNyquist) {
    Conv down = make(480, 48000, 1, 160, 16000, 1);
    std::vector<int16_t> out;
    for (int b = 0; b < 40; ++b) {
        int16_t blk[480], o[160];
        for (int i = 0; i < 480; ++i)  // 12 kHz would alias to 4 kHz
            blk[i] = static_cast<int16_t>(10000 * std::sin(2 * M_PI * 12000.0 * (b * 480 + i) / 48000.0));
        ASSERT_TRUE(down->Convert(blk, 480, o, 160));
        out.insert(out.end(), o, o + 160);
    }
    EXPECT_LT(toneAmplitude(out, 16000, 4000, 1600), 100);
}

TEST(AudioResamplerEx, StereoChannelsStaySeparate) {
    Conv r = make(160, 16000, 2, 480, 48000, 2);
    std::vector<int16_t> l, rr;
    for (int b = 0; b < 20; ++b) {
        int16_t blk[320], o[960];
        for (int i = 0; i < 160; ++i) {
            blk[2 * i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 500.0 * (b * 160 + i) / 16000.0));
            blk[2 * i + 1] = 0;
        }
        ASSERT_TRUE(r->Convert(blk, 320, o, 960));
        for (int i = 0; i < 480; ++i) {
            l.push_back(o[2 * i]);
            rr.push_back(o[2 * i + 1]);
        }
    }
    EXPECT_NEAR(toneAmplitude(l, 48000, 500, 4800), 8000, 300);
    for (int16_t v : rr) EXPECT_EQ(v, 0);
}

}  // namespace
