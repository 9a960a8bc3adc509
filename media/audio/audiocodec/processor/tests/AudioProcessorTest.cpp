#include <gtest/gtest.h>
#include <opus/opus.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "media/audio/audio_engine/base/testing/EngineLogCapture.h"
#include "media/audio/audiocodec/processor/AudioProcessorImp.h"
#include "media/audio/audiocodec/tests/CodecTestKit.h"

namespace {

AudioStreamFormat pcm(int rate, int channels, int frame) {
    AudioStreamFormat f;
    f.codecType = kCodecPcm;
    f.sampleRate = rate;
    f.channel = channels;
    f.frameSize = frame;
    f.codecId = -1;
    return f;
}

struct Created {
    AudioProcessor* p = nullptr;
    int result = 0;
    Created(const AudioStreamFormat& in, const AudioStreamFormat& out) { result = AudioProcessor::Create(in, out, p); }
    ~Created() { AudioProcessor::Release(p); }
};

struct CreateRow {
    const char* what;
    AudioStreamFormat in, out;
    int result;
};

AudioStreamFormat withRate(AudioStreamFormat f, int rate) {
    f.sampleRate = rate;
    return f;
}
AudioStreamFormat withFrame(AudioStreamFormat f, int frame) {
    f.frameSize = frame;
    return f;
}
AudioStreamFormat withType(AudioStreamFormat f, int type) {
    f.codecType = type;
    return f;
}

TEST(AudioProcessorCreate, RefusesWhatItCannotProcess) {
    const AudioStreamFormat opus = FormatFromRawCodecId(50), aac = FormatFromRawCodecId(35);
    const CreateRow rows[] = {
        {"identical coded formats pass through", aac, aac, 0},
        {"two different coded formats", aac, FormatFromRawCodecId(36), -988},
        {"96 kHz", pcm(96000, 1, 960), opus, -965},
        {"coded side without a fixed frame", pcm(16000, 1, 320), withFrame(opus, 0), -988},
        {"MP3", pcm(16000, 1, 320), withType(opus, kCodecMp3), -974},
        {"SILK has no codec here", pcm(16000, 1, 320), FormatFromRawCodecId(2), -974},
        {"Opus rate Opus refuses", pcm(11025, 1, 110), withRate(withType(opus, kCodecOpusCommon), 11025), -974},
        {"converter impossible: input frame not fixed", pcm(44100, 1, 0), opus, -965},
        {"converter impossible: three channels", pcm(16000, 3, 320), opus, -965},
        {"encoder with converter", pcm(48000, 2, 960), opus, 0},
        {"decoder with converter", opus, pcm(44100, 2, 441), 0},
        {"PCM to PCM", pcm(48000, 2, 480), pcm(16000, 1, 160), 0},
    };
    for (const CreateRow& row : rows) {
        Created c(row.in, row.out);
        EXPECT_EQ(c.result, row.result) << row.what;
        EXPECT_EQ(c.p != nullptr, row.result == 0) << row.what;
    }
}

// A registry that remembers which processors are registered as what.
struct Registry : AudioProcessorRegistry {
    std::set<AudioProcessor*> encoders, decoders;
    void AddAudioEncoder(AudioProcessor*& p) override { encoders.insert(p); }
    void AddAudioDecoder(AudioProcessor*& p) override { decoders.insert(p); }
    void RemoveAudioEncoder(AudioProcessor*& p) override { encoders.erase(p); }
    void RemoveAudioDecoder(AudioProcessor*& p) override { decoders.erase(p); }
};

TEST(AudioProcessorCreate, EncodersAndDecodersJoinTheRegistryWhileTheyExist) {
    Registry registry;
    AudioProcessor::SetRegistry(&registry);
    const AudioStreamFormat opus = FormatFromRawCodecId(50);
    AudioProcessor *enc = nullptr, *dec = nullptr, *assigner = nullptr;
    ASSERT_EQ(AudioProcessor::Create(pcm(16000, 1, 320), opus, enc), 0);
    ASSERT_EQ(AudioProcessor::Create(opus, pcm(16000, 1, 320), dec), 0);
    ASSERT_EQ(AudioProcessor::Create(opus, opus, assigner), 0);
    EXPECT_EQ(registry.encoders, std::set<AudioProcessor*>{enc});
    EXPECT_EQ(registry.decoders, std::set<AudioProcessor*>{dec});
    AudioProcessor::Release(enc);
    AudioProcessor::Release(dec);
    AudioProcessor::Release(assigner);
    EXPECT_EQ(enc, nullptr);
    EXPECT_TRUE(registry.encoders.empty());
    EXPECT_TRUE(registry.decoders.empty());
    AudioProcessor* none = nullptr;
    AudioProcessor::Release(none);  // logged only
    AudioProcessor::SetRegistry(nullptr);
}

TEST(AudioProcessorPassThrough, CopiesOrAsksForRoom) {
    const AudioStreamFormat aac = FormatFromRawCodecId(35);
    Created c(aac, aac);
    ASSERT_NE(c.p, nullptr);
    std::vector<uint8_t> in(200, 7), out(200);
    int inLen = 200, outLen = 100;
    EXPECT_EQ(c.p->ProcessData(in.data(), inLen, out.data(), outLen, 0, 0), -969);
    EXPECT_EQ(outLen, 200);
    outLen = 0;
    EXPECT_EQ(c.p->ProcessData(in.data(), inLen, nullptr, outLen, 0, 0), 0);
    EXPECT_EQ(outLen, 200);
    outLen = 200;
    EXPECT_EQ(c.p->ProcessData(in.data(), inLen, out.data(), outLen, 0, 0), 0);
    EXPECT_EQ(out, in);
    int codecId = -1;
    EXPECT_EQ(c.p->GetParameter(AudioProcessor::kCodecId, &codecId), 0);
    EXPECT_EQ(codecId, 0);
}

// Captured 48 kHz stereo goes through the Opus 16 kHz encoder processor and
// back through a decoder processor to 48 kHz stereo, with one, two and three
// lost frames concealed on the way, one call per lost frame as the player
// makes them; every frame keeps its 20 ms.
TEST(AudioProcessorRoundTrip, OpusStreamWithLossesKeepsTimingAndSpectrum) {
    const AudioStreamFormat opus = FormatFromRawCodecId(50);
    const AudioStreamFormat capture = pcm(48000, 2, 960);
    const AudioStreamFormat playout = pcm(48000, 2, 960);
    Created enc(capture, opus), dec(opus, playout);
    ASSERT_EQ(enc.result, 0);
    ASSERT_EQ(dec.result, 0);
    const int frames = 100;
    // The same voice on both channels: the mono stream carries their mix.
    auto mono = codectest::speech(960 * frames, 48000, 1);
    std::vector<int16_t> input(mono.size() * 2);
    for (size_t i = 0; i < mono.size(); ++i) input[2 * i] = input[2 * i + 1] = mono[i];
    std::vector<int16_t> output;
    std::vector<uint8_t> coded(ZQAudio::kEncoderOutputCapacity);
    // The decoder asks for room for its whole decode buffer, converted.
    int needed = 0, dummy = 1;
    ASSERT_EQ(dec.p->ProcessData(coded.data(), dummy, nullptr, needed, 0, 0), 0);
    std::vector<uint8_t> pcmOut(needed);
    std::vector<std::vector<uint8_t>> packets;
    for (int i = 0; i < frames; ++i) {
        int inLen = 3840, outLen = static_cast<int>(coded.size());
        ASSERT_EQ(enc.p->ProcessData(reinterpret_cast<const uint8_t*>(input.data()) + i * 3840, inLen, coded.data(),
                                     outLen, 0, 0),
                  0);
        ASSERT_GT(outLen, 2);
        int frameLen = outLen;
        ASSERT_EQ(AudioProcessor::GetDataFrameLength(opus, coded.data(), frameLen), 0);
        EXPECT_EQ(frameLen, outLen);  // one frame per call
        packets.emplace_back(coded.begin(), coded.begin() + outLen);
    }
    auto append = [&](int len) {
        auto* s = reinterpret_cast<int16_t*>(pcmOut.data());
        output.insert(output.end(), s, s + len / 2);
    };
    // Lost: frame 20; frames 40-41; frames 60-62.
    for (int i = 0; i < frames;) {
        int lost = i == 20 ? 1 : i == 40 ? 2 : i == 60 ? 3 : 0;
        if (lost) {
            for (int k = 0; k < lost; ++k) {
                int n = 1, outLen = static_cast<int>(pcmOut.size());
                ASSERT_EQ(dec.p->ProcessData(nullptr, n, pcmOut.data(), outLen, 0, AudioProcessor::kProcessConceal), 0)
                    << "lost " << lost;
                ASSERT_EQ(outLen, 3840);
                append(outLen);
            }
            i += lost;
            continue;
        }
        int inLen = static_cast<int>(packets[i].size()), outLen = static_cast<int>(pcmOut.size());
        ASSERT_EQ(dec.p->ProcessData(packets[i].data(), inLen, pcmOut.data(), outLen, 1234, 0), 0);
        ASSERT_EQ(outLen, 3840);
        EXPECT_EQ(inLen, static_cast<int>(packets[i].size()));
        append(outLen);
        ++i;
    }
    ASSERT_EQ(output.size(), input.size());
    const int delay = codectest::bestDelay(input, output, 2, 960);
    EXPECT_LT(codectest::logSpectralDistance(input, output, 2, delay, 48000, 7000, 0, 960 * frames), 5.0);
    uint32_t calls = 0, outputs = 0, tag = 0;
    dec.p->GetParameter(AudioProcessor::kDecoderCalls, &calls);
    dec.p->GetParameter(AudioProcessor::kDecoderOutputs, &outputs);
    dec.p->GetParameter(AudioProcessor::kCallerTag, &tag);
    EXPECT_EQ(calls, static_cast<uint32_t>(frames - 6));
    EXPECT_EQ(outputs, calls);
    EXPECT_EQ(tag, 1234u);
    enc.p->GetParameter(AudioProcessor::kEncoderCalls, &calls);
    EXPECT_EQ(calls, static_cast<uint32_t>(frames));
    EXPECT_EQ(dec.p->GetDecodedSampleRate(), 16000);
    EXPECT_EQ(dec.p->CodecDelay(), 0);
}

struct WireRow {
    int wireId;
    bool music;    // judged by SNR on a chord, else by spectral distance on speech
    double bound;  // minimum SNR or maximum log-spectral distance, dB
};

class AudioProcessorWire : public ::testing::TestWithParam<WireRow> {};

// PCM of the stream's own format through an encoder processor, payloads
// checked by their framing, and back through a decoder processor with one,
// two and three lost frames concealed, each with its own call.
TEST_P(AudioProcessorWire, RoundTripThroughBothProcessors) {
    const WireRow& row = GetParam();
    const AudioStreamFormat coded = FormatFromRawCodecId(row.wireId);
    const AudioStreamFormat raw = pcm(coded.sampleRate, coded.channel, coded.frameSize);
    Created enc(raw, coded), dec(coded, raw);
    ASSERT_EQ(enc.result, 0);
    ASSERT_EQ(dec.result, 0);
    const int frameSamples = coded.frameSize, ch = coded.channel;
    const int frameBytes = frameSamples * ch * 2;
    const int frames = std::max(60, 3 * coded.sampleRate / frameSamples);
    const size_t total = static_cast<size_t>(frameSamples) * frames;
    auto input = row.music             ? codectest::chord(total, coded.sampleRate, ch)
                 : coded.profile == 29 ? codectest::speechSame(total, coded.sampleRate, ch)
                                       : codectest::speech(total, coded.sampleRate, ch);
    int needed = 0, one = 1;
    std::vector<uint8_t> payload(ZQAudio::kEncoderOutputCapacity);
    ASSERT_EQ(dec.p->ProcessData(payload.data(), one, nullptr, needed, 0, 0), 0);
    std::vector<uint8_t> out(std::max(needed, 3 * frameBytes));
    std::vector<int16_t> output;
    auto append = [&](int len) {
        auto* s = reinterpret_cast<int16_t*>(out.data());
        output.insert(output.end(), s, s + len / 2);
    };
    const int lostAt[3] = {frames / 4, frames / 2, 3 * frames / 4};
    for (int i = 0; i < frames; ++i) {
        int inLen = frameBytes, plen = static_cast<int>(payload.size());
        ASSERT_EQ(enc.p->ProcessData(reinterpret_cast<const uint8_t*>(input.data()) + i * frameBytes, inLen,
                                     payload.data(), plen, 0, 0),
                  0);
        if (plen > 0) {
            int frameLen = plen;
            ASSERT_EQ(AudioProcessor::GetDataFrameLength(coded, payload.data(), frameLen), 0) << "frame " << i;
            EXPECT_EQ(frameLen, plen) << "frame " << i;
        }
        int k = 0;
        while (k < 3 && i != lostAt[k]) ++k;
        if (k < 3) {
            // The frames lost here are concealed when the gap is seen.
            continue;
        }
        for (int j = 0; j < 3; ++j)
            if (i == lostAt[j] + j + 1)
                for (int k = 0; k <= j; ++k) {
                    int one = 1, olen = static_cast<int>(out.size());
                    ASSERT_EQ(dec.p->ProcessData(nullptr, one, out.data(), olen, 0, AudioProcessor::kProcessConceal),
                              0);
                    EXPECT_EQ(olen, frameBytes);
                    append(olen);
                }
        bool skipped = false;
        for (int j = 0; j < 3; ++j) skipped |= i > lostAt[j] && i <= lostAt[j] + j;
        if (skipped) continue;
        int olen = static_cast<int>(out.size());
        ASSERT_EQ(dec.p->ProcessData(payload.data(), plen, out.data(), olen, 0, 0), 0);
        append(olen);
    }
    ASSERT_LE(output.size(), input.size());
    ASSERT_GE(output.size() + 3 * frameBytes / 2, input.size());  // encoder start-up only
    output.resize(input.size(), 0);
    const int delay = codectest::bestDelay(input, output, ch, 6 * frameSamples);
    if (row.music)
        EXPECT_GT(codectest::snrDb(input, output, ch, delay, 4 * frameSamples, lostAt[0] * frameSamples - delay),
                  row.bound);
    else
        EXPECT_LT(codectest::logSpectralDistance(input, output, ch, delay, coded.sampleRate, 10000, 0, total - delay),
                  row.bound);
}

INSTANTIATE_TEST_SUITE_P(WireIds, AudioProcessorWire,
                         ::testing::Values(WireRow{50, false, 5.0}, WireRow{52, false, 4.0}, WireRow{54, false, 4.0},
                                           WireRow{35, true, 20.0}, WireRow{37, true, 20.0}, WireRow{1, false, 6.0},
                                           WireRow{43, false, 5.0}),
                         [](const auto& info) { return "wire" + std::to_string(info.param.wireId); });

TEST(AudioProcessorSizes, WithoutAnOutputBufferOnlyTheNeededLengthIsReported) {
    const AudioStreamFormat opus = FormatFromRawCodecId(50);
    Created dec(opus, pcm(48000, 2, 960));
    std::vector<uint8_t> packet = {0x03, 0xFC, 0x08, 0x00, 0x00};
    int inLen = 5, outLen = 0;
    // Four frames of decoder buffer (mono 11520 bytes at 16 kHz) become
    // 17280 frames of 48 kHz stereo.
    EXPECT_EQ(dec.p->ProcessData(packet.data(), inLen, nullptr, outLen, 0, 0), 0);
    EXPECT_EQ(outLen, 11520 / 2 * 3 * 4);
    uint32_t calls = 1;
    dec.p->GetParameter(AudioProcessor::kDecoderCalls, &calls);
    EXPECT_EQ(calls, 0u);
    std::vector<uint8_t> small(1000);
    outLen = 1000;
    EXPECT_EQ(dec.p->ProcessData(packet.data(), inLen, small.data(), outLen, 0, 0), -969);
    EXPECT_EQ(outLen, 69120);
}

TEST(AudioProcessorConceal, RefusesWithoutFramesOrDecoder) {
    const AudioStreamFormat opus = FormatFromRawCodecId(50);
    Created enc(pcm(16000, 1, 320), opus), dec(opus, pcm(16000, 1, 320));
    std::vector<uint8_t> out(32768);
    int n = 0, outLen = 32768;
    EXPECT_EQ(dec.p->ProcessData(nullptr, n, out.data(), outLen, 0, 1), -999);
    n = 1;
    EXPECT_EQ(enc.p->ProcessData(nullptr, n, out.data(), outLen, 0, 1), -974);
    n = 1;
    outLen = 32768;
    EXPECT_EQ(dec.p->ProcessData(nullptr, n, out.data(), outLen, 0, 1), 0);
    EXPECT_EQ(outLen, 640);
}

// Every lost frame is concealed into the room the buffer for the whole count
// still has. AAC's buffer grows with the count, so any count is accepted;
// the Opus decoder's stays at one 11520-byte packet whatever the count, and it
// refuses less room, so only a single lost frame can be concealed per call.
TEST(AudioProcessorConceal, EachLostFrameGetsWhatIsLeftOfTheBuffer) {
    for (int wire : {35, 37, 50}) {
        const AudioStreamFormat coded = FormatFromRawCodecId(wire);
        Created dec(coded, pcm(coded.sampleRate, coded.channel, coded.frameSize));
        ASSERT_EQ(dec.result, 0);
        const int frameBytes = coded.frameSize * coded.channel * 2;
        int neededOne = 0, one = 1;
        ASSERT_EQ(dec.p->ProcessData(nullptr, one, nullptr, neededOne, 0, AudioProcessor::kProcessConceal), 0);
        for (int frames : {1, 2, 3, 65, 200}) {
            SCOPED_TRACE(std::to_string(wire) + " " + std::to_string(frames));
            int n = frames, needed = 0;
            ASSERT_EQ(dec.p->ProcessData(nullptr, n, nullptr, needed, 0, AudioProcessor::kProcessConceal), 0);
            std::vector<uint8_t> out(static_cast<size_t>(needed));
            n = frames;
            int outLen = needed;
            const int r = dec.p->ProcessData(nullptr, n, out.data(), outLen, 0, AudioProcessor::kProcessConceal);
            if (wire != 50) {
                EXPECT_EQ(needed, frames * neededOne);
                EXPECT_EQ(r, 0);
            } else if (frames > 1) {
                EXPECT_EQ(needed, coded.channel * 11520);
                EXPECT_EQ(r, AudioProcessor::kErrConceal);
                EXPECT_EQ(outLen, 0);
            } else {
                EXPECT_EQ(r, 0);
                EXPECT_EQ(outLen, frameBytes);
            }
        }
    }
}

// Opus conceals 20 ms per lost frame. In a stream whose frame is 10 ms the
// converter takes 10 ms blocks, so the concealed frame cannot be converted:
// the call answers 0 with the needed size of one lost frame as the length.
TEST(AudioProcessorConceal, AConcealedFrameTheConverterCannotTakeGivesTheNeededSize) {
    audiotest::EngineLogCapture& log = audiotest::EngineLogCapture::instance();
    log.clear();
    const AudioStreamFormat opus = withFrame(FormatFromRawCodecId(50), 160);
    Created dec(opus, pcm(48000, 2, 480));
    ASSERT_EQ(dec.result, 0);
    int n = 1, needed = 0;
    ASSERT_EQ(dec.p->ProcessData(nullptr, n, nullptr, needed, 0, AudioProcessor::kProcessConceal), 0);
    ASSERT_GT(needed, 0);
    std::vector<uint8_t> out(static_cast<size_t>(needed));
    n = 1;
    int outLen = needed;
    EXPECT_EQ(dec.p->ProcessData(nullptr, n, out.data(), outLen, 0, AudioProcessor::kProcessConceal), 0);
    EXPECT_EQ(outLen, needed);
    EXPECT_EQ(log.count("resampler error."), 1);
}

TEST(AudioProcessorLevel, PeakOfMonoInputGivesTheLevel) {
    const AudioStreamFormat opus = FormatFromRawCodecId(50);
    Created enc(pcm(16000, 1, 320), opus);
    std::vector<int16_t> frame(320, 0);
    frame[100] = 32767;
    std::vector<uint8_t> out(8192);
    int inLen = 640, outLen = 8192;
    ASSERT_EQ(enc.p->ProcessData(reinterpret_cast<uint8_t*>(frame.data()), inLen, out.data(), outLen, 0, 0), 0);
    float level = 0;
    enc.p->GetParameter(AudioProcessor::kInputLevel, &level);
    EXPECT_NEAR(level, 1.0048, 0.0005);
    enc.p->Reset();
    enc.p->GetParameter(AudioProcessor::kInputLevel, &level);
    EXPECT_EQ(level, 0.f);
    uint32_t produced = 0;
    enc.p->GetParameter(AudioProcessor::kEncoderOutputs, &produced);
    EXPECT_EQ(produced, 1u);
}

// An encoder whose converter refuses the input (961 samples, or two blocks,
// where it takes one frame of 960) logs it and codes the zeroed buffer of the
// needed size: the stream goes on with silence, and no codec error is kept.
TEST(AudioProcessorErrors, AnEncoderWhoseConverterRefusesTheInputCodesSilence) {
    audiotest::EngineLogCapture& log = audiotest::EngineLogCapture::instance();
    for (int samples : {961, 1920}) {
        SCOPED_TRACE(samples);
        log.clear();
        const AudioStreamFormat opus = FormatFromRawCodecId(50);
        Created enc(pcm(48000, 1, 960), opus);
        ASSERT_EQ(enc.result, 0);
        std::vector<int16_t> block(samples, 8000);
        std::vector<uint8_t> out(8192);
        int inLen = samples * 2, outLen = 8192;
        ASSERT_EQ(enc.p->ProcessData(reinterpret_cast<uint8_t*>(block.data()), inLen, out.data(), outLen, 0, 0), 0);
        EXPECT_EQ(log.count("resampler error."), 1);
        EXPECT_GT(outLen, 0);
        uint32_t produced = 0;
        enc.p->GetParameter(AudioProcessor::kEncoderOutputs, &produced);
        EXPECT_EQ(produced, 1u);
        std::string text;
        ASSERT_EQ(enc.p->GetParameter(AudioProcessor::kErrorText, &text), 0);
        EXPECT_EQ(text, "|");
    }
}

TEST(AudioProcessorErrors, DecodeFailuresAreAnsweredAndTheLastFiftyKept) {
    const AudioStreamFormat opus = FormatFromRawCodecId(50);
    Created dec(opus, pcm(16000, 1, 320));
    // A framed packet whose code-3 payload announces zero frames: invalid.
    const uint8_t broken[] = {0x02, 0xFC, 0x03, 0x00};
    std::vector<uint8_t> out(32768);
    for (int i = 0; i < 51; ++i) {
        int inLen = 4, outLen = 32768;
        ASSERT_EQ(dec.p->ProcessData(broken, inLen, out.data(), outLen, 0, 0), -983);
        EXPECT_EQ(inLen, 0);
        EXPECT_EQ(outLen, 0);
    }
    std::string text;
    ASSERT_EQ(dec.p->GetParameter(AudioProcessor::kErrorText, &text), 0);
    EXPECT_EQ(text.rfind("|-4-1|-4-2|", 0), 0u) << text;
    EXPECT_NE(text.find("|-4-50|"), std::string::npos);
    EXPECT_EQ(text.find("|-4-0|"), std::string::npos);
    const int zero = 0;
    EXPECT_EQ(dec.p->SetParameter(AudioProcessor::kErrorText, &zero), 0);
    dec.p->GetParameter(AudioProcessor::kErrorText, &text);
    EXPECT_EQ(text, "|");
}

// Opus packets of the given length (samples at rate, mono) from one encoder,
// each framed with its header word.
std::vector<std::vector<uint8_t>> framedOpus(int samples, int rate, int count) {
    int error = 0;
    OpusEncoder* encoder = opus_encoder_create(rate, 1, OPUS_APPLICATION_VOIP, &error);
    if (!encoder) return {};
    const auto voice = codectest::speech(samples * count, rate, 1);
    std::vector<std::vector<uint8_t>> packets;
    for (int i = 0; i < count; ++i) {
        std::vector<uint8_t> packet(2 + 1000);
        const int coded = opus_encode(encoder, voice.data() + i * samples, samples, packet.data() + 2, 1000);
        if (coded <= 0) break;
        packet.resize(2 + coded);
        packet[0] = static_cast<uint8_t>(coded & 0xFF);
        packet[1] = static_cast<uint8_t>(0xFC | (coded >> 8));
        packets.push_back(std::move(packet));
    }
    opus_encoder_destroy(encoder);
    return packets;
}

// The converter takes one block of the stream's frame per call. A packet of
// 10 ms or of 40 ms in a 20 ms stream is no such block: the call answers 0,
// records no codec error and reports the caller's whole capacity.
TEST(AudioProcessorDecode, PcmThatIsNotOneConverterBlockReportsTheCallersCapacity) {
    for (int samples : {160, 640}) {
        SCOPED_TRACE(samples);
        const AudioStreamFormat opus = FormatFromRawCodecId(50);
        Created dec(opus, pcm(48000, 2, 960));
        ASSERT_EQ(dec.result, 0);
        const auto packets = framedOpus(samples, 16000, 1);
        ASSERT_EQ(packets.size(), 1u);
        const std::vector<uint8_t>& packet = packets[0];
        const int capacity = 69120;
        std::vector<uint8_t> out(capacity, 0x5A);
        int inLen = static_cast<int>(packet.size()), outLen = capacity;
        EXPECT_EQ(dec.p->ProcessData(packet.data(), inLen, out.data(), outLen, 0, 0), 0);
        EXPECT_EQ(inLen, static_cast<int>(packet.size()));
        EXPECT_EQ(outLen, capacity);
        std::string text;
        dec.p->GetParameter(AudioProcessor::kErrorText, &text);
        EXPECT_EQ(text, "|");
        uint32_t outputs = 0;
        dec.p->GetParameter(AudioProcessor::kDecoderOutputs, &outputs);
        EXPECT_EQ(outputs, 1u);
    }
}

// A packet of the stream's frame is one block: the caller gets its 20 ms in
// its own format, 48 kHz stereo, and the voice is there in both channels.
TEST(AudioProcessorDecode, AFramePacketIsConvertedIntoTheCallersFormat) {
    const AudioStreamFormat opus = FormatFromRawCodecId(50);
    Created dec(opus, pcm(48000, 2, 960));
    ASSERT_EQ(dec.result, 0);
    std::vector<uint8_t> out(69120);
    const auto packets = framedOpus(320, 16000, 25);
    ASSERT_EQ(packets.size(), 25u);
    for (const std::vector<uint8_t>& packet : packets) {
        int inLen = static_cast<int>(packet.size()), outLen = 69120;
        EXPECT_EQ(dec.p->ProcessData(packet.data(), inLen, out.data(), outLen, 0, 0), 0);
        ASSERT_EQ(outLen, 960 * 2 * 2);
    }
    const int16_t* s = reinterpret_cast<const int16_t*>(out.data());
    int loudLeft = 0, loudRight = 0;
    for (int i = 0; i < 960; ++i) {
        loudLeft = std::max(loudLeft, std::abs(static_cast<int>(s[2 * i])));
        loudRight = std::max(loudRight, std::abs(static_cast<int>(s[2 * i + 1])));
    }
    EXPECT_GT(loudLeft, 500);
    EXPECT_GT(loudRight, 500);
}

TEST(AudioProcessorParameters, KindsAndMissingPointers) {
    const AudioStreamFormat opus = FormatFromRawCodecId(50);
    Created dec(opus, pcm(16000, 1, 320));
    AudioStreamFormat f;
    EXPECT_EQ(dec.p->GetParameter(AudioProcessor::kInputFormat, &f), 0);
    EXPECT_EQ(f.codecId, 50);
    EXPECT_EQ(dec.p->GetParameter(AudioProcessor::kOutputFormat, &f), 0);
    EXPECT_EQ(f.codecType, kCodecPcm);
    EXPECT_EQ(dec.p->GetParameter(AudioProcessor::kInputFormat, nullptr), -999);
    EXPECT_EQ(dec.p->SetParameter(AudioProcessor::kDecoderCalls, nullptr), -999);
    EXPECT_EQ(dec.p->GetParameter(99, &f), -1000);
    EXPECT_EQ(dec.p->SetParameter(AudioProcessor::kInputFormat, &f), -1000);
    const uint32_t seven = 7;
    EXPECT_EQ(dec.p->SetParameter(AudioProcessor::kDecoderCalls, &seven), 0);
    uint32_t got = 0;
    dec.p->GetParameter(AudioProcessor::kDecoderCalls, &got);
    EXPECT_EQ(got, 7u);
    int codecId = 0;
    dec.p->GetParameter(AudioProcessor::kCodecId, &codecId);
    EXPECT_EQ(codecId, 50);
}

struct FrameLengthRow {
    const char* what;
    uint32_t codec;
    int quality;
    std::vector<uint8_t> data;
    int given;
    int result;
    int length;
};

TEST(AudioProcessorFrameLength, ByCodecFraming) {
    std::vector<uint8_t> opus(18, 0);
    opus[0] = 0x10;
    opus[1] = 0xFC;
    // An ADTS header of a 3000-byte frame (length field 0x0BB8 over 13 bits).
    std::vector<uint8_t> adts = {0xFF, 0xF1, 0x50, 0x81, 0x77, 0x1F, 0xFC};
    adts.resize(3000);
    const FrameLengthRow rows[] = {
        {"Opus header", kCodecOpus, 0, opus, 18, 0, 18},
        {"Opus frame past the end", kCodecOpus, 0, opus, 17, -992, 0},
        {"no header", kCodecLcAac, 0, {0x10, 0x00, 0, 0}, 4, -992, 0},
        {"bare AU is all", kCodecAacCommon, 0, {1, 2, 3}, 3, 0, 3},
        {"bare Opus packet is all", kCodecOpusCommon, 0, {1, 2, 3}, 3, 0, 3},
        {"ADTS with the high length bits", kCodecEaacPlus, 0, adts, 3000, 0, 3000},
        {"ADTS too short", kCodecEaacPlus, 0, {0xFF, 0xF1, 0x50}, 3, -992, 0},
        {"Speex quality 4", kCodecSpeex, 4, std::vector<uint8_t>(30), 30, 0, 20},
        {"Speex quality 3", kCodecSpeex, 3, std::vector<uint8_t>(30), 30, -992, 0},
        {"AMR-WB type 2", kCodecAmrWb, 0, std::vector<uint8_t>{2 << 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                               0,      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         33, 0, 33},
        {"AMR-WB type 12", kCodecAmrWb, 0, {12 << 3, 0}, 2, -992, 0},
        {"PCM", kCodecPcm, 0, {1, 2}, 2, -992, 0},
        {"MP3", kCodecMp3, 0, {1, 2}, 2, -992, 0},
    };
    for (const FrameLengthRow& r : rows) {
        AudioStreamFormat f;
        f.codecType = static_cast<int32_t>(r.codec);
        f.quality = r.quality;
        int len = r.given;
        EXPECT_EQ(AudioProcessor::GetDataFrameLength(f, r.data.data(), len), r.result) << r.what;
        EXPECT_EQ(len, r.length) << r.what;
    }
    AudioStreamFormat f = FormatFromRawCodecId(50);
    int len = 0;
    EXPECT_EQ(AudioProcessor::GetDataFrameLength(f, opus.data(), len), -999);
    len = 5;
    EXPECT_EQ(AudioProcessor::GetDataFrameLength(f, nullptr, len), -999);
}

TEST(AudioProcessorSupport, WireIdsAndCodecBits) {
    for (int id : {1, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 52, 54, 55})
        EXPECT_TRUE(AudioProcessor::IsSupportCodec(id)) << id;
    for (int id : {-1, 2, 3, 22, 50, 51, 53, 56, 1000}) EXPECT_FALSE(AudioProcessor::IsSupportCodec(id)) << id;
    EXPECT_EQ(AudioProcessor::GetSupportedCodec(), 4087u);
    EXPECT_EQ(AudioProcessor::GetAudioFormat(54).codecType, kCodecOpusCommon);
}

}  // namespace

namespace {

// Payloads from a broken or hostile sender: every decoder answers within
// its contract and writes nothing beyond the caller's buffer.
TEST(AudioProcessorRobustness, ArbitraryPayloadsAreDecodedOrRefused) {
    std::mt19937 rng(2024);
    for (int wireId : {1, 35, 37, 38, 43, 44, 50, 52, 54, 55}) {
        const AudioStreamFormat coded = FormatFromRawCodecId(wireId);
        AudioStreamFormat raw;
        raw.codecType = kCodecPcm;
        raw.sampleRate = coded.sampleRate;
        raw.channel = coded.channel;
        raw.frameSize = coded.frameSize;
        Created dec(coded, raw);
        ASSERT_EQ(dec.result, 0) << wireId;
        int needed = 0, one = 1;
        uint8_t dummy = 0;
        dec.p->ProcessData(&dummy, one, nullptr, needed, 0, 0);
        std::vector<uint8_t> out(needed + 64, 0xEE);
        for (int i = 0; i < 200; ++i) {
            std::vector<uint8_t> payload(rng() % 700);
            for (auto& b : payload) b = static_cast<uint8_t>(rng());
            if (payload.size() >= 2 && i % 3 == 0) {  // a plausible two-byte header
                ZQAudio::WriteFrameHeader(payload.data(), static_cast<int>(payload.size()) - 2);
            } else if (payload.size() >= 7 && i % 3 == 1) {  // a plausible ADTS header
                payload[0] = 0xFF;
                payload[1] = 0xF1;
            }
            int in = static_cast<int>(payload.size()), len = needed;
            const int r = dec.p->ProcessData(payload.data(), in, out.data(), len, 0, 0);
            EXPECT_TRUE(r == 0 || r == AudioProcessor::kErrDecode) << wireId << " " << r;
            EXPECT_GE(len, 0);
            EXPECT_LE(len, needed);
            for (size_t k = needed; k < out.size(); ++k) ASSERT_EQ(out[k], 0xEE) << wireId;
            int lenFrame = static_cast<int>(payload.size());
            AudioProcessor::GetDataFrameLength(coded, payload.data(), lenFrame);
            EXPECT_LE(lenFrame, static_cast<int>(payload.size()));
        }
    }
}

}  // namespace
