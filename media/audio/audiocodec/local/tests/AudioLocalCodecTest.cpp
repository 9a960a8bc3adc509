#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "media/audio/audiocodec/AacCodecs.h"
#include "media/audio/audiocodec/local/AudioLocalCodec.h"
#include "media/audio/audiocodec/tests/CodecTestKit.h"

namespace {

using namespace AudioLocalCodec;

struct Enc {
    IAudioEncoder* p;
    explicit Enc(int type) : p(CreateAudioEncoder(type)) {}
    ~Enc() {
        if (p) p->Destroy();
    }
};
struct Dec {
    IAudioDecoder* p;
    explicit Dec(int type) : p(CreateAudioDecoder(type)) {}
    ~Dec() {
        if (p) p->Destroy();
    }
};

TEST(LocalCodecParameters, TableByType) {
    const AudioCodecParameter none = GetCodecParameter(3);
    EXPECT_EQ(none.channel + none.sampleRate + none.bitsPerSample + none.bitRate + none.frameLength, 0);
    const AudioCodecParameter t0 = GetCodecParameter(0);
    EXPECT_EQ(std::vector<int>({t0.channel, t0.sampleRate, t0.bitsPerSample, t0.bitRate, t0.bitRateMode,
                                t0.frameDuration, t0.frameLength, t0.quality}),
              std::vector<int>({1, 8000, 16, 16000, 0, 20, 160, 8}));
    EXPECT_EQ(GetCodecParameter(35).bitRate, 128000);
    EXPECT_EQ(GetCodecParameter(36).sampleRate, 8000);
}

TEST(LocalCodecFactory, TypesWithAndWithoutClasses) {
    for (int t : {0, 2, 3, 21, 23}) {
        Enc e(t);
        Dec d(t);
        EXPECT_EQ(e.p, nullptr) << t;
        EXPECT_EQ(d.p, nullptr) << t;
    }
    Dec none36(36);
    EXPECT_EQ(none36.p, nullptr);
    Enc lc8k(36);
    ASSERT_NE(lc8k.p, nullptr);
    ASSERT_TRUE(lc8k.p->Init());
    EXPECT_EQ(lc8k.p->GetEncoderBytes(), 2048);  // 1024 mono samples at 8 kHz
}

TEST(LocalCodecWav, PassThrough) {
    Enc e(255);
    Dec d(255);
    ASSERT_TRUE(e.p->Init());
    EXPECT_EQ(e.p->GetEncoderBytes(), 882);
    const uint8_t bytes[5] = {1, 2, 3, 4, 5};
    std::string out = "old";
    EXPECT_TRUE(e.p->Encode(bytes, 5, out));
    EXPECT_EQ(out, std::string("\x01\x02\x03\x04\x05"));
    EXPECT_FALSE(e.p->EncodeLoss(out));
    EXPECT_TRUE(out.empty());
    std::string decoded = "ab";
    EXPECT_TRUE(d.p->Decode(bytes, 2, decoded));
    EXPECT_EQ(decoded, std::string("ab\x01\x02"));
    EXPECT_TRUE(d.p->DecodeLoss(decoded));
}

TEST(LocalCodecAdts, TwoStepHeaderEqualsTheStreamCodecsHeader) {
    uint8_t a[7], b[7];
    CFdkAacDecoder::adts_hdr(a, 44100, 2);
    CFdkAacDecoder::adts_hdr_up(a, 100);
    ZQAudio::adts_header(b, 44100, 2, 100);
    EXPECT_EQ(std::vector<uint8_t>(a, a + 7), std::vector<uint8_t>(b, b + 7));
    EXPECT_EQ(std::vector<uint8_t>(a, a + 7), (std::vector<uint8_t>{0xFF, 0xF1, 0x50, 0x80, 0x0D, 0x7F, 0xFC}));
}

struct RoundRow {
    int type;
    bool music;
    double bound;
};

class LocalCodecRoundTrip : public ::testing::TestWithParam<RoundRow> {};

TEST_P(LocalCodecRoundTrip, FramesDecodeBackCloseToTheInput) {
    const RoundRow row = GetParam();
    Enc e(row.type);
    Dec d(row.type);
    ASSERT_NE(e.p, nullptr);
    ASSERT_NE(d.p, nullptr);
    ASSERT_TRUE(e.p->Init());
    ASSERT_TRUE(d.p->Init());
    const AudioCodecParameter prm = GetCodecParameter(row.type);
    const int frameBytes = e.p->GetEncoderBytes();
    const int frameSamples = frameBytes / 2 / prm.channel;
    const int frames = 3 * prm.sampleRate / frameSamples;
    const size_t total = static_cast<size_t>(frameSamples) * frames;
    auto input = row.music ? codectest::chord(total, prm.sampleRate, prm.channel)
                           : codectest::speechSame(total, prm.sampleRate, prm.channel);
    std::vector<int16_t> output;
    std::string unit, pcm;
    for (int i = 0; i < frames; ++i) {
        ASSERT_TRUE(e.p->Encode(reinterpret_cast<const uint8_t*>(input.data()) + i * frameBytes, frameBytes, unit));
        if (unit.empty()) continue;
        ASSERT_TRUE(d.p->Decode(reinterpret_cast<const uint8_t*>(unit.data()), static_cast<int>(unit.size()), pcm))
            << "frame " << i;
        auto* s = reinterpret_cast<const int16_t*>(pcm.data());
        output.insert(output.end(), s, s + pcm.size() / 2);
    }
    ASSERT_GT(output.size(), input.size() / 2);
    output.resize(input.size(), 0);
    const int delay = codectest::bestDelay(input, output, prm.channel, 6 * frameSamples);
    const size_t n = total - delay;
    if (row.music)
        EXPECT_GT(codectest::snrDb(input, output, prm.channel, delay, 4 * frameSamples, n - 4 * frameSamples),
                  row.bound);
    else
        EXPECT_LT(codectest::logSpectralDistance(input, output, prm.channel, delay, prm.sampleRate, 10000, 0, n),
                  row.bound);
    // A lost frame is concealed with one frame of the stream's length.
    ASSERT_TRUE(d.p->DecodeLoss(pcm));
    EXPECT_EQ(static_cast<int>(pcm.size()), frameBytes);
}

INSTANTIATE_TEST_SUITE_P(Types, LocalCodecRoundTrip,
                         ::testing::Values(RoundRow{35, true, 20.0}, RoundRow{1, false, 6.0}, RoundRow{4, false, 6.0}),
                         [](const auto& info) { return "type" + std::to_string(info.param.type); });

// The encoder's look-ahead: decoding the frames fed (FFmpeg's decoder,
// which holds nothing back) gives the input only up to the codec's delay
// before its end; the tail brings the rest, the input's last frame at its
// level, and the encoder takes a new stream afterwards.
TEST(LocalCodecTail, EncodeTailGivesTheHeldAudioThenRestarts) {
    for (int type : {kTypeAacLc, kTypeHeAacV2, kTypeWav}) {  // FFmpeg has no low-delay SBR for ELD
        SCOPED_TRACE(type);
        Enc e(type);
        ASSERT_TRUE(e.p->Init());
        const AudioCodecParameter prm = GetCodecParameter(type);
        const int ch = prm.channel;
        const int frameBytes = e.p->GetEncoderBytes();
        const size_t frameSamples = static_cast<size_t>(frameBytes / 2 / ch);
        const size_t total = frameSamples * 20;
        const auto input = codectest::speechSame(total, prm.sampleRate, ch);  // no period to mistake the delay by
        std::vector<int16_t> output;
        std::unique_ptr<codectest::FfmpegDecoder> dec;
        if (type != kTypeWav) dec = std::make_unique<codectest::FfmpegDecoder>(AV_CODEC_ID_AAC, prm.sampleRate, ch);
        std::string unit;
        auto decode = [&] {
            const auto* p = reinterpret_cast<const uint8_t*>(unit.data());
            if (!dec) {
                output.insert(output.end(), reinterpret_cast<const int16_t*>(p),
                              reinterpret_cast<const int16_t*>(p) + unit.size() / 2);
            } else if (!unit.empty()) {
                ASSERT_TRUE(dec->decode(p, unit.size(), output));
            }
        };
        for (size_t i = 0; i < 20; ++i) {
            ASSERT_TRUE(
                e.p->Encode(reinterpret_cast<const uint8_t*>(input.data() + i * frameSamples * ch), frameBytes, unit));
            decode();
        }
        const int delay = codectest::bestDelay(input, output, ch, static_cast<int>(4 * frameSamples));
        const size_t fedOut = output.size() / ch;
        int tailFrames = 0;
        while (e.p->EncodeTail(unit)) {
            ASSERT_LT(++tailFrames, 16);
            decode();
        }
        if (type == kTypeWav) {
            EXPECT_EQ(delay, 0);
            EXPECT_EQ(tailFrames, 0);
            EXPECT_EQ(output, input);
            continue;
        }
        EXPECT_GT(delay, 0);
        EXPECT_LT(fedOut, total + delay) << "without the tail the input's end is missing";
        ASSERT_GE(output.size() / ch, total + delay);
        const auto in0 = codectest::channelOf(input, ch, 0), out0 = codectest::channelOf(output, ch, 0);
        double ein = 0, eout = 0;
        for (size_t i = total - frameSamples; i < total; ++i) {
            ein += in0[i] * in0[i];
            eout += out0[i + delay] * out0[i + delay];
        }
        EXPECT_NEAR(10 * std::log10(eout / ein), 0, 3) << "the input's last frame";
        EXPECT_EQ(e.p->GetEncoderBytes(), frameBytes);
        EXPECT_TRUE(e.p->Encode(reinterpret_cast<const uint8_t*>(input.data()), frameBytes, unit));
    }
}

TEST(LocalCodecAac, ShortInputFailsAndLossEncodesSilence) {
    Enc e(35);
    ASSERT_TRUE(e.p->Init());
    std::vector<uint8_t> pcm(4096, 0);
    std::string out = "x";
    EXPECT_FALSE(e.p->Encode(pcm.data(), 4095, out));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(e.p->EncodeLoss(out));
    e.p->SetBitRate(64000);
    EXPECT_TRUE(e.p->Flush());
    EXPECT_EQ(e.p->GetEncoderBytes(), 4096);
    Dec d(35);
    ASSERT_TRUE(d.p->Init());
    std::string decoded = "x";
    EXPECT_TRUE(d.p->Decode(nullptr, 0, decoded));
    EXPECT_TRUE(decoded.empty());
}

// A buffer whose first ADTS frame decodes and whose second cannot: the call
// fails as a whole and hands back nothing, not the first frame's PCM.
TEST(LocalCodecAac, FailedDecodeLeavesTheOutputEmpty) {
    Enc e(35);
    Dec d(35);
    ASSERT_TRUE(e.p->Init());
    ASSERT_TRUE(d.p->Init());
    const int frameBytes = e.p->GetEncoderBytes();
    const auto input = codectest::chord(static_cast<size_t>(frameBytes / 4) * 8, 44100, 2);
    std::string unit, stream;
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(e.p->Encode(reinterpret_cast<const uint8_t*>(input.data()) + i * frameBytes, frameBytes, unit));
        stream += unit;
    }
    ASSERT_FALSE(stream.empty());
    std::string pcm;
    ASSERT_TRUE(d.p->Decode(reinterpret_cast<const uint8_t*>(stream.data()), static_cast<int>(stream.size()), pcm));
    ASSERT_FALSE(pcm.empty());
    // One good frame, then the same frame with its payload overwritten.
    std::string good = stream.substr(0, ZQAudio::AdtsFrameLength(reinterpret_cast<const uint8_t*>(stream.data())));
    std::string bad = good;
    for (size_t i = 7; i < bad.size(); ++i) bad[i] = static_cast<char>(0xFF);
    const std::string both = good + bad;
    pcm = "x";
    EXPECT_FALSE(d.p->Decode(reinterpret_cast<const uint8_t*>(both.data()), static_cast<int>(both.size()), pcm));
    EXPECT_TRUE(pcm.empty());
}

// An ADTS file of three channels (centre, left, right) decodes whole: each
// frame gives its samples of every channel, not the first third of them.
TEST(LocalCodecAac, ThreeChannelFramesDecodeEveryChannel) {
    HANDLE_AACENCODER enc = nullptr;
    ASSERT_EQ(aacEncOpen(&enc, 0, 3), AACENC_OK);
    for (auto [param, value] : std::vector<std::pair<AACENC_PARAM, UINT>>{{AACENC_AOT, 2},
                                                                          {AACENC_SAMPLERATE, 44100},
                                                                          {AACENC_CHANNELMODE, MODE_1_2},
                                                                          {AACENC_CHANNELORDER, 1},
                                                                          {AACENC_BITRATE, 192000},
                                                                          {AACENC_TRANSMUX, 2}})
        ASSERT_EQ(aacEncoder_SetParam(enc, param, value), AACENC_OK);
    ASSERT_EQ(aacEncEncode(enc, nullptr, nullptr, nullptr, nullptr), AACENC_OK);
    const int frames = 24, samples = 1024;
    const auto input = codectest::chord(static_cast<size_t>(frames * samples), 44100, 3);
    std::string stream;
    std::vector<uint8_t> out(20480);
    int units = 0;
    for (int i = 0; i < frames; ++i) {
        void* inPtr = const_cast<int16_t*>(input.data() + static_cast<size_t>(i) * samples * 3);
        void* outPtr = out.data();
        INT inId = IN_AUDIO_DATA, inSize = samples * 3 * 2, inEl = 2;
        INT outId = OUT_BITSTREAM_DATA, outSize = static_cast<INT>(out.size()), outEl = 1;
        AACENC_BufDesc inDesc{1, &inPtr, &inId, &inSize, &inEl};
        AACENC_BufDesc outDesc{1, &outPtr, &outId, &outSize, &outEl};
        AACENC_InArgs inArgs{samples * 3, 0};
        AACENC_OutArgs outArgs{};
        ASSERT_EQ(aacEncEncode(enc, &inDesc, &outDesc, &inArgs, &outArgs), AACENC_OK);
        if (outArgs.numOutBytes > 0) ++units;
        stream.append(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(outArgs.numOutBytes));
    }
    aacEncClose(&enc);
    ASSERT_GT(units, 8);
    Dec d(35);
    ASSERT_TRUE(d.p->Init());
    std::string pcm;
    ASSERT_TRUE(d.p->Decode(reinterpret_cast<const uint8_t*>(stream.data()), static_cast<int>(stream.size()), pcm));
    ASSERT_EQ(pcm.size(), static_cast<size_t>(units) * samples * 3 * 2);
    std::vector<int16_t> decoded(pcm.size() / 2);
    std::memcpy(decoded.data(), pcm.data(), pcm.size());
    // Past the codec's start-up, every channel carries the chord.
    const std::vector<int16_t> late(decoded.begin() + static_cast<long>(decoded.size() / 2), decoded.end());
    for (int c = 0; c < 3; ++c) {
        double energy = 0;
        for (double v : codectest::channelOf(late, 3, c)) energy += v * v;
        EXPECT_GT(std::sqrt(energy / static_cast<double>(late.size() / 3)), 500.0) << "channel " << c;
    }
}

}  // namespace
