// Debug file helper: WAV recordings that follow the frame format, the
// echo-debug recorder fed with or without logging, its folder choice, test
// input read in a loop behind the header, and the core's use of both.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "media/audio/audio_engine/base/EngineLog.h"
#include "media/audio/audio_engine/base/testing/EngineLogCapture.h"
#include "media/audio/audio_engine/core/AudioCore.h"
#include "media/audio/audio_engine/core/AudioFileHelper.h"
#include "media/audio/audio_engine/core/apm/AecFileWriter.h"
#include "media/audio/audio_engine/core/tests/WavTestFiles.h"
#include "testing/TempDir.h"
#include "testing/WaitUntil.h"

namespace {

auto& engineLog() { return audiotest::EngineLogCapture::instance(); }

zqwebrtc::AudioFrame frame(int rate, int channels, int16_t value) {
    zqwebrtc::AudioFrame f;
    std::vector<int16_t> s(static_cast<size_t>(rate / 100 * channels), value);
    f.UpdateFrame(s.data(), rate / 100, rate, channels);
    return f;
}

uint32_t le32(const std::string& b, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

using enginetest::writeWav;

TEST(AudioFileHelperTest, RecordingsFollowTheFrameFormat) {
    orvane::testing::TempDir dir;
    AudioFileHelper h;
    h.StartLogger(dir.path().c_str());
    engineLog().clear();
    for (int i = 0; i < 3; ++i) h.LogFarendData(frame(48000, 2, 100));
    for (int i = 0; i < 5; ++i) h.LogFarendData(frame(44100, 2, 200));
    h.LogOutData(frame(16000, 1, 300));
    EXPECT_EQ(engineLog().count("create farend debug file now_fs=48000,now_ch=2."), 1);
    EXPECT_EQ(engineLog().count("reset farend debug file last_fs=48000,last_ch=2,now_fs=44100,now_ch=2."), 1);
    EXPECT_EQ(engineLog().count("create out debug file now_fs=16000,now_ch=1."), 1);
    h.StopLogger();
    const std::string far = readAll(dir / "farend.wav");
    ASSERT_EQ(far.size(), 44u + 5 * 441 * 2 * 2);  // started again at the new format
    EXPECT_EQ(far.substr(0, 4), "RIFF");
    EXPECT_EQ(le32(far, 24), 44100u);
    EXPECT_EQ(le32(far, 40), 5u * 441 * 4);
    EXPECT_EQ(readAll(dir / "out.wav").size(), 44u + 320);
    EXPECT_FALSE(std::filesystem::exists(dir / "nearend.wav"));
    // Off again: nothing more is written.
    h.LogFarendData(frame(44100, 2, 200));
    EXPECT_EQ(readAll(dir / "farend.wav").size(), far.size());
}

// The recordings are the audio-processing library's WAV files: while the
// writer runs the file starts with 44 zero bytes, and the header is written
// when the writer is freed.
TEST(AudioFileHelperTest, ARecordingGetsItsHeaderWhenItsWriterIsFreed) {
    orvane::testing::TempDir dir;
    AudioFileHelper h;
    h.StartLogger(dir.path().c_str());
    for (int i = 0; i < 4; ++i) h.LogFarendData(frame(48000, 2, 100));  // past the stream's buffer
    const std::string running = readAll(dir / "farend.wav");
    ASSERT_GE(running.size(), 44u);
    EXPECT_EQ(running.substr(0, 44), std::string(44, '\0'));
    h.StopLogger();
    const std::string done = readAll(dir / "farend.wav");
    ASSERT_EQ(done.size(), 44u + 4 * 1920);
    EXPECT_EQ(done.substr(0, 4), "RIFF");
    EXPECT_EQ(le32(done, 40), 4u * 1920);
}

// The library's writer ends the process when it cannot open its file; a log
// folder that does not exist leaves the signals unrecorded instead, with one
// create line, and the recording starts once a later logger names a folder
// that exists.
TEST(AudioFileHelperTest, ALogFolderThatDoesNotExistRecordsNothingAndKeepsRunning) {
    orvane::testing::TempDir dir;
    AudioFileHelper h;
    const std::string missing = (dir / "missing").string();
    h.StartLogger(missing.c_str());
    engineLog().clear();
    for (int i = 0; i < 3; ++i) h.LogFarendData(frame(16000, 1, 100));
    EXPECT_EQ(engineLog().count("create farend debug file now_fs=16000,now_ch=1."), 1);
    EXPECT_FALSE(std::filesystem::exists(missing));
    h.StopLogger();
    h.StartLogger(dir.path().c_str());
    h.LogFarendData(frame(16000, 1, 100));
    h.StopLogger();
    EXPECT_EQ(readAll(dir / "farend.wav").size(), 44u + 320);
}

TEST(AudioFileHelperTest, TheRecorderHearsFramesWithLoggingOffAndGoesWhereItIsTold) {
    orvane::testing::TempDir dir;
    AudioFileHelper h;
    h.SetFeature(kAudioEngineFeatureKaraokeOffLine);
    EXPECT_EQ(h.RecorderRate(), 16000u);
    h.SetFeature(kAudioEngineFeatureLiveBroadcast);
    EXPECT_EQ(h.RecorderRate(), 32000u);
    h.SetFeature(kAudioEngineFeatureVOIP);
    const std::string rec = (dir / "rec").string();
    std::filesystem::create_directories(rec);
    h.StartLogRecorder(rec.c_str());
    ASSERT_NE(h.recorder(), nullptr);
    for (int i = 0; i < 60; ++i) {
        h.LogFarendData(frame(16000, 1, static_cast<int16_t>(i * 10)));
        h.LogOutData(frame(16000, 1, static_cast<int16_t>(i * 5)));
    }
    EXPECT_TRUE(orvane::testing::waitUntil([&] { return h.recorder()->processedSamples() > 0; }));
    EXPECT_FALSE(std::filesystem::exists(dir / "farend.wav"));
    h.StopLogRecorder();
    EXPECT_EQ(h.recorder(), nullptr);
    EXPECT_TRUE(std::filesystem::exists(rec + "/log_file.txt"));
}

// Switching the recorder off ends its detection, and evidence without a
// lasting echo is deleted; a helper destroyed with the recorder still on
// frees it without that verdict, so its files stay.
TEST(AudioFileHelperTest, StoppingTheRecorderDeletesItsFilesDestroyingTheHelperKeepsThem) {
    orvane::testing::TempDir dir;
    const std::string stopped = (dir / "stopped").string(), destroyed = (dir / "destroyed").string();
    std::filesystem::create_directories(stopped);
    std::filesystem::create_directories(destroyed);
    {
        AudioFileHelper h;
        h.StartLogRecorder(stopped.c_str());
        ASSERT_NE(h.recorder(), nullptr);
        h.StopLogRecorder();
    }
    {
        AudioFileHelper h;
        h.StartLogRecorder(destroyed.c_str());
        ASSERT_NE(h.recorder(), nullptr);
        engineLog().clear();
    }
    EXPECT_EQ(engineLog().count("AudioFileHelper::stoplogrecorder"), 0);
    for (const char* name : {"/log_farend.enc", "/log_nearend.enc", "/log_out.enc"}) {
        EXPECT_FALSE(std::filesystem::exists(stopped + name)) << name;
        EXPECT_TRUE(std::filesystem::exists(destroyed + name)) << name;
    }
}

TEST(AudioFileHelperTest, WithoutAFolderTheRecorderUsesTheSettingOrNothing) {
    orvane::testing::TempDir dir;
    const std::string saved = GetEngineLogPath() ? GetEngineLogPath() : "";
    SetEngineLogPath(nullptr);
    AudioFileHelper h;
    engineLog().clear();
    h.StartLogRecorder(nullptr);
    EXPECT_EQ(engineLog().count("AudioFileHelper::startlogrecorder: get logpath NULL"), 1);
    ASSERT_NE(h.recorder(), nullptr);  // in the default folder
    EXPECT_EQ(h.RecorderDirectory(), "/sdcard/zqsdk/logs/");
    h.StopLogRecorder();
    // An engine log path given empty names no folder either: the root is
    // never taken for one.
    SetEngineLogPath("");
    engineLog().clear();
    h.StartLogRecorder(nullptr);
    EXPECT_EQ(engineLog().count("AudioFileHelper::startlogrecorder: get logpath NULL"), 1);
    EXPECT_EQ(engineLog().count("get logpath:"), 0);
    EXPECT_EQ(h.RecorderDirectory(), "/sdcard/zqsdk/logs/");
    h.StopLogRecorder();
    SetEngineLogPath(nullptr);
    // Set empty, the default names no folder: no recorder.
    AudioFileHelper::SetDefaultRecorderDirectory("");
    h.StartLogRecorder(nullptr);
    EXPECT_EQ(h.recorder(), nullptr);
    AudioFileHelper::SetDefaultRecorderDirectory(dir.path().string());
    h.StartLogRecorder(nullptr);
    ASSERT_NE(h.recorder(), nullptr);
    h.StopLogRecorder();
    EXPECT_TRUE(std::filesystem::exists(dir / "log_file.txt"));
    AudioFileHelper::SetDefaultRecorderDirectory(AudioFileHelper::kDefaultRecorderDirectory);
    // The engine's log path comes before the setting.
    SetEngineLogPath(dir.path().c_str());
    engineLog().clear();
    h.StartLogRecorder(nullptr);
    EXPECT_EQ(engineLog().count("get logpath:" + dir.path().string()), 1);
    h.StopLogRecorder();
    SetEngineLogPath(saved.empty() ? nullptr : saved.c_str());
}

TEST(AudioFileHelperTest, TestInputRepeatsBehindTheHeader) {
    orvane::testing::TempDir dir;
    std::vector<int16_t> ramp(16000);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<int16_t>(i + 1);
    writeWav(dir / "nearend_test.wav", 16000, 1, ramp);
    AudioFileHelper::SetTraceDirectory(dir.path().string());
    AudioFileHelper h;
    h.EnableReadFromFile(true);
    std::vector<int16_t> firsts;
    for (int i = 0; i < 150; ++i) {
        auto f = frame(16000, 1, -1);
        h.ReadDebugNearendData(f);
        EXPECT_EQ(f.vad_activity_, zqwebrtc::AudioFrame::kVadActive);
        firsts.push_back(f.data_[0]);
        if (i == 99) {
            EXPECT_EQ(f.data_[159], 16000);
        }
    }
    EXPECT_EQ(firsts[0], 1);
    EXPECT_EQ(firsts[100], 1);  // again from the first sample, not the header
    EXPECT_EQ(firsts[120], 20 * 160 + 1);
    // No far-end test file: far-end frames pass unchanged.
    auto far = frame(16000, 1, 42);
    h.ReadDebugFarendData(far);
    EXPECT_EQ(far.data_[10], 42);
    h.EnableReadFromFile(false);
    auto after = frame(16000, 1, 7);
    h.ReadDebugNearendData(after);
    EXPECT_EQ(after.data_[0], 7);
    AudioFileHelper::SetTraceDirectory("");
}

struct Sink : IAudioCaptureNotify {
    std::vector<int16_t> last;
    void OnCaptureAudioData(const void* d, uint32_t b, uint8_t, VADResultKind, uint32_t) override {
        auto* p = static_cast<const int16_t*>(d);
        last.assign(p, p + b / 2);
    }
};

TEST(AudioFileHelperTest, TheCoreTakesTestInputAndRecordsThePlayout) {
    orvane::testing::TempDir dir;
    writeWav(dir / "nearend_test.wav", 48000, 1, std::vector<int16_t>(4800, 2222));
    AudioFileHelper::SetTraceDirectory(dir.path().string());
    CAudioCore::AddRef();
    CAudioCore* core = CAudioCore::Instance();
    core->EnableAudioProcessingModule(false);
    core->SetAudioProfile(kAudioEngineFeatureHDVOIP);
    EXPECT_EQ(core->GetFileHelper()->RecorderRate(), 32000u) << "the profile reaches the echo-debug recorder";
    core->SetAudioProfile(kAudioEngineFeatureCommon);
    EXPECT_EQ(core->GetFileHelper()->RecorderRate(), 16000u);
    core->GetFileHelper()->EnableReadFromFile(true);
    core->StartLogger(nullptr);  // the trace folder
    Sink sink;
    std::unique_ptr<CAudioCapture> consumer(core->CreateAudioCapture());
    consumer->Open(48000, 1, 16);
    consumer->Start(&sink);
    std::vector<int16_t> mic(480, 5);
    uint32_t level = 0;
    core->RecordedDataIsAvailable(mic.data(), 480, 2, 1, 48000, 0, 0, 0, false, level);
    ASSERT_EQ(sink.last.size(), 480u);
    EXPECT_EQ(sink.last[100], 2222);  // the test file replaced the microphone
    std::vector<int16_t> play(960);
    uint32_t out = 0;
    for (int i = 0; i < 3; ++i) core->NeedMorePlayData(480, 4, 2, 48000, play.data(), out, nullptr, nullptr);
    core->StopLogger();
    EXPECT_EQ(readAll(dir / "farend.wav").size(), 44u + 3 * 1920);
    consumer->Stop();
    consumer.reset();
    core->GetFileHelper()->EnableReadFromFile(false);
    core->EnableAudioProcessingModule(true);
    CAudioCore::Release();
    AudioFileHelper::SetTraceDirectory("");
}

}  // namespace
