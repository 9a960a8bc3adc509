// Audio saver with the WAV local-file encoder (44.1 kHz mono PCM chunks):
// what each mode records, pause, conversion of other formats, the tail of a
// recording, append and overwrite, failures, and the core's saver slots.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "media/audio/audio_engine/base/testing/EngineLogCapture.h"
#include "media/audio/audio_engine/core/AudioCore.h"
#include "media/audio/audio_engine/core/AudioSaver.h"
#include "media/audio/audiocodec/local/AudioLocalCodec.h"
#include "testing/TempDir.h"
#include "testing/WaitUntil.h"

namespace {

auto& engineLog() { return audiotest::EngineLogCapture::instance(); }
constexpr int kWav = AudioLocalCodec::kTypeWav;

std::vector<int16_t> readPcm(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> s(bytes.size() / 2);
    if (!s.empty()) std::memcpy(s.data(), bytes.data(), s.size() * 2);
    return s;
}

// Block n of a signal: value base + n on every sample (so blocks are told apart).
std::vector<int16_t> block(int rate, int channels, int16_t base, int n) {
    return std::vector<int16_t>(static_cast<size_t>(rate / 100 * channels), static_cast<int16_t>(base + n));
}

TEST(AudioSaverTest, EachModeRecordsItsSides) {
    struct Case {
        int32_t mode;
        bool paused;
        int16_t expected;  // per block n: expected + n × (sides recorded)
        int sides;
        bool empty;
    } cases[] = {
        {kAudioSaverCapture, false, 1000, 1, false},
        {kAudioSaverPlayback, false, 3000, 1, false},
        {kAudioSaverMixed, false, 4000, 2, false},
        {kAudioSaverRawCapture, false, 1000, 1, false},
        {kAudioSaverMixed, true, 3000, 1, false},
        {4, false, 0, 0, true},
        {-1, false, 0, 0, true},
    };
    orvane::testing::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.paused ? " paused" : ""));
        const auto path = dir / ("mode" + std::to_string(c.mode) + (c.paused ? "p" : "") + ".pcm");
        {
            AudioSaver saver(path.c_str());
            ASSERT_TRUE(saver.Init(static_cast<AudioSaverMode>(c.mode), kAudioSaverOverwrite, kWav));
            EXPECT_EQ(saver.CurrentMode(), c.mode);
            saver.PauseSaver(c.paused);
            for (int n = 0; n < 12; ++n) {
                auto rec = block(44100, 1, 1000, n), play = block(44100, 1, 3000, n);
                EXPECT_EQ(saver.PushRecordedData(rec.data(), 882, 44100, 1), !c.paused);
                EXPECT_TRUE(saver.PushPlayBackData(play.data(), 882, 44100, 1));
            }
        }
        const auto pcm = readPcm(path);
        if (c.empty) {
            EXPECT_TRUE(pcm.empty());
            continue;
        }
        ASSERT_EQ(pcm.size(), 12u * 441);
        for (int n = 0; n < 12; ++n) ASSERT_EQ(pcm[static_cast<size_t>(n * 441 + 200)], c.expected + c.sides * n) << n;
    }
}

TEST(AudioSaverTest, OtherFormatsAreConvertedToTheEncoders) {
    orvane::testing::TempDir dir;
    const auto path = dir / "stereo48.pcm";
    {
        AudioSaver saver(path.c_str());
        ASSERT_TRUE(saver.Init(kAudioSaverCapture, kAudioSaverOverwrite, kWav));
        for (int n = 0; n < 20; ++n) {
            std::vector<int16_t> s(960);
            for (int i = 0; i < 480; ++i) {
                const double t = (n * 480 + i) / 48000.0;
                s[static_cast<size_t>(2 * i)] = s[static_cast<size_t>(2 * i + 1)] =
                    static_cast<int16_t>(8000 * std::sin(2 * M_PI * 1000 * t));
            }
            ASSERT_TRUE(saver.PushRecordedData(s.data(), 1920, 48000, 2));
        }
    }
    const auto pcm = readPcm(path);
    ASSERT_EQ(pcm.size(), 20u * 441);
    // The 1 kHz tone at 44.1 kHz: 20 crossings per 10 ms.
    int crossings = 0;
    for (size_t i = 441 * 5 + 1; i < 441 * 15; ++i) crossings += (pcm[i - 1] < 0) != (pcm[i] < 0);
    EXPECT_NEAR(crossings, 200, 3);
}

TEST(AudioSaverTest, BlocksLeftAfterTheDevicesGoQuietReachTheFile) {
    orvane::testing::TempDir dir;
    const auto path = dir / "tail.pcm";
    AudioSaver saver(path.c_str());
    ASSERT_TRUE(saver.Init(kAudioSaverCapture, kAudioSaverOverwrite, kWav));
    for (int n = 0; n < 3; ++n) {
        auto rec = block(44100, 1, 500, n);
        ASSERT_TRUE(saver.PushRecordedData(rec.data(), 882, 44100, 1));
    }
    // Below the saver's burst threshold, then quiet: still encoded.
    EXPECT_TRUE(orvane::testing::waitUntil([&] { return std::filesystem::file_size(path) == 3u * 882; }));
    const auto pcm = readPcm(path);
    EXPECT_EQ(pcm[441 * 2 + 5], 502);
}

// Stopping encodes every queued block, then whole encoder frames only: the
// part of a frame left in the encode buffer is dropped with the encoder,
// which is not flushed. Ten 10 ms blocks of 44.1 kHz stereo hold four
// 1024-sample AAC frames and a part of a fifth.
TEST(AudioSaverTest, StoppingEncodesWholeEncoderFramesOnly) {
    orvane::testing::TempDir dir;
    const auto path = dir / "aac.raw";
    constexpr int kBlocks = 10, kBlockSamples = 882;
    std::vector<int16_t> pcm(static_cast<size_t>(kBlocks * kBlockSamples));
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440.0 * static_cast<double>(i / 2) / 44100));
    {
        AudioSaver saver(path.c_str());
        ASSERT_TRUE(saver.Init(kAudioSaverCapture, kAudioSaverOverwrite, AudioLocalCodec::kTypeAacLc));
        for (int n = 0; n < kBlocks; ++n)
            ASSERT_TRUE(
                saver.PushRecordedData(&pcm[static_cast<size_t>(n * kBlockSamples)], kBlockSamples * 2, 44100, 2));
    }
    // What an encoder of the same type makes of the whole frames.
    std::unique_ptr<AudioLocalCodec::IAudioEncoder, void (*)(AudioLocalCodec::IAudioEncoder*)> enc(
        AudioLocalCodec::CreateAudioEncoder(AudioLocalCodec::kTypeAacLc),
        [](AudioLocalCodec::IAudioEncoder* e) { e->Destroy(); });
    ASSERT_TRUE(enc && enc->Init());
    const int frameBytes = enc->GetEncoderBytes();
    ASSERT_EQ(frameBytes, 4096);
    std::string expected;
    const auto* bytes = reinterpret_cast<const uint8_t*>(pcm.data());
    for (int at = 0; at + frameBytes <= static_cast<int>(pcm.size() * 2); at += frameBytes) {
        std::string out;
        enc->Encode(bytes + at, frameBytes, out);
        expected += out;
    }
    std::ifstream in(path, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected);
}

TEST(AudioSaverTest, AppendKeepsTheFileAndASecondInitChangesNothing) {
    orvane::testing::TempDir dir;
    const auto path = dir.write("old.pcm", std::string("OLD!"));
    {
        AudioSaver saver(path.c_str());
        ASSERT_TRUE(saver.Init(kAudioSaverPlayback, kAudioSaverAppend, kWav));
        engineLog().clear();
        EXPECT_TRUE(saver.Init(kAudioSaverCapture, kAudioSaverOverwrite, kWav));
        EXPECT_EQ(engineLog().count("Init have been initialized."), 1);
        EXPECT_EQ(saver.CurrentMode(), kAudioSaverPlayback);
        auto play = block(44100, 1, 77, 0);
        ASSERT_TRUE(saver.PushPlayBackData(play.data(), 882, 44100, 1));
    }
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 4u + 882);
    EXPECT_EQ(bytes.substr(0, 4), "OLD!");
    int16_t first = 0;
    std::memcpy(&first, bytes.data() + 4, 2);
    EXPECT_EQ(first, 77);
}

TEST(AudioSaverTest, FailuresLeaveNothingRunning) {
    orvane::testing::TempDir dir;
    AudioSaver noFolder((dir / "missing" / "x.pcm").c_str());
    engineLog().clear();
    EXPECT_FALSE(noFolder.Init(kAudioSaverCapture, kAudioSaverOverwrite, kWav));
    EXPECT_EQ(engineLog().count("Init Open File Failed."), 1);
    AudioSaver silk((dir / "silk.pcm").c_str());
    EXPECT_FALSE(silk.Init(kAudioSaverCapture, kAudioSaverOverwrite, AudioLocalCodec::kTypeSilk));
    EXPECT_EQ(engineLog().count("Init Encoder Create Failed."), 1);
    auto rec = block(44100, 1, 1, 0);
    EXPECT_FALSE(silk.PushRecordedData(rec.data(), 882, 44100, 1));  // not initialised
    AudioSaver big((dir / "big.pcm").c_str());
    ASSERT_TRUE(big.Init(kAudioSaverCapture, kAudioSaverOverwrite, kWav));
    std::vector<int16_t> huge(6000);
    EXPECT_FALSE(big.PushRecordedData(huge.data(), 12000, 44100, 1));  // larger than a frame holds
}

struct Sink : IAudioCaptureNotify {
    void OnCaptureAudioData(const void*, uint32_t, uint8_t, VADResultKind, uint32_t) override {}
};

TEST(AudioSaverTest, TheCoreRecordsTheProcessedOrTheRawMicrophone) {
    CAudioCore::AddRef();
    CAudioCore* core = CAudioCore::Instance();
    core->EnableAudioProcessingModule(false);
    core->SetAudioProfile(kAudioEngineFeatureCommon);
    core->SetAudioSaverEncodeType(kWav);
    orvane::testing::TempDir dir;
    Sink sink;
    std::unique_ptr<CAudioCapture> consumer(core->CreateAudioCapture());
    consumer->Open(44100, 1, 16);
    consumer->Start(&sink);
    core->SetMicMute(true);
    for (int32_t mode : {kAudioSaverCapture, kAudioSaverRawCapture}) {
        const auto path = dir / ("core" + std::to_string(mode) + ".pcm");
        ASSERT_TRUE(core->StartAudioSaver(path.c_str(), static_cast<AudioSaverMode>(mode), kAudioSaverOverwrite));
        EXPECT_TRUE(
            core->StartAudioSaver(path.c_str(), kAudioSaverMixed, kAudioSaverOverwrite));  // keeps the running one
        std::vector<int16_t> mic(441, 1234);
        uint32_t level = 0;
        for (int i = 0; i < 8; ++i) core->RecordedDataIsAvailable(mic.data(), 441, 2, 1, 44100, 0, 0, 0, false, level);
        EXPECT_TRUE(core->StopAudioSaver());
        const auto pcm = readPcm(path);
        ASSERT_EQ(pcm.size(), 8u * 441);
        EXPECT_EQ(pcm[300], mode == kAudioSaverRawCapture ? 1234 : 0);  // muted after the raw block was kept
    }
    engineLog().clear();
    EXPECT_FALSE(core->StartAudioSaver((dir / "no" / "x.pcm").c_str(), kAudioSaverCapture, kAudioSaverOverwrite));
    EXPECT_EQ(engineLog().count("StartAudioSaver: Init AudioSaver Failed."), 1);
    core->SetMicMute(false);
    consumer->Stop();
    consumer.reset();
    core->SetAudioSaverEncodeType(AudioLocalCodec::kTypeAacLc);
    core->EnableAudioProcessingModule(true);
    CAudioCore::Release();
}

}  // namespace
