#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "media/audio/audiocodec/AudioCodec.h"
#include "media/audio/audiocodec/OpusCodecs.h"
#include "media/audio/audiocodec/tests/CodecTestKit.h"

namespace {

using codectest::FfmpegDecoder;

std::unique_ptr<CAudioCodec> make(uint32_t bit, int mode, const AudioStreamFormat& f) {
    std::unique_ptr<CAudioCodec> c(
        CreateAudioCodec(static_cast<ZQAudioCodec>(bit), static_cast<AudioLibraryCodecMode>(mode)));
    if (!c || !c->Init(&f)) return nullptr;
    return c;
}

// Opus TOC: configurations 0-11 are SILK only, 12-15 hybrid, 16-31 CELT only.
int tocMode(uint8_t toc) {
    int config = toc >> 3;
    if (config < 12) return ZQAudio::kOpusModeSilkOnly;
    if (config < 16) return ZQAudio::kOpusModeHybrid;
    return ZQAudio::kOpusModeCeltOnly;
}

// Splits header-framed output into packets.
std::vector<std::vector<uint8_t>> splitFramed(const uint8_t* p, int n) {
    std::vector<std::vector<uint8_t>> out;
    int pos = 0;
    while (pos + 2 <= n) {
        uint16_t w = ZQAudio::ReadHeaderWord(p + pos);
        EXPECT_TRUE(ZQAudio::IsFrameHeader(w));
        int len = ZQAudio::HeaderFrameLength(w);
        EXPECT_LE(pos + 2 + len, n);
        out.emplace_back(p + pos + 2, p + pos + 2 + len);
        pos += 2 + len;
    }
    EXPECT_EQ(pos, n);
    return out;
}

struct ModeRow {
    int wireId;
    int mode;
};

class OpusForceMode : public ::testing::TestWithParam<ModeRow> {};

TEST_P(OpusForceMode, PacketsCarryTheModeChosenForTheFormat) {
    const AudioStreamFormat f = FormatFromRawCodecId(GetParam().wireId);
    auto enc = make(kCodecOpus, 1, f);
    ASSERT_NE(enc, nullptr);
    auto pcm = codectest::speech(f.sampleRate, f.sampleRate, f.channel);
    const int frameBytes = f.channel * f.sampleRate / 50 * 2;
    std::vector<uint8_t> out(ZQAudio::kEncoderOutputCapacity);
    for (int i = 0; i < 25; ++i) {
        int len = static_cast<int>(out.size());
        ASSERT_EQ(
            enc->Process(reinterpret_cast<const uint8_t*>(pcm.data()) + i * frameBytes, frameBytes, out.data(), len),
            frameBytes);
        auto packets = splitFramed(out.data(), len);
        ASSERT_EQ(packets.size(), 1u);
        ASSERT_FALSE(packets[0].empty());
        EXPECT_EQ(tocMode(packets[0][0]), GetParam().mode) << "frame " << i;
        EXPECT_EQ((packets[0][0] & 0x04) != 0, f.channel == 2);
    }
}

INSTANTIATE_TEST_SUITE_P(WireIds, OpusForceMode,
                         ::testing::Values(ModeRow{50, ZQAudio::kOpusModeSilkOnly},
                                           ModeRow{51, ZQAudio::kOpusModeHybrid},
                                           ModeRow{52, ZQAudio::kOpusModeCeltOnly}));

struct RoundTripRow {
    int wireId;
    uint32_t bit;
    double maxLsd;       // dB over the band the mode codes, losses included
    double maxLsdClean;  // dB over a stretch without losses
    double bandHz;
};

class OpusRoundTrip : public ::testing::TestWithParam<RoundTripRow> {};

// Two seconds of speech through encoder and decoder, with runs of one, two
// and three lost frames concealed; the output keeps its length and stays
// close to the input's spectrum.
TEST_P(OpusRoundTrip, SpeechSurvivesEncodingAndConcealment) {
    const RoundTripRow& row = GetParam();
    AudioStreamFormat f = FormatFromRawCodecId(row.wireId);
    f.codecType = static_cast<int32_t>(row.bit);
    auto enc = make(row.bit, 1, f);
    auto dec = make(row.bit, 0, f);
    ASSERT_NE(enc, nullptr);
    ASSERT_NE(dec, nullptr);
    const int frameSamples = f.sampleRate / 50;
    const int frameBytes = f.channel * frameSamples * 2;
    const int frames = 100;
    auto pcm = codectest::speech(static_cast<size_t>(frameSamples) * frames, f.sampleRate, f.channel);
    std::vector<int16_t> decoded;
    std::vector<uint8_t> coded(ZQAudio::kEncoderOutputCapacity);
    std::vector<uint8_t> pcmOut(ZQAudio::kDecoderOutputCapacity);
    const std::vector<int> lost = {30, 50, 51, 70, 71, 72};
    for (int i = 0; i < frames; ++i) {
        int clen = static_cast<int>(coded.size());
        ASSERT_EQ(
            enc->Process(reinterpret_cast<const uint8_t*>(pcm.data()) + i * frameBytes, frameBytes, coded.data(), clen),
            frameBytes);
        ASSERT_GT(clen, 0);
        int olen = static_cast<int>(pcmOut.size());
        const bool isLost = std::find(lost.begin(), lost.end(), i) != lost.end();
        int r = isLost ? dec->Process(nullptr, 0, pcmOut.data(), olen)
                       : dec->Process(coded.data(), clen, pcmOut.data(), olen);
        ASSERT_GE(r, 0);
        EXPECT_EQ(r, isLost ? 0 : clen);
        ASSERT_EQ(olen, frameBytes) << "frame " << i;
        auto* s = reinterpret_cast<int16_t*>(pcmOut.data());
        decoded.insert(decoded.end(), s, s + olen / 2);
    }
    ASSERT_EQ(decoded.size(), pcm.size());
    const int delay = codectest::bestDelay(pcm, decoded, f.channel, f.sampleRate / 50);
    const size_t n = pcm.size() / f.channel;
    // Whole signal, losses included.
    double lsd = codectest::logSpectralDistance(pcm, decoded, f.channel, delay, f.sampleRate, row.bandHz, 0, n);
    EXPECT_LT(lsd, row.maxLsd) << "delay " << delay;
    // Another voice of the same kind measures 6.4 to 9.6 dB from the input.
    double lsdClean =
        codectest::logSpectralDistance(pcm, decoded, f.channel, delay, f.sampleRate, row.bandHz, 0, 29 * frameSamples);
    EXPECT_LT(lsdClean, row.maxLsdClean);
}

INSTANTIATE_TEST_SUITE_P(WireIds, OpusRoundTrip,
                         ::testing::Values(RoundTripRow{50, 128, 5.0, 4.2, 7000},
                                           RoundTripRow{51, 128, 3.8, 3.0, 12000},
                                           RoundTripRow{52, 128, 4.0, 3.0, 16000},
                                           RoundTripRow{54, 1024, 4.0, 3.0, 16000}));

// FFmpeg's own Opus decoder reads the packets of both framings.
TEST(OpusCrossDecode, FfmpegDecodesThePacketsOfBothFramings) {
    for (uint32_t bit : {128u, 1024u}) {
        AudioStreamFormat f = FormatFromRawCodecId(bit == 128 ? 52 : 54);
        auto enc = make(bit, 1, f);
        ASSERT_NE(enc, nullptr);
        const int frameBytes = f.channel * 960 * 2;
        const int frames = 60;
        auto pcm = codectest::speech(960 * frames, 48000, 2);
        FfmpegDecoder ff(AV_CODEC_ID_OPUS, 48000, 2);
        std::vector<int16_t> decoded;
        std::vector<uint8_t> coded(ZQAudio::kEncoderOutputCapacity);
        for (int i = 0; i < frames; ++i) {
            int clen = static_cast<int>(coded.size());
            ASSERT_EQ(enc->Process(reinterpret_cast<const uint8_t*>(pcm.data()) + i * frameBytes, frameBytes,
                                   coded.data(), clen),
                      frameBytes);
            if (bit == 128) {
                for (auto& p : splitFramed(coded.data(), clen)) ASSERT_TRUE(ff.decode(p.data(), p.size(), decoded));
            } else {
                ASSERT_TRUE(ff.decode(coded.data(), clen, decoded));
            }
        }
        ASSERT_GT(decoded.size(), pcm.size() / 2);
        const int delay = codectest::bestDelay(pcm, decoded, 2, 960);
        EXPECT_LT(codectest::logSpectralDistance(pcm, decoded, 2, delay, 48000, 16000, 0,
                                                 std::min(pcm.size(), decoded.size()) / 2 - 960),
                  4.0)
            << "bit " << bit;
    }
}

TEST(OpusEncoder, SeveralFramesPerCallEachGetAHeaderAndDecodeInOneCall) {
    const AudioStreamFormat f = FormatFromRawCodecId(50);
    auto enc = make(kCodecOpus, 1, f);
    auto dec = make(kCodecOpus, 0, f);
    auto pcm = codectest::speech(320 * 3 + 100, 16000, 1);
    std::vector<uint8_t> out(8192);
    int len = static_cast<int>(out.size());
    // Three whole frames and a bit: the bit stays unconsumed.
    EXPECT_EQ(
        enc->Process(reinterpret_cast<const uint8_t*>(pcm.data()), static_cast<int>(pcm.size() * 2), out.data(), len),
        3 * 640);
    EXPECT_EQ(splitFramed(out.data(), len).size(), 3u);
    std::vector<uint8_t> decoded(32768);
    int dlen = static_cast<int>(decoded.size());
    EXPECT_EQ(dec->Process(out.data(), len, decoded.data(), dlen), len);
    EXPECT_EQ(dlen, 3 * 640);
}

TEST(OpusEncoder, ShortInputOrNoRoomGivesNothing) {
    const AudioStreamFormat f = FormatFromRawCodecId(50);
    auto enc = make(kCodecOpus, 1, f);
    std::vector<int16_t> pcm(320);
    std::vector<uint8_t> out(8192);
    int len = 8192;
    EXPECT_EQ(enc->Process(reinterpret_cast<const uint8_t*>(pcm.data()), 638, out.data(), len), 0);
    EXPECT_EQ(len, 0);
    len = 2;
    EXPECT_EQ(enc->Process(reinterpret_cast<const uint8_t*>(pcm.data()), 640, out.data(), len), 0);
    EXPECT_EQ(len, 0);
}

TEST(OpusEncoder, APacketTooLongForTheHeaderFailsTheCall) {
    AudioStreamFormat f = FormatFromRawCodecId(52);
    f.bitRate = 510000;
    auto enc = make(kCodecOpus, 1, f);
    ASSERT_NE(enc, nullptr);
    auto noise = codectest::toPcm(orvane::audiotest::whiteNoise(960 * 2 * 10, 0.5f, 9));
    std::vector<uint8_t> out(8192);
    bool refused = false;
    for (int i = 0; i < 10 && !refused; ++i) {
        int len = 8192;
        int r = enc->Process(reinterpret_cast<const uint8_t*>(noise.data()) + i * 3840, 3840, out.data(), len);
        if (r == -1) {
            refused = true;
            EXPECT_EQ(len, 0);
        }
    }
    EXPECT_TRUE(refused);
}

TEST(OpusDecoder, CapacityBelowTheLargestPacketIsRefused) {
    const AudioStreamFormat f = FormatFromRawCodecId(50);
    auto enc = make(kCodecOpus, 1, f);
    auto dec = make(kCodecOpus, 0, f);
    auto pcm = codectest::speech(320, 16000, 1);
    std::vector<uint8_t> coded(8192), out(11519);
    int clen = 8192;
    ASSERT_EQ(enc->Process(reinterpret_cast<const uint8_t*>(pcm.data()), 640, coded.data(), clen), 640);
    int olen = 11519;
    EXPECT_EQ(dec->Process(coded.data(), clen, out.data(), olen), 0);
    EXPECT_EQ(olen, 0);
    olen = 11519;
    EXPECT_EQ(dec->Process(nullptr, 0, out.data(), olen), -1);
    EXPECT_EQ(olen, 0);
    // Fewer than three bytes and a broken header decode nothing.
    std::vector<uint8_t> big(11520);
    olen = 11520;
    EXPECT_EQ(dec->Process(coded.data(), 2, big.data(), olen), 0);
    EXPECT_EQ(olen, 0);
    const uint8_t broken[4] = {0x02, 0x00, 0x11, 0x22};
    olen = 11520;
    EXPECT_EQ(dec->Process(broken, 4, big.data(), olen), 0);
    EXPECT_EQ(olen, 0);
    // A header whose packet runs past the end stops the walk.
    std::vector<uint8_t> cut(coded.begin(), coded.begin() + clen - 1);
    olen = 11520;
    EXPECT_EQ(dec->Process(cut.data(), static_cast<int>(cut.size()), big.data(), olen), 0);
    EXPECT_EQ(olen, 0);
}

TEST(OpusCommon, OnlyOpusRatesAndSixteenBitsAreAccepted) {
    AudioStreamFormat f = FormatFromRawCodecId(54);
    f.sampleRate = 44100;
    std::unique_ptr<CAudioCodec> enc(CreateAudioCodec(kCodecOpusCommon, kAudioCodecModeEncoder));
    std::unique_ptr<CAudioCodec> dec(CreateAudioCodec(kCodecOpusCommon, kAudioCodecModeDecoder));
    EXPECT_FALSE(enc->Init(&f));
    EXPECT_FALSE(dec->Init(&f));
    f.sampleRate = 48000;
    f.bitsPerSample = 8;
    std::unique_ptr<CAudioCodec> dec2(CreateAudioCodec(kCodecOpusCommon, kAudioCodecModeDecoder));
    EXPECT_FALSE(dec2->Init(&f));
    std::unique_ptr<CAudioCodec> dec3(CreateAudioCodec(kCodecOpus, kAudioCodecModeDecoder));
    EXPECT_FALSE(dec3->Init(&f));
    for (int rate : {8000, 12000, 16000, 24000, 48000}) {
        f.sampleRate = rate;
        f.bitsPerSample = 16;
        std::unique_ptr<CAudioCodec> e(CreateAudioCodec(kCodecOpusCommon, kAudioCodecModeEncoder));
        EXPECT_TRUE(e->Init(&f)) << rate;
    }
}

TEST(OpusCommon, BarePacketPerCallAndDelayFromLookahead) {
    const AudioStreamFormat f = FormatFromRawCodecId(54);
    auto enc = make(kCodecOpusCommon, 1, f);
    auto dec = make(kCodecOpusCommon, 0, f);
    ASSERT_NE(enc, nullptr);
    // 48 kHz look-ahead: 2.5 ms plus 4 ms of delay compensation, truncated.
    EXPECT_EQ(enc->CodecDelay(), 6);
    auto pcm = codectest::speech(960, 48000, 2);
    std::vector<uint8_t> coded(8192), out(32768);
    int clen = 8192;
    ASSERT_EQ(enc->Process(reinterpret_cast<const uint8_t*>(pcm.data()), 3840, coded.data(), clen), 3840);
    ASSERT_GT(clen, 0);
    EXPECT_EQ(tocMode(coded[0]), ZQAudio::kOpusModeCeltOnly);
    int olen = 11519;
    EXPECT_EQ(dec->Process(coded.data(), clen, out.data(), olen), -1);
    olen = 32768;
    EXPECT_EQ(dec->Process(coded.data(), clen, out.data(), olen), clen);
    EXPECT_EQ(olen, 3840);
    olen = 32768;
    EXPECT_EQ(dec->Process(nullptr, 0, out.data(), olen), 0);
    EXPECT_EQ(olen, 3840);
}

TEST(OpusBufferSizes, FollowTheFrameCountRules) {
    struct Row {
        uint32_t bit;
        int mode;
        int wireId;
        int frames;
        int size;
    } rows[] = {
        {128, 1, 50, 1, 642},        {128, 1, 50, 0, 8 * 642}, {128, 1, 52, 2, 2 * 3842}, {1024, 1, 54, 3, 3 * 3840},
        {1024, 1, 54, -1, 8 * 3840}, {128, 0, 50, 5, 11520},   {128, 0, 52, 0, 23040},    {1024, 0, 54, 1, 23040},
    };
    for (const Row& r : rows) {
        AudioStreamFormat f = FormatFromRawCodecId(r.wireId);
        auto c = make(r.bit, r.mode, f);
        ASSERT_NE(c, nullptr);
        int size = -1;
        EXPECT_EQ(c->CalcBufSize(size, r.frames), 0);
        EXPECT_EQ(size, r.size) << r.bit << "/" << r.mode << "/" << r.frames;
    }
}

}  // namespace
