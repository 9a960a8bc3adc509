// The application audio tools: the PCM file encoder (WAV and M4A) read back
// through the file decoder, the PCM-to-AAC helper's refusals, the player's
// compressor list, the mixer's playback and mix (refusing a second mix while
// one runs), and the recorder with and without an accompaniment.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "media/audio/audio_engine/base/testing/EngineLogCapture.h"
#include "media/audio/audiocodec/testing/AudioFixtures.h"
#include "media/audio/tools/AudioTools.h"
#include "testing/TempDir.h"
#include "testing/WaitUntil.h"

namespace {

using namespace audiotools;
auto& engineLog() { return audiotest::EngineLogCapture::instance(); }

double rms(const std::vector<int16_t>& v, size_t from, size_t to) {
    double e = 0;
    for (size_t i = from; i < to; ++i) e += double(v[i]) * v[i];
    return std::sqrt(e / double(to - from));
}

std::vector<int16_t> decodeAll(const std::string& path, uint32_t& rate, uint32_t& channels, uint32_t& ms) {
    ZQAudioFileDecoder d(path);
    EXPECT_TRUE(d.prepare()) << path;
    rate = d.sampleRate();
    channels = d.channelCount();
    ms = d.totalLenMS();
    std::vector<int16_t> all;
    std::vector<int16_t> chunk(4096);
    for (int guard = 0; guard < 10000; ++guard) {
        const int got = d.readDataOfLength(reinterpret_cast<char*>(chunk.data()), int(chunk.size() * 2));
        if (got <= 0) break;
        all.insert(all.end(), chunk.begin(), chunk.begin() + got / 2);
    }
    return all;
}

TEST(ZQAudioFileEncoder, WavIsWrittenAndReadBack) {
    orvane::testing::TempDir dir("tools");
    const std::string path = (dir / "out.wav").string();
    const auto pcm = audiofixtures::tone(44100, 44100, 1, 440);
    {
        ZQAudioFileEncoder e(path, ZQAudioFileEncoder::kWav, 44100, 1, 0);
        ASSERT_TRUE(e.prepare());
        for (size_t at = 0; at < pcm.size(); at += 4410) ASSERT_EQ(e.write(pcm.data() + at, 4410 * 2), 4410u * 2);
    }
    uint32_t rate = 0, channels = 0, ms = 0;
    const auto back = decodeAll(path, rate, channels, ms);
    EXPECT_EQ(rate, 44100u);
    EXPECT_EQ(channels, 1u);
    EXPECT_EQ(ms, 1000u);
    ASSERT_EQ(back.size(), pcm.size());
    EXPECT_EQ(back, pcm);
}

TEST(ZQAudioFileEncoder, M4aHoldsAacOfTheSameLengthAndLevel) {
    orvane::testing::TempDir dir("tools");
    const std::string path = (dir / "out.m4a").string();
    const auto pcm = audiofixtures::tone(48000, 48000, 2, 1000);
    {
        ZQAudioFileEncoder e(path, ZQAudioFileEncoder::kM4a, 48000, 2, 128000);
        ASSERT_TRUE(e.prepare());
        for (size_t at = 0; at < pcm.size(); at += 960) ASSERT_EQ(e.write(pcm.data() + at, 960 * 2), 960u * 2);
    }
    uint32_t rate = 0, channels = 0, ms = 0;
    const auto back = decodeAll(path, rate, channels, ms);
    EXPECT_EQ(rate, 48000u);
    EXPECT_EQ(channels, 2u);
    EXPECT_NEAR(double(ms), 1000.0, 60.0);
    ASSERT_GT(back.size(), pcm.size() / 2);
    const double in = rms(pcm, 0, pcm.size()), out = rms(back, back.size() / 4, back.size() * 3 / 4);
    EXPECT_NEAR(20 * std::log10(out / in), 0.0, 1.5);
}

// A file of more than two channels is written as any other: the WAV header
// and the M4A stream carry the count.
TEST(ZQAudioFileEncoder, FilesOfMoreThanTwoChannelsArePrepared) {
    orvane::testing::TempDir dir("tools");
    struct Case {
        int type;
        int channels;
        const char* name;
    };
    for (const Case c :
         {Case{ZQAudioFileEncoder::kWav, 4, "four.wav"}, Case{ZQAudioFileEncoder::kWav, 12, "twelve.wav"},
          Case{ZQAudioFileEncoder::kM4a, 6, "six.m4a"}}) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir / c.name).string();
        const auto pcm = audiofixtures::tone(4800, 48000, c.channels, 440);
        {
            ZQAudioFileEncoder e(path, c.type, 48000, c.channels, 0);
            ASSERT_TRUE(e.prepare());
            EXPECT_EQ(e.write(pcm.data(), uint32_t(pcm.size() * 2)), uint32_t(pcm.size() * 2));
        }
        uint32_t rate = 0, channels = 0, ms = 0;
        decodeAll(path, rate, channels, ms);
        EXPECT_EQ(rate, 48000u);
        EXPECT_EQ(channels, uint32_t(c.channels));
    }
}

TEST(ZQAudioFileEncoder, UnknownTypeOrFolderIsRefused) {
    orvane::testing::TempDir dir("tools");
    ZQAudioFileEncoder other((dir / "x.bin").string(), 2, 44100, 1, 0);
    EXPECT_FALSE(other.prepare());
    EXPECT_EQ(other.write("ab", 2), 0u);
    ZQAudioFileEncoder folder(dir.path().string(), ZQAudioFileEncoder::kWav, 44100, 1, 0);
    EXPECT_FALSE(folder.prepare());
    // AAC has no layout of nine channels.
    ZQAudioFileEncoder nine((dir / "nine.m4a").string(), ZQAudioFileEncoder::kM4a, 48000, 9, 0);
    EXPECT_FALSE(nine.prepare());
    EXPECT_EQ(nine.write("ab", 2), 0u);
}

TEST(AudioUtil, RefusesBadInputAndConvertsSpeech) {
    EXPECT_FALSE(AudioUtil::TransPcm2Aac(nullptr, 8000, 1));
    std::vector<uint8_t> empty;
    EXPECT_FALSE(AudioUtil::TransPcm2Aac(&empty, 8000, 1));
    const auto pcm = audiofixtures::tone(16000, 16000, 1, 300);
    std::vector<uint8_t> bytes(reinterpret_cast<const uint8_t*>(pcm.data()),
                               reinterpret_cast<const uint8_t*>(pcm.data() + pcm.size()));
    EXPECT_FALSE(AudioUtil::TransPcm2Aac(&bytes, 48001, 1));
    EXPECT_FALSE(AudioUtil::TransPcm2Aac(&bytes, 16000, 3));
    const auto aac = AudioUtil::TransPcm2Aac(&bytes, 16000, 1);
    ASSERT_TRUE(aac);
    ASSERT_GT(aac->size(), 7u);
    EXPECT_EQ((*aac)[0], 0xFF) << "ADTS sync word";
}

TEST(AudioFilePlayer, CompressorListLeavesTheKneeHard) {
    const auto p = AudioFilePlayer::CompressorParamFrom({-20, 1, 3, 100, 10});
    ASSERT_TRUE(p);
    const std::vector<int32_t> expected{-20, 1, 3, 0, 100, 10};
    EXPECT_EQ((std::vector<int32_t>{p->threshold, p->makeupGain, p->ratio, p->knee, p->release, p->attack}), expected);
    EXPECT_FALSE(AudioFilePlayer::CompressorParamFrom({-20, 1, 3}));
}

struct MixerDelegate : AudioFileMixerDelegate {
    std::atomic<int> finished{0}, progress{0};
    std::atomic<uint32_t> encodedMs{0};
    // While closed, the first progress report holds the encoding thread.
    std::mutex m;
    std::condition_variable cv;
    bool open = true;
    void close() {
        std::lock_guard<std::mutex> g(m);
        open = false;
    }
    void release() {
        {
            std::lock_guard<std::mutex> g(m);
            open = true;
        }
        cv.notify_all();
    }
    void fileMixerProgress(uint32_t position, uint32_t) override {
        ++progress;
        encodedMs = position;
        std::unique_lock<std::mutex> g(m);
        cv.wait(g, [&] { return open; });
    }
    void finishMixer() override { ++finished; }
};

TEST(AudioToolsMixer, PlaysWhatExistsAndRefusesASecondMixWhileOneRuns) {
    orvane::testing::TempDir dir("tools");
    engineLog().clear();
    AudioFileMixer mixer((dir / "mix.aac").string());
    mixer.setVoiceFilePath((dir / "none.wav").string());
    mixer.setAccompanyFilePath((dir / "none2.wav").string());
    EXPECT_TRUE(mixer.startPlay()) << "missing files are skipped";
    EXPECT_FALSE(mixer.startMixVoice()) << "no voice file to open";

    const std::string voice = (dir / "voice.wav").string(), backing = (dir / "backing.wav").string();
    // Twenty seconds: twice what the mixer may hold ahead of its encoder.
    audiofixtures::writeWav(voice, audiofixtures::tone(44100 * 20, 44100, 1, 440), 44100, 1);
    audiofixtures::writeWav(backing, audiofixtures::tone(44100 * 20, 44100, 2, 220), 44100, 2);
    mixer.setVoiceFilePath(voice);
    mixer.setAccompanyFilePath(backing);
    mixer.SetVoiceVolume(100);
    mixer.SetAccompanyVolume(50);
    MixerDelegate d;
    mixer.setDelegate(&d);
    // The encoder stops at its first progress report until the checks below
    // are done: the mixer runs at most ten seconds ahead of it, so the mix
    // cannot be over, however the threads are scheduled.
    d.close();
    struct Release {
        MixerDelegate& d;
        ~Release() { d.release(); }
    } release{d};
    ASSERT_TRUE(mixer.startMixVoice());
    EXPECT_TRUE(mixer.IsMixing());
    EXPECT_FALSE(mixer.startMixVoice());
    EXPECT_EQ(engineLog().count("<error> mix file processing"), 1);
    EXPECT_EQ(d.finished.load(), 0);
    d.release();
    // The mix finishes first; encoding then catches up to the twenty seconds.
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return d.finished.load() == 1; }, std::chrono::seconds(60)));
    EXPECT_FALSE(mixer.IsMixing());
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return d.encodedMs.load() >= 19000; }, std::chrono::seconds(60)))
        << "encoded " << d.encodedMs.load() << " ms";
    mixer.StopMix();
    EXPECT_GT(std::filesystem::file_size(dir / "mix.aac"), 20u * 4000) << "at least 32 kbit/s of AAC";
    EXPECT_TRUE(mixer.startMixVoice()) << "a new mix once the last one finished";
    mixer.StopMix();
}

// Descriptors this process holds open.
size_t openDescriptors() {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)e;
        ++n;
    }
    return n;
}

// Each mix opens its two files through points of its own; the tool closes
// the last mix's points when it starts the next, so mixing again and again
// holds no more files open than one mix does.
TEST(AudioToolsMixer, MixingAgainClosesTheFilesOfTheLastMix) {
    orvane::testing::TempDir dir("tools");
    const std::string voice = (dir / "voice.wav").string(), backing = (dir / "backing.wav").string();
    audiofixtures::writeWav(voice, audiofixtures::tone(44100 / 4, 44100, 1, 440), 44100, 1);
    audiofixtures::writeWav(backing, audiofixtures::tone(44100 / 4, 44100, 2, 220), 44100, 2);
    AudioFileMixer mixer((dir / "mix.aac").string());
    mixer.setVoiceFilePath(voice);
    mixer.setAccompanyFilePath(backing);
    MixerDelegate d;
    mixer.setDelegate(&d);
    std::vector<size_t> held;
    for (int mix = 1; mix <= 3; ++mix) {
        ASSERT_TRUE(mixer.startMixVoice()) << mix;
        ASSERT_TRUE(orvane::testing::waitUntil([&] { return d.finished.load() == mix; }, std::chrono::seconds(20)))
            << mix;
        held.push_back(openDescriptors());
    }
    mixer.StopMix();
    EXPECT_EQ(held[2], held[1]) << "descriptors after the second and the third mix";
}

// A mix so short that it is over before the mixer's start has returned:
// its finish must leave the tool free for the next mix, not counted as one
// still running.
TEST(AudioToolsMixer, AMixThatEndsBeforeItsStartReturnsLeavesTheToolFree) {
    orvane::testing::TempDir dir("tools");
    const std::string voice = (dir / "voice.wav").string();
    audiofixtures::writeWav(voice, audiofixtures::tone(44100 / 200, 44100, 1, 440), 44100, 1);  // 5 ms
    AudioFileMixer mixer((dir / "mix.aac").string());
    mixer.setVoiceFilePath(voice);
    mixer.setAccompanyFilePath((dir / "none.wav").string());
    MixerDelegate d;
    mixer.setDelegate(&d);
    // The start's last line waits until the mixing thread has finished.
    engineLog().holdAt("Start points_size", [&] { return d.finished.load() > 0; });
    struct Unhold {
        ~Unhold() { engineLog().holdAt("", nullptr); }
    } unhold;
    ASSERT_TRUE(mixer.startMixVoice());
    ASSERT_EQ(d.finished.load(), 1) << "the mix did not finish inside its start";
    EXPECT_FALSE(mixer.IsMixing());
    engineLog().clear();
    ASSERT_TRUE(mixer.startMixVoice()) << "a new mix once the last one finished";
    EXPECT_EQ(engineLog().count("<error> mix file processing"), 0);
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return d.finished.load() == 2; }, std::chrono::seconds(20)));
    mixer.StopMix();
}

// A tool that goes while its mix runs: the mixer's threads report progress
// and the finish until they are stopped, so the tool's callbacks and points
// stay until then. The destruction is held at its players until the mix has
// finished, and the finish still reaches the delegate.
TEST(AudioToolsMixer, AToolDestroyedDuringAMixOutlivesTheMixersThreads) {
    orvane::testing::TempDir dir("tools");
    const std::string voice = (dir / "voice.wav").string();
    audiofixtures::writeWav(voice, audiofixtures::tone(44100 * 20, 44100, 1, 440), 44100, 1);
    MixerDelegate d;
    {
        AudioFileMixer mixer((dir / "mix.aac").string());
        mixer.setVoiceFilePath(voice);
        mixer.setAccompanyFilePath((dir / "none.wav").string());
        mixer.setDelegate(&d);
        ASSERT_TRUE(mixer.startMixVoice());
        engineLog().holdAt("Delete AudioFilePlayerImpl", [&] { return d.finished.load() > 0; });
    }
    engineLog().holdAt("", nullptr);
    EXPECT_EQ(d.finished.load(), 1);
    EXPECT_GT(d.progress.load(), 0);
    EXPECT_GT(std::filesystem::file_size(dir / "mix.aac"), 0u);
}

TEST(AudioToolsRecorder, RecordsTheVoiceWithOrWithoutAnAccompaniment) {
    orvane::testing::TempDir dir("tools");
    engineLog().clear();
    {
        AudioRecordTool tool;
        tool.setVoiceFilePath((dir / "v1.wav").string());
        EXPECT_TRUE(tool.startRecord());
        EXPECT_TRUE(tool.HasRecorder());
        EXPECT_FALSE(tool.HasAccompanyPlayer()) << "no source path";
        tool.stopRecord();
        EXPECT_FALSE(tool.HasRecorder());
    }
    const std::string backing = (dir / "backing.wav").string();
    audiofixtures::writeWav(backing, audiofixtures::tone(44100, 44100, 2, 220), 44100, 2);
    AudioRecordTool tool(backing);
    tool.setVoiceFilePath((dir / "v2.wav").string());
    tool.setAcmpyWavPath((dir / "copy.wav").string());
    EXPECT_TRUE(tool.startRecord());
    EXPECT_TRUE(tool.HasAccompanyPlayer()) << "opened and fake-paused";
    tool.stopRecord();
    tool.stopAccompany();
    EXPECT_TRUE(std::filesystem::exists(dir / "copy.wav")) << "the accompaniment's copy";
    EXPECT_EQ(engineLog().count("open file: " + backing), 1);
}

}  // namespace
