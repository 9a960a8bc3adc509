#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "media/audio/audiocodec/AacCodecs.h"
#include "media/audio/audiocodec/AudioCodec.h"
#include "media/audio/audiocodec/tests/CodecTestKit.h"

namespace {

using namespace ZQAudio;

std::unique_ptr<CAudioCodec> make(uint32_t bit, int mode, const AudioStreamFormat& f) {
    std::unique_ptr<CAudioCodec> c(
        CreateAudioCodec(static_cast<ZQAudioCodec>(bit), static_cast<AudioLibraryCodecMode>(mode)));
    if (!c || !c->Init(&f)) return nullptr;
    return c;
}

// An encoder and a decoder of one codec and format (null where it does not open).
struct CodecPair {
    std::unique_ptr<CAudioCodec> enc, dec;
};
CodecPair makePair(uint32_t bit, const AudioStreamFormat& f) { return {make(bit, 1, f), make(bit, 0, f)}; }

// The universal codec's stereo stream at 44.1 kHz, low complexity, 128 kbit/s.
AudioStreamFormat universalStereo() {
    AudioStreamFormat f = FormatFromRawCodecId(55);
    f.profile = 2;
    f.frameSize = 1024;
    f.bitRate = 128000;
    return f;
}

TEST(AdtsHeader, BytesAndRateIndices) {
    uint8_t h[7];
    ASSERT_TRUE(adts_header(h, 44100, 2, 100));
    const uint8_t expected[7] = {0xFF, 0xF1, 0x50, 0x80, 0x0D, 0x7F, 0xFC};
    EXPECT_EQ(std::vector<uint8_t>(h, h + 7), std::vector<uint8_t>(expected, expected + 7));
    EXPECT_EQ(AdtsFrameLength(h), 107);
    EXPECT_FALSE(adts_header(h, 44100, 2, 8185));
    // A rate takes the first threshold it reaches: the stream formats' rates
    // get their own index, 11025 shares 12000's and 7350 shares 8000's.
    const std::pair<int, int> rows[] = {{96000, 0}, {88200, 1}, {64000, 2},  {48000, 3}, {44100, 4},
                                        {32000, 5}, {24000, 6}, {22050, 7},  {16000, 8}, {12000, 9},
                                        {11025, 9}, {11000, 9}, {10025, 10}, {8000, 11}, {7350, 11},
                                        {7000, 11}, {6999, 12}, {6000, 12},  {46000, 4}};
    for (auto [rate, index] : rows) EXPECT_EQ(AdtsRateIndex(rate), index) << rate;
}

// The AAC-common decoder wraps a bare unit in a header made with the rate it
// reports and then reports the rate the library reads back from that header:
// at 11025 Hz (a rate no stream format uses) the header holds 12000 Hz's index.
TEST(AacDecoder, TheCommonDecoderReportsTheRateItsHeaderHolds) {
    AudioStreamFormat f = FormatFromRawCodecId(37);
    f.sampleRate = 11025;
    f.channel = 1;
    f.bitRate = 16000;
    auto [enc, dec] = makePair(kCodecAacCommon, f);
    ASSERT_TRUE(enc && dec);
    const std::vector<int16_t> pcm = codectest::speech(1024 * 8, 11025, 1);
    std::vector<uint8_t> unit(8192), out(32768);
    int decoded = 0;
    for (int i = 0; i < 8; ++i) {
        int clen = 8192;
        if (enc->Process(reinterpret_cast<const uint8_t*>(pcm.data() + 1024 * i), 2048, unit.data(), clen) <= 0)
            continue;
        int olen = 32768;
        if (dec->Process(unit.data(), clen, out.data(), olen) == 1) ++decoded;
    }
    EXPECT_GT(decoded, 0);
    EXPECT_EQ(dec->GetDecodedSampleRate(), 12000);
}

TEST(AacDecoderConfig, EaacPlusAudioSpecificConfig) {
    AudioStreamFormat f = FormatFromRawCodecId(1);
    CFdkAacDecoder dec;
    ASSERT_TRUE(dec.Init(&f));
    EXPECT_EQ(dec.Config(), (std::vector<uint8_t>{0xEB, 0x8A, 0x08, 0x00}));
    f.profile = 2;
    CFdkAacDecoder lc;
    ASSERT_TRUE(lc.Init(&f));
    EXPECT_EQ(lc.Config(), (std::vector<uint8_t>{0x12, 0x10, 0x00, 0x00}));
}

struct WireRow {
    int wireId;
    bool music;    // judged by SNR on a chord, else by spectral distance on speech
    double bound;  // minimum SNR, or maximum log-spectral distance (dB)
    double bandHz;
};

class AacRoundTrip : public ::testing::TestWithParam<WireRow> {};

// One to three lost frames are concealed; the decoded signal stays close to
// the input and keeps its frame timing.
TEST_P(AacRoundTrip, EncodedFramesDecodeWithConcealment) {
    const WireRow& row = GetParam();
    const AudioStreamFormat f = FormatFromRawCodecId(row.wireId);
    auto [enc, dec] = makePair(f.codecType, f);
    ASSERT_TRUE(enc && dec) << row.wireId;
    int frameBytes = 0;
    enc->CalcBufSize(frameBytes, 1);
    const int frameSamples = frameBytes / 2 / f.channel;
    const int frames = std::max(60, 3 * f.sampleRate / frameSamples);
    // Parametric stereo (object type 29) keeps one voice with its placement.
    const size_t total = static_cast<size_t>(frameSamples) * frames;
    auto input = row.music         ? codectest::chord(total, f.sampleRate, f.channel)
                 : f.profile == 29 ? codectest::speechSame(total, f.sampleRate, f.channel)
                                   : codectest::speech(total, f.sampleRate, f.channel);
    std::vector<int16_t> output;
    std::vector<uint8_t> coded(kEncoderOutputCapacity), pcm(kDecoderOutputCapacity);
    const int lostFrom[3] = {frames / 4, frames / 2, 3 * frames / 4};
    int lostSamples = 0, conceals = 0;
    for (int i = 0; i < frames; ++i) {
        int clen = static_cast<int>(coded.size());
        const int used = enc->Process(reinterpret_cast<const uint8_t*>(input.data()) + i * frameBytes, frameBytes,
                                      coded.data(), clen);
        ASSERT_GE(used, 0);
        bool lost = false;
        for (int k = 0; k < 3; ++k) lost |= i >= lostFrom[k] && i <= lostFrom[k] + k;
        int olen = static_cast<int>(pcm.size());
        if (lost) {
            EXPECT_EQ(dec->Process(nullptr, 0, pcm.data(), olen), 1);
            ++conceals;
            EXPECT_EQ(olen, frameBytes) << "concealed frame " << i;
            lostSamples += olen / 2;
        } else {
            EXPECT_GE(dec->Process(coded.data(), clen, pcm.data(), olen), 0);
        }
        auto* s = reinterpret_cast<int16_t*>(pcm.data());
        output.insert(output.end(), s, s + olen / 2);
    }
    EXPECT_EQ(conceals, 6);
    // Only the encoder's start-up frames may be missing.
    ASSERT_GE(output.size() + 3 * frameBytes / 2, input.size());
    ASSERT_LE(output.size(), input.size());
    output.resize(input.size(), 0);
    const int delay = codectest::bestDelay(input, output, f.channel, 6 * frameSamples);
    const size_t n = input.size() / f.channel;
    if (row.music) {
        // A stretch before the first loss.
        EXPECT_GT(
            codectest::snrDb(input, output, f.channel, delay, 4 * frameSamples, lostFrom[0] * frameSamples - delay),
            row.bound)
            << "delay " << delay;
    } else {
        EXPECT_LT(
            codectest::logSpectralDistance(input, output, f.channel, delay, f.sampleRate, row.bandHz, 0, n - delay),
            row.bound)
            << "delay " << delay;
    }
}

INSTANTIATE_TEST_SUITE_P(WireIds, AacRoundTrip,
                         ::testing::Values(WireRow{35, true, 20.0, 0}, WireRow{37, true, 20.0, 0},
                                           WireRow{53, true, 20.0, 0}, WireRow{36, false, 4.0, 14000},
                                           WireRow{40, false, 4.0, 14000}, WireRow{41, false, 4.0, 14000},
                                           WireRow{42, false, 4.0, 14000}, WireRow{45, false, 4.0, 14000},
                                           WireRow{1, false, 6.0, 10000}, WireRow{55, false, 6.0, 10000},
                                           WireRow{43, false, 5.0, 7000}, WireRow{44, false, 5.0, 10000},
                                           WireRow{38, false, 5.0, 14000}, WireRow{39, false, 5.0, 14000}),
                         [](const auto& info) { return "wire" + std::to_string(info.param.wireId); });

// FFmpeg's AAC decoder reads what our encoders send: the two-byte-header
// units (re-wrapped in ADTS), our own ADTS frames with implicit SBR and PS,
// and the library's ADTS frames.
TEST(AacCrossDecode, FfmpegDecodesEveryFraming) {
    for (int wireId : {35, 1, 55, 37}) {
        const AudioStreamFormat f = FormatFromRawCodecId(wireId);
        auto enc = make(f.codecType, 1, f);
        ASSERT_NE(enc, nullptr);
        int frameBytes = 0;
        enc->CalcBufSize(frameBytes, 1);
        const int frameSamples = frameBytes / 4;
        const int frames = 2 * 44100 / frameSamples;
        auto input = codectest::speechSame(static_cast<size_t>(frameSamples) * frames, 44100, 2);
        codectest::FfmpegDecoder ff(AV_CODEC_ID_AAC, 44100, 2);
        std::vector<int16_t> output;
        std::vector<uint8_t> coded(kEncoderOutputCapacity);
        for (int i = 0; i < frames; ++i) {
            int clen = static_cast<int>(coded.size());
            ASSERT_GE(enc->Process(reinterpret_cast<const uint8_t*>(input.data()) + i * frameBytes, frameBytes,
                                   coded.data(), clen),
                      0);
            std::vector<uint8_t> adts;
            if (wireId == 35 || wireId == 37) {
                const int skip = wireId == 35 ? 2 : 0;
                if (clen - skip <= 0) continue;
                adts.resize(7 + clen - skip);
                adts_header(adts.data(), 44100, 2, clen - skip);
                std::copy(coded.begin() + skip, coded.begin() + clen, adts.begin() + 7);
            } else {
                adts.assign(coded.begin(), coded.begin() + clen);
            }
            if (!adts.empty()) {
                ASSERT_TRUE(ff.decode(adts.data(), adts.size(), output)) << wireId;
            }
        }
        EXPECT_EQ(ff.rate(), 44100) << wireId;
        EXPECT_EQ(ff.channels(), 2) << wireId;
        output.resize(input.size(), 0);
        const int delay = codectest::bestDelay(input, output, 2, 6 * frameSamples);
        EXPECT_LT(codectest::logSpectralDistance(input, output, 2, delay, 44100, 10000, 0, input.size() / 2), 4.0)
            << wireId;
    }
}

TEST(AacEncoder, WholeFramesOnlyAndTheCommonEncoderTakesExactlyOne) {
    const AudioStreamFormat lc = FormatFromRawCodecId(35), common = FormatFromRawCodecId(37);
    auto enc = make(kCodecLcAac, 1, lc);
    auto com = make(kCodecAacCommon, 1, common);
    ASSERT_NE(enc, nullptr);
    ASSERT_NE(com, nullptr);
    std::vector<uint8_t> pcm(4096 * 3), out(8192);
    int len = 8192;
    EXPECT_EQ(enc->Process(pcm.data(), 4095, out.data(), len), 0);
    EXPECT_EQ(len, 0);
    len = 8192;
    EXPECT_EQ(com->Process(pcm.data(), 4096 + 2048, out.data(), len), -1);
    EXPECT_EQ(len, 0);
    // Two frames in one call, each behind its header.
    len = 8192;
    EXPECT_EQ(enc->Process(pcm.data(), 8192, out.data(), len), 8192);
    int pos = 0, units = 0;
    while (pos + 2 <= len) {
        pos += 2 + HeaderFrameLength(ReadHeaderWord(out.data() + pos));
        ++units;
    }
    EXPECT_EQ(pos, len);
    EXPECT_EQ(units, 2);
    // Delay: frame length plus the library's delay, in whole milliseconds.
    EXPECT_GT(enc->CodecDelay(), 1024 * 1000 / 44100);
    EXPECT_EQ(enc->CodecDelay(), enc->CodecDelay());
}

// Rows of the codec table without a bit rate ("Lc-aac 160k" and the mono
// row) encode at the library's own choice for the format, not at the
// lowest rate it allows.
TEST(AacEncoder, ARowWithoutABitRateEncodesAtTheLibrarysChoice) {
    for (int row : {36, 41}) {
        const AudioStreamFormat f = FormatFromRawCodecId(row);
        ASSERT_EQ(f.bitRate, 0) << row;
        auto enc = make(f.codecType, 1, f);
        ASSERT_NE(enc, nullptr) << row;
        const std::vector<int16_t> pcm = codectest::speech(44100, 44100, f.channel);
        const int frameBytes = 1024 * f.channel * 2;
        std::vector<uint8_t> out(frameBytes);
        int total = 0;
        for (size_t at = 0; (at + 1024) * f.channel <= pcm.size(); at += 1024) {
            int len = static_cast<int>(out.size());
            enc->Process(reinterpret_cast<const uint8_t*>(pcm.data() + at * f.channel), frameBytes, out.data(), len);
            total += len;
        }
        // One second of audio: more than 48 kbit/s per channel.
        EXPECT_GT(total * 8, 48000 * f.channel) << row;
    }
}

// The two-byte header is written for every unit: its first byte is the low
// byte of the length and the second 0xFC with the length's next bits over it,
// also for a unit longer than the header's ten bits (a rate no stream format
// uses).
TEST(AacEncoder, EveryUnitGetsTheTwoByteHeaderOfItsLength) {
    AudioStreamFormat f = FormatFromRawCodecId(35);
    f.bitRate = 512000;
    auto enc = make(kCodecLcAac, 1, f);
    ASSERT_NE(enc, nullptr);
    const std::vector<int16_t> pcm = codectest::chord(1024 * 8, 44100, 2);
    std::vector<uint8_t> out(4096);
    int longUnits = 0;
    for (size_t at = 0; at + 2048 <= pcm.size(); at += 2048) {
        int len = static_cast<int>(out.size());
        ASSERT_EQ(enc->Process(reinterpret_cast<const uint8_t*>(pcm.data() + at), 4096, out.data(), len), 4096);
        if (len == 0) continue;
        const int unit = len - 2;
        EXPECT_EQ(out[0], unit & 0xFF) << unit;
        EXPECT_EQ(out[1], (0xFC | unit >> 8) & 0xFF) << unit;
        if (unit > 1023) ++longUnits;
    }
    EXPECT_GT(longUnits, 0);
}

// A stream of three channels decodes into all three: each frame gives
// frame size x channels x 2 bytes.
TEST(AacDecoder, AStreamOfThreeChannelsKeepsEveryChannel) {
    AudioStreamFormat f = FormatFromRawCodecId(55);
    f.channel = 3;
    f.profile = 2;
    f.frameSize = 1024;
    f.bitRate = 192000;
    auto [enc, dec] = makePair(kCodecAacUniversal, f);
    ASSERT_TRUE(enc && dec);
    const std::vector<int16_t> pcm = codectest::chord(1024 * 12, 44100, 3);
    std::vector<uint8_t> bits(8192), decoded(32768);
    int frames = 0;
    for (size_t at = 0; at + 3072 <= pcm.size(); at += 3072) {
        int len = static_cast<int>(bits.size());
        ASSERT_EQ(enc->Process(reinterpret_cast<const uint8_t*>(pcm.data() + at), 6144, bits.data(), len), 6144);
        if (len == 0) continue;
        int out = static_cast<int>(decoded.size());
        dec->Process(bits.data(), len, decoded.data(), out);
        if (out == 0) continue;
        EXPECT_EQ(out, 1024 * 3 * 2);
        ++frames;
    }
    EXPECT_GT(frames, 5);
    EXPECT_EQ(dec->GetDecodedChannel(), 3);
}

// A chunk that ends inside a frame: the library asks for more bits once
// the chunk is used up, and the call ends without PCM instead of asking
// again for bits that will not come.
TEST(AacDecoder, AChunkEndingInsideAFrameEndsTheCall) {
    const AudioStreamFormat f = universalStereo();
    auto [enc, dec] = makePair(kCodecAacUniversal, f);
    ASSERT_TRUE(enc && dec);
    const std::vector<int16_t> pcm = codectest::chord(1024 * 4, 44100, 2);
    std::vector<uint8_t> bits(8192), decoded(32768);
    int len = 0;
    for (size_t at = 0; at + 2048 <= pcm.size() && len == 0; at += 2048) {
        len = static_cast<int>(bits.size());
        enc->Process(reinterpret_cast<const uint8_t*>(pcm.data() + at), 4096, bits.data(), len);
    }
    ASSERT_GT(len, 20);
    int out = static_cast<int>(decoded.size());
    dec->Process(bits.data(), len / 2, decoded.data(), out);
    EXPECT_EQ(out, 0);
}

// The universal decoder is handed a buffer of several ADTS frames at once:
// every frame in it comes out of that call, none is left in the library to
// come out later, behind the frames of the next buffer.
TEST(AacDecoder, AUniversalBufferOfSeveralFramesDecodesThemAll) {
    const AudioStreamFormat f = universalStereo();
    auto [enc, dec] = makePair(kCodecAacUniversal, f);
    ASSERT_TRUE(enc && dec);
    const std::vector<int16_t> pcm = codectest::chord(1024 * 12, 44100, 2);
    std::vector<uint8_t> unit(8192), decoded(32768);
    std::vector<std::vector<uint8_t>> frames;
    for (size_t at = 0; at + 2048 <= pcm.size(); at += 2048) {
        int len = static_cast<int>(unit.size());
        enc->Process(reinterpret_cast<const uint8_t*>(pcm.data() + at), 4096, unit.data(), len);
        if (len > 0) frames.emplace_back(unit.begin(), unit.begin() + len);
    }
    ASSERT_GE(frames.size(), 9u);
    for (int perBuffer : {1, 2, 3}) {
        SCOPED_TRACE(perBuffer);
        for (int first = 0; first + perBuffer <= 9; first += perBuffer) {
            std::vector<uint8_t> buffer;
            for (int i = first; i < first + perBuffer; ++i)
                buffer.insert(buffer.end(), frames[i].begin(), frames[i].end());
            int out = static_cast<int>(decoded.size());
            EXPECT_EQ(dec->Process(buffer.data(), static_cast<int>(buffer.size()), decoded.data(), out), 1);
            EXPECT_EQ(out, perBuffer * 1024 * 2 * 2) << "buffer from frame " << first;
        }
    }
}

TEST(AacCodecs, InitRefusals) {
    AudioStreamFormat f = FormatFromRawCodecId(35);
    f.channel = 7;
    EXPECT_EQ(make(kCodecLcAac, 1, f), nullptr);
    f.channel = 0;
    EXPECT_EQ(make(kCodecLcAac, 1, f), nullptr);
    f = FormatFromRawCodecId(35);
    f.bitsPerSample = 8;
    for (uint32_t bit : {16u, 64u, 256u, 512u, 2048u}) EXPECT_EQ(make(bit, 0, f), nullptr) << bit;
}

TEST(AacDecoder, BufferSizesAndIdentity) {
    AudioStreamFormat f = FormatFromRawCodecId(53);  // profile 2 mono
    f.channel = 2;
    auto dec = make(kCodecLcAac, 0, f);
    int size = 0;
    dec->CalcBufSize(size, 0);
    EXPECT_EQ(size, 65536);
    auto uni = make(kCodecAacUniversal, 0, FormatFromRawCodecId(55));
    uni->CalcBufSize(size, 2);
    EXPECT_EQ(size, 16384);
    EXPECT_EQ(uni->CodecID(), 512);
    auto he = make(kCodecEaacPlus, 0, FormatFromRawCodecId(1));
    he->CalcBufSize(size, 1);
    EXPECT_EQ(size, 8192);
    auto eld = make(kCodecEldAac, 0, FormatFromRawCodecId(43));
    eld->CalcBufSize(size, 3);
    EXPECT_EQ(size, 3 * 4096);
}

TEST(AacDecoder, TwoByteHeaderWithoutUnitIsStillOneCall) {
    auto dec = make(kCodecLcAac, 0, FormatFromRawCodecId(35));
    const uint8_t in[2] = {0x00, 0xFC};
    std::vector<uint8_t> out(32768);
    int len = 32768;
    EXPECT_EQ(dec->Process(in, 2, out.data(), len), 1);
    EXPECT_EQ(len, 0);
}

// Frames of 44.1 kHz stereo and then 48 kHz mono through one universal
// decoder: the reported format follows the stream.
TEST(AacDecoder, UniversalDecoderFollowsAFormatChange) {
    AudioStreamFormat a = FormatFromRawCodecId(55);
    a.profile = 2;
    a.bitRate = 96000;
    AudioStreamFormat b = a;
    b.sampleRate = 48000;
    b.channel = 1;
    b.bitRate = 64000;
    auto encA = make(kCodecAacUniversal, 1, a), encB = make(kCodecAacUniversal, 1, b);
    auto dec = make(kCodecAacUniversal, 0, a);
    ASSERT_NE(encA, nullptr);
    ASSERT_NE(encB, nullptr);
    std::vector<uint8_t> coded(8192), out(32768);
    auto feed = [&](CAudioCodec* enc, int channels, int count) {
        auto pcm = codectest::speech(1024 * count, 44100, channels);
        for (int i = 0; i < count; ++i) {
            int clen = 8192;
            enc->Process(reinterpret_cast<const uint8_t*>(pcm.data()) + i * 2048 * channels, 2048 * channels,
                         coded.data(), clen);
            int olen = 32768;
            EXPECT_GE(dec->Process(coded.data(), clen, out.data(), olen), 0);
        }
    };
    feed(encA.get(), 2, 5);
    EXPECT_EQ(dec->GetDecodedSampleRate(), 44100);
    EXPECT_EQ(dec->GetDecodedChannel(), 2);
    feed(encB.get(), 1, 5);
    EXPECT_EQ(dec->GetDecodedSampleRate(), 48000);
    EXPECT_EQ(dec->GetDecodedChannel(), 1);
}

// Data stream elements put in front of an access unit come back from
// GetAncData with their bytes and instance tags, at their block index.
TEST(AacAncillaryData, BlocksComeWithTheirInstanceTags) {
    const AudioStreamFormat f = FormatFromRawCodecId(35);
    auto enc = make(kCodecLcAac, 1, f);
    CAacDecoder dec;
    ASSERT_TRUE(dec.Init(&f));
    auto pcm = codectest::speech(1024 * 4, 44100, 2);
    std::vector<uint8_t> coded(8192), out(32768);
    int clen = 0;
    for (int i = 0; i < 4; ++i) {
        clen = 8192;
        enc->Process(reinterpret_cast<const uint8_t*>(pcm.data()) + i * 4096, 4096, coded.data(), clen);
    }
    ASSERT_GT(clen, 2);
    const std::string first = "hello", second = "meeting-notes";
    std::vector<uint8_t> unit;
    auto dse = [&](int tag, const std::string& text) {
        unit.push_back(static_cast<uint8_t>(0x80 | tag << 1));  // ID_DSE, tag, no alignment
        unit.push_back(static_cast<uint8_t>(text.size()));
        unit.insert(unit.end(), text.begin(), text.end());
    };
    dse(3, first);
    dse(9, second);
    unit.insert(unit.end(), coded.begin() + 2, coded.begin() + clen);
    std::vector<uint8_t> framed(2 + unit.size());
    WriteFrameHeader(framed.data(), static_cast<int>(unit.size()));
    std::copy(unit.begin(), unit.end(), framed.begin() + 2);
    int olen = 32768;
    ASSERT_EQ(dec.Process(framed.data(), static_cast<int>(framed.size()), out.data(), olen), 1);
    EXPECT_EQ(olen, 4096);
    uint8_t* blocks[8];
    int sizes[8], tags[8];
    std::fill(tags, tags + 8, -7);
    ASSERT_EQ(dec.GetAncData(blocks, sizes, tags, 8), 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(blocks[0]), sizes[0]), first);
    EXPECT_EQ(tags[0], 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(blocks[1]), sizes[1]), second);
    EXPECT_EQ(tags[1], 9);
    EXPECT_EQ(blocks[2], nullptr);
    EXPECT_EQ(tags[2], -7);  // untouched
    EXPECT_EQ(dec.GetAncData(blocks, sizes, tags, 0), 0);
    EXPECT_EQ(dec.GetAncData(blocks, sizes, tags, 9), 0);
}

TEST(AacAncillaryData, InstanceTagSearchByElementSyntax) {
    // A byte-aligned element after three stray bits: tag 12, alignment on.
    // bits: 101 | 100 1100 1 | 00000010 | pad to byte | 'o' 'k'
    std::vector<uint8_t> data = {0xB3, 0x20, 0x40, 'o', 'k'};
    const uint8_t block[2] = {'o', 'k'};
    int start = 0;
    EXPECT_EQ(FindDseInstanceTag(data.data(), 5, block, 2, start), 12);
    EXPECT_EQ(start, 40);
    start = 0;
    const uint8_t other[2] = {'n', 'o'};
    EXPECT_EQ(FindDseInstanceTag(data.data(), 5, other, 2, start), -1);
}

}  // namespace
