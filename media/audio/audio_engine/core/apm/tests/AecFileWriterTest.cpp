#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "media/audio/audio_engine/base/EngineLog.h"
#include "media/audio/audio_engine/base/testing/EngineLogCapture.h"
#include "media/audio/audio_engine/base/testing/SpeechSignals.h"
#include "media/audio/audio_engine/core/apm/AecFileWriter.h"
#include "media/audio/audio_engine/core/apm/AecModule.h"
#include "testing/TempDir.h"
#include "testing/WaitUntil.h"

namespace {

namespace fs = std::filesystem;
using orvane::testing::waitUntil;

std::vector<uint8_t> readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

TEST(CWavFileWriterTest, HeaderRewindDeleteAndTheTwoSizeCaps) {
    orvane::testing::TempDir dir;
    const fs::path a = dir.path() / "a.wav", b = dir.path() / "b.wav", c = dir.path() / "c.wav";
    {
        CWavFileWriter w(16000, 1, 16, a.string());
        std::vector<int16_t> pcm(100, 7);
        EXPECT_TRUE(w.Write(pcm.data(), 200));
    }
    auto bytes = readAll(a);
    ASSERT_EQ(bytes.size(), 244u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    EXPECT_EQ(le32(bytes, 4), 236u);  // data + 36
    EXPECT_EQ(le32(bytes, 24), 16000u);
    EXPECT_EQ(le32(bytes, 40), 200u);
    {
        CWavFileWriter w(16000, 1, 16, b.string());
        w.ClearFile();
        w.Write("xyz", 3);
    }
    bytes = readAll(b);
    ASSERT_GE(bytes.size(), 3u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 3), "xyz");  // written from offset 0, no header at closing
    {
        CWavFileWriter w(16000, 1, 16, c.string());
        w.DeleteWavFile();
        EXPECT_FALSE(w.Write("x", 1));
    }
    EXPECT_FALSE(fs::exists(c));
    // 100 Hz mono: 6000 bytes before the restart, 12000 after it.
    {
        const fs::path d = dir.path() / "d.wav";
        CWavFileWriter w(100, 1, 16, d.string());
        std::vector<char> block(1000, 1);
        for (int i = 0; i < 6; ++i) w.Write(block.data(), block.size());
        EXPECT_TRUE(w.CheckFileSize(0));
        w.Write(block.data(), 1);
        EXPECT_TRUE(w.CheckFileSize(0));  // restarted behind its header
        EXPECT_EQ(fs::file_size(d), 44u);
        for (int i = 0; i < 12; ++i) w.Write(block.data(), block.size());
        EXPECT_TRUE(w.CheckFileSize(0));
        w.Write(block.data(), 1);
        EXPECT_FALSE(w.CheckFileSize(0));
    }
    // A path that cannot be opened leaves a closed writer.
    CWavFileWriter none(16000, 1, 16, (dir.path() / "missing" / "x.wav").string());
    EXPECT_FALSE(none.isOpen());
    EXPECT_TRUE(none.CheckFileSize(0));
}

struct Paths {
    fs::path far, near, out, text;
    explicit Paths(const fs::path& dir)
        : far(dir / "log_farend.enc"),
          near(dir / "log_nearend.enc"),
          out(dir / "log_out.enc"),
          text(dir / "log_file.txt") {}
};

std::vector<int16_t> noise(size_t n, uint32_t seed, int amplitude) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(-amplitude, amplitude);
    std::vector<int16_t> out(n);
    for (auto& v : out) v = int16_t(d(rng));
    return out;
}

// Feeds `seconds` of 10 ms blocks: far end, raw microphone, processed output.
void feed(CAecFileWriter& w, const std::vector<int16_t>& far, const std::vector<int16_t>& out, int seconds) {
    for (int f = 0; f < seconds * 100; ++f) {
        const size_t at = size_t(f) * 160;
        w.RecordFarendData(far.data() + at, 320);
        w.RecordNearendData(out.data() + at, 320);
        w.RecordOutData(out.data() + at, 320);
    }
}

TEST(CAecFileWriterTest, WithoutEchoTheEvidenceIsDeletedAtTheEnd) {
    orvane::testing::TempDir dir;
    Paths p(dir.path());
    audiotest::EngineLogCapture& log = audiotest::EngineLogCapture::instance();
    log.clear();
    CAecFileWriter w(16000, 1, p.far.c_str(), p.near.c_str(), p.out.c_str(), nullptr, p.text.c_str(), 60);
    EXPECT_TRUE(fs::exists(p.far));
    EXPECT_TRUE(fs::exists(p.text));
    w.EchoDetectionStart(16000);
    const int seconds = 20;
    feed(w, noise(16000 * seconds, 1, 8000), noise(16000 * seconds, 2, 8000), seconds);
    ASSERT_TRUE(waitUntil([&] { return w.processedSamples() >= 16000u * (seconds - 1); }, std::chrono::seconds(60)));
    EXPECT_EQ(w.echoState(), 0);
    w.EchoDetectionEnd();
    EXPECT_FALSE(fs::exists(p.far));
    EXPECT_FALSE(fs::exists(p.out));
    EXPECT_EQ(log.count("uploaddata m_echoFlagCheck 0"), 1);
}

TEST(CAecFileWriterTest, OtherRatesNeitherDetectNorKeepEvidence) {
    orvane::testing::TempDir dir;
    Paths p(dir.path());
    CAecFileWriter w(32000, 1, p.far.c_str(), p.near.c_str(), p.out.c_str(), nullptr, p.text.c_str(), 60);
    w.EchoDetectionStart(32000);
    const auto pcm = noise(3200, 3, 8000);
    w.RecordFarendData(pcm.data(), 6400);
    w.RecordOutData(pcm.data(), 6400);
    EXPECT_EQ(w.processedSamples(), 0u);
    w.EchoDetectionEnd();
    EXPECT_FALSE(fs::exists(p.far));
}

// A start after an end begins the detection afresh: the analysis counts from
// zero again on the new detector and its thread runs it.
TEST(CAecFileWriterTest, AStartAfterAnEndBeginsTheDetectionAfresh) {
    const auto pcm = noise(16000, 4, 8000);
    orvane::testing::TempDir dir;
    Paths p(dir.path());
    CAecFileWriter w(16000, 1, p.far.c_str(), p.near.c_str(), p.out.c_str(), nullptr, p.text.c_str(), 60);
    for (int start = 0; start < 2; ++start) {
        w.EchoDetectionStart(16000);
        EXPECT_EQ(w.processedSamples(), 0u);
        feed(w, pcm, pcm, 1);
        ASSERT_TRUE(waitUntil([&] { return w.processedSamples() >= 15000u; }, std::chrono::seconds(30)));
        w.EchoDetectionEnd();
        EXPECT_FALSE(fs::exists(p.far));
    }
}

// Delay values have no file to go to: the queue keeps the newest minute and
// a flush empties it without touching the evidence files.
TEST(CAecFileWriterTest, DelayValuesStayBoundedAndFlushWritesNothing) {
    orvane::testing::TempDir dir;
    Paths p(dir.path());
    CAecFileWriter w(16000, 1, p.far.c_str(), p.near.c_str(), p.out.c_str(), nullptr, p.text.c_str(), 60);
    const auto before = fs::file_size(p.far);
    auto files = [&] { return std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()); };
    const auto filesBefore = files();
    for (int i = 0; i < 7000; ++i) w.WriteDelayFile(i % 1500);
    EXPECT_EQ(w.queuedDelayValues(), 6000u);
    w.DoWriteDelayFile();
    EXPECT_EQ(w.queuedDelayValues(), 0u);
    EXPECT_EQ(fs::file_size(p.far), before);
    EXPECT_EQ(files(), filesBefore);
}

// Residual echo all along: evidence starts with the first echo verdict, the
// output evidence stops after a minute, and echo still found a minute after
// the first verdict keeps the files, which hold encoder frames behind sizes.
TEST(CAecFileWriterTest, PersistentEchoKeepsDecodableEvidence) {
    orvane::testing::TempDir dir;
    Paths p(dir.path());
    audiotest::EngineLogCapture& log = audiotest::EngineLogCapture::instance();
    log.clear();
    const int seconds = 110;
    // A far end that talks on and on, heard through a room 100 ms later.
    using namespace orvane::audiotest;
    const size_t n = size_t(16000) * seconds;
    std::vector<bool> busy(n, true);
    const auto farSignal = speechLike(n, 16000, 31, 0.15f, &busy);
    const auto far = toPcm(farSignal);
    const auto out = toPcm(mix(echoOf(farSignal, 1600, roomResponse(16000, 30, 0.4f, 32)), whiteNoise(n, 0.001f, 33)));
    {
        CAecFileWriter w(16000, 1, p.far.c_str(), p.near.c_str(), p.out.c_str(), nullptr, p.text.c_str(), 60);
        w.EchoDetectionStart(16000);
        for (int chunk = 0; chunk < seconds; ++chunk) {
            for (int f = chunk * 100; f < (chunk + 1) * 100; ++f) {
                const size_t at = size_t(f) * 160;
                w.RecordFarendData(far.data() + at, 320);
                w.RecordNearendData(out.data() + at, 320);
                w.RecordOutData(out.data() + at, 320);
            }
            // Let the detection keep up so evidence follows the verdict in time.
            ASSERT_TRUE(waitUntil([&] { return w.processedSamples() + 256 >= 16000u * (chunk + 1); },
                                  std::chrono::seconds(60)));
        }
        EXPECT_EQ(w.echoState(), 1);
        EXPECT_TRUE(w.uploadFlag());
        EXPECT_FALSE(w.evidenceOn());  // a minute of output evidence ended it
        w.EchoDetectionEnd();
    }
    EXPECT_EQ(log.count("uploaddata m_echoFlagCheck 1"), 1);
    const auto records = readAll(p.out);
    ASSERT_GT(records.size(), 100u);
    size_t at = 0;
    int frames = 0;
    while (at + 2 <= records.size()) {
        const size_t n = size_t(records[at]) | size_t(records[at + 1]) << 8;
        EXPECT_EQ(n, 882u);  // one frame of the WAV local-file codec
        ASSERT_LE(at + 2 + n, records.size());
        at += 2 + n;
        ++frames;
    }
    EXPECT_EQ(at, records.size());
    // One minute of output (1,920,000 bytes in 882-byte frames); the pass that
    // crosses it may encode what a second of feeding left waiting.
    EXPECT_GE(frames, 2177);
    EXPECT_LE(frames, 2214);
}

TEST(CAecFileWriterTest, SoftwareEchoCancellerWritesUnderTheGivenFolder) {
    orvane::testing::TempDir dir;
    SoftwareAec aec;
    ASSERT_TRUE(aec.SetFsAndCh(16000, 1, kPlatFormFsChProcessing));
    aec.EnableLogSoftAecData(true, nullptr);  // no folder known: nothing
    EXPECT_EQ(aec.dataWriter(), nullptr);
    const std::string folder = dir.path().string() + "/";
    // The recordings' folder is the caller's to make: none is made here.
    aec.EnableLogSoftAecData(true, folder.c_str());
    ASSERT_NE(aec.dataWriter(), nullptr);
    EXPECT_FALSE(fs::exists(dir.path() / "audiorec"));
    aec.EnableLogSoftAecData(false, nullptr);
    EXPECT_EQ(aec.dataWriter(), nullptr);
    fs::create_directory(dir.path() / "audiorec");
    aec.EnableLogSoftAecData(true, folder.c_str());
    ASSERT_NE(aec.dataWriter(), nullptr);
    EXPECT_TRUE(fs::exists(dir.path() / "audiorec" / "log_farend.enc"));
    zqwebrtc::AudioFrame frame;
    const auto pcm = noise(160, 5, 1000);
    frame.UpdateFrame(pcm.data(), 160, 16000, 1);
    aec.ProcessRenderAudio(frame, false);
    aec.ProcessCaptureAudio(frame, false, false);
    aec.EnableLogSoftAecData(false, nullptr);
    EXPECT_EQ(aec.dataWriter(), nullptr);
    EXPECT_FALSE(fs::exists(dir.path() / "audiorec" / "log_farend.enc"));  // no echo: deleted
}

TEST(CAecFileWriterTest, SoftwareEchoCancellerWithoutAFolderWritesUnderTheEngineLogFolder) {
    orvane::testing::TempDir dir;
    const char* was = GetEngineLogPath();
    const std::string saved = was ? was : "";
    const bool hadPath = was != nullptr;
    const std::string folder = dir.path().string() + "/";
    SetEngineLogPath(folder.c_str());  // as the engine was created with it
    fs::create_directory(dir.path() / "audiorec");
    SoftwareAec aec;
    ASSERT_TRUE(aec.SetFsAndCh(16000, 1, kPlatFormFsChProcessing));
    aec.EnableLogSoftAecData(true, nullptr);
    EXPECT_NE(aec.dataWriter(), nullptr);
    EXPECT_TRUE(fs::exists(dir.path() / "audiorec" / "log_nearend.enc"));
    aec.EnableLogSoftAecData(false, nullptr);
    SetEngineLogPath(hadPath ? saved.c_str() : nullptr);
}

}  // namespace
