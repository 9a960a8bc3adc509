#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/audio/audio_engine/base/testing/EngineLogCapture.h"
#include "media/audio/audio_engine/core/AudioCore.h"
#include "media/audio/audio_engine/core/AudioRender.h"
#include "media/audio/audiocodec/testing/AudioFixtures.h"
#include "media/audio/tools/file_player/AudioFilePlayerImpl.h"
#include "media/audio/tools/file_player/AudioFilePlayerMgr.h"
#include "testing/TempDir.h"
#include "testing/WaitUntil.h"
#include "testing/audio_file_server/AudioFileServer.h"

namespace {

using namespace std::chrono_literals;
using audiofixtures::AudioTrack;

// Records every notification in order.
struct Listener : IAudioFilePlayerNotify {
    std::mutex lock;
    std::vector<std::string> events;
    std::function<void()> onEnd;
    void add(const std::string& e) {
        std::lock_guard<std::mutex> g(lock);
        events.push_back(e);
    }
    void OnAudioPlayPlaying() override { add("playing"); }
    void OnAudioPlayPause() override { add("pause"); }
    void OnAudioPlayResume() override { add("resume"); }
    void OnAudioPlayStop() override { add("stop"); }
    void OnAudioPlaySeekComplete(uint32_t ms) override { add("seek " + std::to_string(ms)); }
    void OnAudioPlayError(int code) override { add("error " + std::to_string(code)); }
    void OnAudioPlayEnd() override {
        add("end");
        if (onEnd) onEnd();
    }
    void OnAudioPlayVolume(uint32_t, uint32_t, uint32_t) override { add("volume"); }
    int count(const std::string& e) {
        std::lock_guard<std::mutex> g(lock);
        return static_cast<int>(std::count(events.begin(), events.end(), e));
    }
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> g(lock);
        auto out = events;
        events.clear();
        return out;
    }
};

struct Player {
    AudioFilePlayerImpl* p = static_cast<AudioFilePlayerImpl*>(IAudioFilePlayer::Create());
    Listener listener;
    Player() { p->SetPlayerNotify(&listener); }
    ~Player() {
        if (p) p->Destroy();
    }
};

// One playout pass of the manager: 10 ms of 44.1 kHz stereo.
bool pass(std::vector<int16_t>& out) {
    out.assign(882, 0x5555);
    return AudioFilePlayerMgr::Instance()->OnRenderAudioData(out.data(), 1764, 4, 0);
}

// Passes until the player ends (bounded), collecting the audio.
std::vector<int16_t> playToEnd(Player& pl, int maxPasses = 3000) {
    std::vector<int16_t> all, block;
    for (int i = 0; i < maxPasses && pl.listener.count("end") == 0; ++i) {
        pass(block);
        if (pl.p->State() == AudioFilePlayerImpl::kStopped) break;
        all.insert(all.end(), block.begin(), block.end());
    }
    return all;
}

class PlayerFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new orvane::testing::TempDir("file-player");
        stereo_ = audiofixtures::tone(44100 * 2, 44100, 2, 440);
        audiofixtures::writeWav(path("tone.wav"), stereo_, 44100, 2);
        audiofixtures::writeWav(path("short.wav"), audiofixtures::tone(22050, 44100, 2, 440), 44100, 2);
        audiofixtures::writeWav(path("mono16k.wav"), audiofixtures::tone(16000, 16000, 1, 500), 16000, 1);
        audiofixtures::encodeFile(path("tone.mp3"), "mp3", AV_CODEC_ID_MP3, {AudioTrack{stereo_, 44100, 2}});
        audiofixtures::encodeFile(path("tone.aac"), "adts", AV_CODEC_ID_AAC, {AudioTrack{stereo_, 44100, 2}});
        audiofixtures::encodeFile(path("m48.m4a"), "ipod", AV_CODEC_ID_AAC,
                                  {AudioTrack{audiofixtures::tone(48000, 48000, 1, 660), 48000, 1}});
        audiofixtures::encodeFile(path("s32.m4a"), "ipod", AV_CODEC_ID_AAC,
                                  {AudioTrack{audiofixtures::tone(32000, 32000, 2, 700), 32000, 2}});
        audiofixtures::encodeFile(path("m22.m4a"), "ipod", AV_CODEC_ID_AAC,
                                  {AudioTrack{audiofixtures::tone(22050, 22050, 1, 550), 22050, 1}});
        audiofixtures::encodeFile(path("m22silent.m4a"), "ipod", AV_CODEC_ID_AAC,
                                  {AudioTrack{std::vector<int16_t>(22050, 0), 22050, 1}});
        audiofixtures::encodeFile(path("s96.m4a"), "ipod", AV_CODEC_ID_AAC,
                                  {AudioTrack{audiofixtures::tone(96000, 96000, 2, 1000), 96000, 2}});
        audiofixtures::encodeFile(path("m7350.m4a"), "ipod", AV_CODEC_ID_AAC,
                                  {AudioTrack{audiofixtures::tone(7350, 7350, 1, 300), 7350, 1}}, false, 32000);
        std::ofstream(path("video.mkv")) << "not audio";
    }
    static void TearDownTestSuite() { delete dir_; }
    static std::string path(const std::string& name) { return (*dir_ / name).string(); }
    void TearDown() override { AudioFilePlayerMgr::Destroy(); }
    static orvane::testing::TempDir* dir_;
    static std::vector<int16_t> stereo_;
};
orvane::testing::TempDir* PlayerFiles::dir_ = nullptr;
std::vector<int16_t> PlayerFiles::stereo_;

TEST_F(PlayerFiles, OpenResultsAndTheirReports) {
    Player pl;
    EXPECT_EQ(pl.p->Open(nullptr), -4);
    EXPECT_EQ(pl.p->Open(""), -4);
    EXPECT_EQ(pl.p->Open(path("missing.wav").c_str()), -4);
    EXPECT_EQ(pl.p->Open(path("video.mkv").c_str()), -3);
    EXPECT_EQ(pl.listener.take(), (std::vector<std::string>{"error -4", "error -4", "error -4", "error -3"}));
    // A rate whose 10 ms is no whole number of samples cannot be played.
    EXPECT_EQ(pl.p->Open(path("m7350.m4a").c_str()), -3);
    EXPECT_EQ(pl.p->Open(path("tone.wav").c_str()), 0);
    EXPECT_EQ(pl.p->State(), AudioFilePlayerImpl::kStopped);
    EXPECT_NEAR(static_cast<int>(pl.p->GetTotalPlayLengthMS()), 2000, 1);
    Player other;
    EXPECT_EQ(other.p->GetPlayerId(), pl.p->GetPlayerId() + 1);
}

// An M4A file whose AAC configuration names an explicit sampling rate: the
// mono file's AudioSpecificConfig is replaced by the five-byte form
// (frequency index 15 and 24 bits of rate), the descriptor lengths and the
// boxes around it following its change of length (the sample table sits
// after the media data, so no chunk offset moves).
std::vector<uint8_t> withExplicitRate(std::vector<uint8_t> m4a, uint32_t rate) {
    auto find = [&](std::vector<uint8_t> what, size_t from) {
        const auto at = std::search(m4a.begin() + from, m4a.end(), what.begin(), what.end());
        if (at == m4a.end()) throw std::runtime_error("not an M4A file of the expected layout");
        return static_cast<size_t>(at - m4a.begin());
    };
    auto name = [](const char* n) { return std::vector<uint8_t>(n, n + 4); };
    const size_t esds = find(name("esds"), 0);
    if (find(name("mdat"), 0) > find(name("moov"), 0)) throw std::runtime_error("moov before mdat");
    const size_t ascLen = find({0x05, 0x80, 0x80, 0x80}, esds) + 4;
    const int delta = 5 - m4a[ascLen];
    for (const char* box : {"moov", "trak", "mdia", "minf", "stbl", "stsd", "mp4a", "esds"}) {
        const auto n = name(box);
        const size_t at =
            static_cast<size_t>(std::find_end(m4a.begin(), m4a.begin() + esds + 4, n.begin(), n.end()) - m4a.begin()) -
            4;
        const uint32_t size =
            (uint32_t(m4a[at]) << 24 | uint32_t(m4a[at + 1]) << 16 | uint32_t(m4a[at + 2]) << 8 | m4a[at + 3]) +
            uint32_t(delta);
        for (int b = 0; b < 4; ++b) m4a[at + size_t(b)] = uint8_t(size >> (24 - 8 * b));
    }
    m4a[find({0x03, 0x80, 0x80, 0x80}, esds) + 4] += uint8_t(delta);
    m4a[find({0x04, 0x80, 0x80, 0x80}, esds) + 4] += uint8_t(delta);
    // Object type 2 (AAC-LC), index 15, the rate, one channel, three zero flags.
    const uint64_t bits = uint64_t(2) << 35 | uint64_t(15) << 31 | uint64_t(rate) << 7 | uint64_t(1) << 3;
    std::vector<uint8_t> config(5);
    for (int b = 0; b < 5; ++b) config[size_t(b)] = uint8_t(bits >> (32 - 8 * b));
    m4a.erase(m4a.begin() + ascLen + 1, m4a.begin() + ascLen + 1 + m4a[ascLen]);
    m4a[ascLen] = 5;
    m4a.insert(m4a.begin() + ascLen + 1, config.begin(), config.end());
    return m4a;
}

// Files above 192 kHz, where one 10 ms block would not fit the decode
// buffer: a decoder that converts hands the file over at 44.1 kHz and it
// plays; the M4A decoder, which delivers a track's own rate, cannot set up
// its AAC decoder for it, so it has no configured track and reports no
// channels, and Open refuses that (-3).
TEST_F(PlayerFiles, RatesAbove192kHzAreConvertedOrRefusedAtOpen) {
    audiofixtures::encodeFile(path("m48mono.m4a"), "ipod", AV_CODEC_ID_AAC,
                              {AudioTrack{audiofixtures::tone(4800, 48000, 1, 1000), 48000, 1}});
    const auto m48 = audiofixtures::readFile(path("m48mono.m4a"));
    audiofixtures::writeFile(path("m384.m4a"), withExplicitRate(m48, 384000));
    audiofixtures::writeFile(path("m48explicit.m4a"), withExplicitRate(m48, 48000));  // the same file, playable
    audiofixtures::writeWav(path("w384.wav"), audiofixtures::tone(384000 / 2, 384000, 2, 1000), 384000, 2);
    {
        Player pl;
        EXPECT_EQ(pl.p->Open(path("m384.m4a").c_str()), -3);
        EXPECT_EQ(pl.listener.take(), std::vector<std::string>{"error -3"});
        EXPECT_EQ(pl.p->State(), AudioFilePlayerImpl::kStopped);
        EXPECT_EQ(pl.p->Open(path("m48explicit.m4a").c_str()), 0);
    }
    Player pl;
    ASSERT_EQ(pl.p->Open(path("w384.wav").c_str()), 0);
    EXPECT_NEAR(static_cast<int>(pl.p->GetTotalPlayLengthMS()), 500, 1);
    pl.p->Play();
    const auto played = playToEnd(pl);
    EXPECT_EQ(pl.listener.count("end"), 1);
    ASSERT_GE(played.size(), 882u * 40);
    EXPECT_NEAR(audiofixtures::dominantHz(played.data() + 882 * 10, 441 * 20, 2, 44100), 1000, 10);
}

// The M4A decoder delivers a track's own rate and channels. A file rewritten
// between Open and the Play that reopens it (here 48 kHz mono, then 32 kHz
// stereo) no longer fits the blocks Open sized: played on, its stereo
// samples would pass as mono ones at 48 kHz, slowed and garbled. Play
// refuses it (-3) and stays stopped; opening it again plays it as it is.
TEST_F(PlayerFiles, AFileWhoseFormatChangedSinceOpenIsRefusedByPlayUntilOpenedAgain) {
    const std::string changing = path("changing.m4a");
    audiofixtures::writeFile(changing, audiofixtures::readFile(path("m48.m4a")));
    Player pl;
    ASSERT_EQ(pl.p->Open(changing.c_str()), 0);
    pl.p->Stop();  // the decoder goes; Play opens the path again
    audiofixtures::writeFile(changing, audiofixtures::readFile(path("s32.m4a")));
    pl.listener.take();
    pl.p->Play();
    EXPECT_EQ(pl.listener.take(), std::vector<std::string>{"error -3"});
    EXPECT_EQ(pl.p->State(), AudioFilePlayerImpl::kStopped);
    std::vector<int16_t> block;
    EXPECT_FALSE(pass(block)) << "the refused file is not played";
    ASSERT_EQ(pl.p->Open(changing.c_str()), 0);
    pl.p->Play();
    const auto played = playToEnd(pl);
    ASSERT_GE(played.size(), 882u * 60);
    EXPECT_NEAR(audiofixtures::dominantHz(played.data() + 882 * 20, 441 * 40, 2, 44100), 700, 12);
}

// A file opened after another starts with its own audio: what the last one
// left converted in the player's queues (here the second half of a 20 ms
// block of the 22.05 kHz path) is not handed out first.
TEST_F(PlayerFiles, ANewFileStartsWithItsOwnAudioNotWhatTheLastOneLeftQueued) {
    Player pl;
    ASSERT_EQ(pl.p->Open(path("m22.m4a").c_str()), 0);
    pl.p->Play();
    std::vector<int16_t> block;
    int peak = 0;
    for (int i = 0; i < 21; ++i) {  // an odd count: half a converted block stays queued
        ASSERT_TRUE(pass(block)) << i;
        for (int16_t v : block) peak = std::max(peak, std::abs(int{v}));
    }
    ASSERT_GT(peak, 3000);  // the tone is playing
    ASSERT_EQ(pl.p->Open(path("m22silent.m4a").c_str()), 0);
    pl.p->Play();
    ASSERT_TRUE(pass(block));
    int last = -1;
    for (size_t i = 0; i < block.size(); ++i)
        if (std::abs(int{block[i]}) >= 100) last = int(i);
    // Only the converter's own history (kept across files, as it is across
    // seeks) reaches into the new file's first frame, a few milliseconds of
    // it; the queued 10 ms of the old file would fill the whole frame.
    EXPECT_LT(last, 441) << "last loud sample at " << last;
}

TEST_F(PlayerFiles, PlaysTheFileFrameByFrameThroughTheManager) {
    Player pl;
    ASSERT_EQ(pl.p->Open(path("tone.wav").c_str()), 0);
    std::vector<int16_t> block;
    EXPECT_FALSE(pass(block));  // nobody registered yet
    pl.p->Play();
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(pass(block));
        ASSERT_TRUE(std::equal(block.begin(), block.end(), stereo_.begin() + i * 882)) << "frame " << i;
    }
    EXPECT_EQ(pl.p->GetCurrentPlayTimeMS(), 100u);
    pl.p->SetPlayerLocalVolume(50);
    EXPECT_EQ(pl.p->GetPlayerLocalVolume(), 50u);
    ASSERT_TRUE(pass(block));
    EXPECT_NEAR(block[2 * 100], stereo_[10 * 882 + 2 * 100] / 2, 1);
    pl.p->Pause();
    ASSERT_TRUE(pass(block));  // registered but silent
    EXPECT_EQ(block, std::vector<int16_t>(882, 0));
    EXPECT_EQ(pl.p->GetCurrentPlayTimeMS(), 110u);
    pl.p->Play();  // from paused: resumes
    EXPECT_EQ(pl.p->State(), AudioFilePlayerImpl::kResumed);
    auto events = pl.listener.take();
    EXPECT_EQ(std::vector<std::string>(events.end() - 3, events.end()),
              (std::vector<std::string>{"pause", "resume", "playing"}));
}

// Pausing the file pauses the engine's recording of the call with it and
// resuming resumes it; a fake pause leaves the recording running.
TEST_F(PlayerFiles, PauseAndResumeHoldTheEnginesRecordingWithTheFile) {
    auto& log = audiotest::EngineLogCapture::instance();
    CAudioCore* core = CAudioCore::Instance();
    ASSERT_TRUE(core->StartAudioSaver(path("call.aac").c_str(), kAudioSaverCapture, kAudioSaverOverwrite));
    log.clear();
    Player pl;
    ASSERT_EQ(pl.p->Open(path("tone.wav").c_str()), 0);
    pl.p->Play();
    pl.p->Pause();
    EXPECT_EQ(log.count("::PauseSaver: 1"), 1);
    pl.p->Resume();
    EXPECT_EQ(log.count("::PauseSaver: 0"), 1);
    pl.p->FakePause();
    EXPECT_EQ(log.count("::PauseSaver:"), 2);
    pl.p->Pause();  // from the fake pause
    EXPECT_EQ(log.count("::PauseSaver: 1"), 2);
    core->StopAudioSaver();
}

TEST_F(PlayerFiles, EndOfFileStopsOnceAndPlayEndsAgainUntilSeekOrStop) {
    Player pl;
    ASSERT_EQ(pl.p->Open(path("short.wav").c_str()), 0);
    pl.p->Play();
    auto pcm = playToEnd(pl);
    EXPECT_EQ(pl.listener.count("end"), 1);
    EXPECT_EQ(pcm.size(), 22050u * 2);
    EXPECT_EQ(pl.p->State(), AudioFilePlayerImpl::kStopped);
    std::vector<int16_t> block;
    EXPECT_TRUE(pass(block));  // still registered, nothing produced
    EXPECT_EQ(block, std::vector<int16_t>(882, 0));
    pl.p->Play();
    pass(block);
    EXPECT_EQ(pl.listener.count("end"), 2);
    pl.p->Stop();
    pl.listener.take();
    pl.p->Play();  // reopens from the start
    EXPECT_EQ(pl.listener.take(), (std::vector<std::string>{"error 0", "playing"}));
    pass(block);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), stereo_.begin()));
}

TEST_F(PlayerFiles, FakePauseAtEndRewindsAndPlaysSilence) {
    Player pl;
    ASSERT_EQ(pl.p->Open(path("short.wav").c_str()), 0);
    pl.p->EnableFakePause(true);
    pl.p->Play();
    playToEnd(pl);
    auto events = pl.listener.take();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(events.end() - 2, events.end()), (std::vector<std::string>{"end", "seek 0"}));
    EXPECT_EQ(pl.p->State(), AudioFilePlayerImpl::kFakePaused);
    std::vector<int16_t> block;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(pass(block));
        EXPECT_EQ(block, std::vector<int16_t>(882, 0));
    }
    EXPECT_EQ(pl.p->GetCurrentPlayTimeMS(), 0u);
    pl.p->Resume();
    pass(block);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), stereo_.begin()));
}

// The end of the file is reported from within the pass that finds it, while
// the player still plays and before the pass goes on to the next player: the
// state changes (stopped, or fake-paused and rewound) come after the report.
TEST_F(PlayerFiles, TheEndIsReportedBeforeTheStateChanges) {
    const struct {
        bool fakePause;
        int after;
    } cases[] = {{false, AudioFilePlayerImpl::kStopped}, {true, AudioFilePlayerImpl::kFakePaused}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fakePause);
        Player ending, other;
        ASSERT_EQ(ending.p->Open(path("short.wav").c_str()), 0);
        ASSERT_EQ(other.p->Open(path("tone.wav").c_str()), 0);
        ending.p->EnableFakePause(c.fakePause);
        int stateAtEnd = -1;
        uint32_t otherTimeAtEnd = 0;
        ending.listener.onEnd = [&] {
            stateAtEnd = ending.p->State();
            otherTimeAtEnd = other.p->GetCurrentPlayTimeMS();
        };
        ending.p->Play();
        other.p->Play();
        std::vector<int16_t> block;
        int passes = 0;
        while (ending.listener.count("end") == 0 && passes < 300) {
            pass(block);
            ++passes;
        }
        ASSERT_EQ(ending.listener.count("end"), 1);
        EXPECT_EQ(stateAtEnd, AudioFilePlayerImpl::kPlaying);
        EXPECT_EQ(ending.p->State(), c.after);
        // The other player has not been given this pass's frame yet when the
        // ending one is walked first, and has when it is walked second: either
        // way the report comes within the pass, not after it.
        const bool endingFirst = std::less<AudioFilePlayerImpl*>()(ending.p, other.p);
        EXPECT_EQ(otherTimeAtEnd, uint32_t(10 * (endingFirst ? passes - 1 : passes)));
    }
}

TEST_F(PlayerFiles, SeekMovesTheFileAndTheClock) {
    Player pl;
    ASSERT_EQ(pl.p->Open(path("tone.wav").c_str()), 0);
    pl.p->Play();
    EXPECT_EQ(pl.p->Seek(1000), 1000u);
    EXPECT_EQ(pl.p->GetCurrentPlayTimeMS(), 1000u);
    std::vector<int16_t> block;
    pass(block);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), stereo_.begin() + 44100 * 2));
    pl.p->Stop();
    pl.listener.take();
    EXPECT_EQ(pl.p->Seek(500), 0u);
    EXPECT_EQ(pl.p->GetCurrentPlayTimeMS(), 0u);
    EXPECT_EQ(pl.listener.take(), (std::vector<std::string>{"seek 0"}));
}

TEST_F(PlayerFiles, LoopPlaysAgainAndTheClockWraps) {
    Player pl;
    ASSERT_EQ(pl.p->Open(path("short.wav").c_str()), 0);
    pl.p->EnableLoopPlay(true, 3);
    pl.p->Play();
    auto pcm = playToEnd(pl);
    EXPECT_EQ(pl.listener.count("end"), 1);
    EXPECT_NEAR(pcm.size() / 2.0 / 44100, 1.5, 0.011);
    EXPECT_LE(pl.p->GetCurrentPlayTimeMS(), 500u);
}

struct FormatRow {
    const char* name;
    int hz;
    bool equalizer;
};

class PlayerFormats : public PlayerFiles, public ::testing::WithParamInterface<FormatRow> {};

TEST_P(PlayerFormats, EveryFormatReachesThePlayoutAt44100Stereo) {
    const FormatRow& row = GetParam();
    Player pl;
    ASSERT_EQ(pl.p->Open(path(row.name).c_str()), 0);
    EXPECT_EQ(pl.p->HasEqualizer(), row.equalizer);
    pl.p->Play();
    auto pcm = playToEnd(pl);
    EXPECT_EQ(pl.listener.count("end"), 1);
    ASSERT_GT(pcm.size(), 44100u);
    EXPECT_NEAR(audiofixtures::dominantHz(pcm.data() + pcm.size() / 2 - (pcm.size() / 2) % 2, 2048, 2, 44100), row.hz,
                12)
        << row.name;
}

INSTANTIATE_TEST_SUITE_P(Files, PlayerFormats,
                         ::testing::Values(FormatRow{"tone.mp3", 440, true}, FormatRow{"tone.aac", 440, true},
                                           FormatRow{"m48.m4a", 660, true}, FormatRow{"mono16k.wav", 500, true},
                                           FormatRow{"s32.m4a", 700, false}, FormatRow{"m22.m4a", 550, true},
                                           FormatRow{"s96.m4a", 1000, false}),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             for (char& c : n)
                                 if (c == '.') c = '_';
                             return n;
                         });

TEST_F(PlayerFiles, SaverWritesTheDecodedFileAsWav) {
    Player pl;
    const std::string out = path("saved.wav");
    EXPECT_FALSE(pl.p->StartSaver(out.c_str()));  // nothing opened
    ASSERT_EQ(pl.p->Open(path("tone.wav").c_str()), 0);
    pl.p->Play();
    auto& log = audiotest::EngineLogCapture::instance();
    log.clear();
    EXPECT_FALSE(pl.p->StartSaver(nullptr));  // no file to open
    EXPECT_EQ(log.count("start saver failed, file open failed."), 1);
    ASSERT_TRUE(pl.p->StartSaver(out.c_str()));
    EXPECT_TRUE(pl.p->StartSaver(path("other.wav").c_str()));
    std::vector<int16_t> block;
    for (int i = 0; i < 100; ++i) pass(block);
    EXPECT_FALSE(pl.p->SeekSaver(5000));
    ASSERT_TRUE(pl.p->StopSaver());
    auto bytes = audiofixtures::readFile(out);
    ASSERT_EQ(bytes.size(), 44u + 176400);
    uint32_t dataSize = 0;
    std::memcpy(&dataSize, bytes.data() + 40, 4);
    EXPECT_EQ(dataSize, 176400u);
    EXPECT_EQ(std::memcmp(bytes.data() + 44, stereo_.data(), 176400), 0);
    // Repositioned to 3 ms (528 bytes, whole frames) and stopped: cut there.
    ASSERT_TRUE(pl.p->StartSaver(out.c_str()));
    for (int i = 0; i < 5; ++i) pass(block);
    ASSERT_TRUE(pl.p->SeekSaver(3));
    ASSERT_TRUE(pl.p->StopSaver());
    EXPECT_EQ(audiofixtures::readFile(out).size(), 44u + 528);
}

// A saver repositioned before any of its audio reached the file (less than
// one hand-over fed) still ends as long as its header says: the header and
// the kept 528 data bytes, the part never written reading as silence.
TEST_F(PlayerFiles, ASaverRepositionedBeforeItsFirstWriteEndsAsLongAsItsHeaderSays) {
    Player pl;
    ASSERT_EQ(pl.p->Open(path("tone.wav").c_str()), 0);
    pl.p->Play();
    std::vector<int16_t> block;
    const std::string out = path("early.wav");
    ASSERT_TRUE(pl.p->StartSaver(out.c_str()));
    for (int i = 0; i < 2; ++i) pass(block);  // 3528 bytes, below the 8000 of a hand-over
    ASSERT_TRUE(pl.p->SeekSaver(3));
    ASSERT_TRUE(pl.p->StopSaver());
    auto bytes = audiofixtures::readFile(out);
    ASSERT_EQ(bytes.size(), 44u + 528);
    uint32_t dataSize = 0;
    std::memcpy(&dataSize, bytes.data() + 40, 4);
    EXPECT_EQ(dataSize, 528u);
    EXPECT_TRUE(std::all_of(bytes.begin() + 44, bytes.end(), [](uint8_t b) { return b == 0; }));
}

// The writer has taken a hand-over and not yet written it when the saver is
// repositioned: that audio belongs before the new place and is not written
// there. The file holds the untouched 528 bytes up to the new place (never
// written, silence) and then only what was fed after the repositioning.
TEST_F(PlayerFiles, AudioTheWriterTookBeforeARepositioningIsNotWrittenAtTheNewPlace) {
    std::mutex lock;
    std::condition_variable changed;
    size_t taken = 0;
    bool go = false;
    auto holdTheFirstBatch = [&](size_t bytes) {
        std::unique_lock<std::mutex> l(lock);
        if (taken) return;
        taken = bytes;
        changed.notify_all();
        changed.wait_for(l, 30s, [&] { return go; });  // bounded: a failed test still ends
    };
    Player pl;
    ASSERT_EQ(pl.p->Open(path("tone.wav").c_str()), 0);
    pl.p->Play();
    const std::string out = path("taken.wav");
    ASSERT_TRUE(pl.p->StartSaver(out.c_str(), holdTheFirstBatch));
    std::vector<int16_t> block;
    for (int i = 0; i < 5; ++i) pass(block);  // 8820 bytes: one hand-over
    ASSERT_TRUE(orvane::testing::waitUntil([&] {
        std::lock_guard<std::mutex> l(lock);
        return taken != 0;
    }));
    EXPECT_EQ(taken, 8820u);
    const bool sought = pl.p->SeekSaver(3);
    {
        std::lock_guard<std::mutex> l(lock);
        go = true;
        changed.notify_all();
    }
    ASSERT_TRUE(sought);
    for (int i = 0; i < 5; ++i) pass(block);  // the file's next 8820 bytes
    ASSERT_TRUE(pl.p->StopSaver());
    auto bytes = audiofixtures::readFile(out);
    ASSERT_EQ(bytes.size(), 44u + 528 + 8820);
    uint32_t dataSize = 0;
    std::memcpy(&dataSize, bytes.data() + 40, 4);
    EXPECT_EQ(dataSize, 528u + 8820);
    EXPECT_TRUE(std::all_of(bytes.begin() + 44, bytes.begin() + 44 + 528, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(std::memcmp(bytes.data() + 44 + 528, reinterpret_cast<const uint8_t*>(stereo_.data()) + 8820, 8820), 0);
}

TEST_F(PlayerFiles, SpectrumOnlyWhilePlayingNotAfterPauseOrResume) {
    Player pl;
    ASSERT_EQ(pl.p->Open(path("tone.wav").c_str()), 0);
    pl.p->EnableSpectrum(true);
    pl.p->Play();
    std::vector<float> out(1000);
    EXPECT_EQ(pl.p->GetCurrentSpectrum(out.data(), 1000), 0);  // nothing computed yet
    std::vector<int16_t> block;
    for (int i = 0; i < 3; ++i) pass(block);
    EXPECT_EQ(pl.p->GetCurrentSpectrum(out.data(), 1000), 256);
    EXPECT_EQ(pl.p->GetCurrentSpectrum(out.data(), 10), 10);
    pl.p->Pause();
    EXPECT_EQ(pl.p->GetCurrentSpectrum(out.data(), 1000), 0);
    // Blocks flow again after the resume, but the resumed state is not the
    // playing one and gets no spectrum.
    pl.p->Resume();
    for (int i = 0; i < 3; ++i) pass(block);
    EXPECT_EQ(pl.p->GetCurrentSpectrum(out.data(), 1000), 0);
}

// A listener may start another player from the end of its own file: the
// pass walks the player set itself in address order, so the new player,
// coming after the one that ended, gives its first frame in that same pass.
TEST_F(PlayerFiles, APlayerStartedFromAnEndNotificationJoinsThatPassWhenItComesLater) {
    Player x, y;
    const bool xFirst = std::less<AudioFilePlayerImpl*>()(x.p, y.p);
    Player& ending = xFirst ? x : y;
    Player& next = xFirst ? y : x;
    ASSERT_EQ(ending.p->Open(path("short.wav").c_str()), 0);
    ASSERT_EQ(next.p->Open(path("tone.wav").c_str()), 0);
    ending.listener.onEnd = [&] { next.p->Play(); };
    ending.p->Play();
    std::vector<int16_t> block;
    for (int i = 0; i < 100 && ending.listener.count("end") == 0; ++i) pass(block);
    ASSERT_EQ(ending.listener.count("end"), 1);
    EXPECT_EQ(next.p->State(), AudioFilePlayerImpl::kPlaying);
    EXPECT_EQ(next.p->GetCurrentPlayTimeMS(), 10u) << "the started player was left out of the pass";
    EXPECT_EQ(AudioFilePlayerMgr::Instance()->Size(), 2u);
    next.p->Stop();
    ending.p->Stop();
}

namespace {
// The device's 10 ms pull reaches the playing tone (440 Hz) through the
// players' manager's render on the live core.
void expectToneOnTheDevice() {
    std::vector<int16_t> device(882);
    ASSERT_TRUE(CAudioCore::Instance()->GetAudioRenderMgr()->GetAudio(device.data(), 441, 2, 2, 44100, 0));
    EXPECT_NEAR(audiofixtures::dominantHz(device.data(), 441, 2, 44100, 300, 600, 10), 440, 30);
}
}  // namespace

TEST_F(PlayerFiles, TheLastPlayerTakesTheManagerWithIt) {
    {
        Player pl;
        ASSERT_EQ(pl.p->Open(path("tone.wav").c_str()), 0);
        pl.p->Play();
        EXPECT_FALSE(AudioFilePlayerMgr::IsNULL());
        EXPECT_EQ(AudioFilePlayerMgr::Instance()->Size(), 1u);
        // The device's pull reaches the player through the manager's endpoint.
        expectToneOnTheDevice();
    }
    EXPECT_TRUE(AudioFilePlayerMgr::IsNULL());
    EXPECT_TRUE(CAudioCore::Instance()->GetAudioRenderMgr()->IsEmpty());
    AudioFilePlayerMgr::SetDelayCompensate(200);
    EXPECT_EQ(AudioFilePlayerMgr::DelayCompensate(), 200);
    AudioFilePlayerMgr::SetDelayCompensate(0);
}

// Players started on one thread while another ends the engine: a player
// whose start brings up the players' manager while the audio core is going
// must not leave that manager holding a render of the core that went, whose
// render list the manager would reach when it goes itself (a crash at a
// meeting's end, one run in about thirty on a loaded machine).
TEST_F(PlayerFiles, PlayersStartedWhileTheCoreGoesLeaveNothingOfIt) {
    ASSERT_EQ(CAudioCore::RefCount(), 0) << "the suite holds no engine reference";
    for (int round = 0; round < 250; ++round) {
        CAudioCore::AddRef();
        std::atomic<bool> released{false};
        std::atomic<int> started{0};
        std::thread starter([&] {
            while (!released.load() || started.load() < 2) {
                Player pl;
                if (pl.p->Open(path("short.wav").c_str()) == 0) pl.p->Play();
                ++started;
            }
        });
        while (started.load() == 0) std::this_thread::yield();
        CAudioCore::Release();
        released = true;
        starter.join();
        ASSERT_TRUE(AudioFilePlayerMgr::IsNULL()) << "round " << round;
    }
    // What the last players brought up belongs to a live core.
    EXPECT_TRUE(CAudioCore::Instance()->GetAudioRenderMgr()->IsEmpty());
}

// The last engine release lands after a player's start brought the core up
// and before it made the players' manager. The release holds the core's
// class lock while it waits for the manager's lock; the manager, made under
// its own lock, must not take the class lock to bring a core up again (two
// players started as a meeting ends would hang; the thread sanitizer sees
// the inversion even when the two run one after the other). The player
// still plays, through the core that lives after the release.
TEST_F(PlayerFiles, ACoreThatGoesBeforeTheManagerIsMadeKeepsOneLockOrder) {
    ASSERT_EQ(CAudioCore::RefCount(), 0) << "the suite holds no engine reference";
    ASSERT_TRUE(AudioFilePlayerMgr::IsNULL());
    CAudioCore::AddRef();
    static std::atomic<int> coreUps;
    coreUps = 0;
    struct ReleaseInTheWindow {
        ReleaseInTheWindow() {
            AudioFilePlayerMgr::SetCoreUpHookForTesting([] {
                if (coreUps.fetch_add(1) == 0) CAudioCore::Release();
            });
        }
        ~ReleaseInTheWindow() { AudioFilePlayerMgr::SetCoreUpHookForTesting(nullptr); }
    };
    {
        Player pl;
        ASSERT_EQ(pl.p->Open(path("tone.wav").c_str()), 0);
        {
            ReleaseInTheWindow window;
            pl.p->Play();
        }
        ASSERT_GE(coreUps.load(), 1);
        EXPECT_EQ(CAudioCore::RefCount(), 0) << "the release took the core down";
        EXPECT_EQ(AudioFilePlayerMgr::Instance()->Size(), 1u);
        expectToneOnTheDevice();
    }
    EXPECT_TRUE(AudioFilePlayerMgr::IsNULL());
    EXPECT_TRUE(CAudioCore::Instance()->GetAudioRenderMgr()->IsEmpty());
}

// The last player is destroyed on one thread just as another thread starts a
// player: the start reaches the players' manager after the destruction has
// found it empty and before it deletes it. The started player must play
// through a manager that lives (asked and deleted as two steps, the manager
// went with the new player registered in it, which then played nothing
// while it reported playing). The start waits at the manager's lock, after
// the core is up; it is given half a second to get in before the deletion,
// far more than it takes when nothing holds it back.
TEST_F(PlayerFiles, APlayerStartedAsTheLastOneGoesKeepsALiveManager) {
    static Player* next;
    static std::thread starter;
    static std::atomic<bool> atTheLock, started;
    Player last, nextPlayer;
    next = &nextPlayer;
    atTheLock = false;
    started = false;
    ASSERT_EQ(last.p->Open(path("tone.wav").c_str()), 0);
    ASSERT_EQ(next->p->Open(path("tone.wav").c_str()), 0);
    last.p->Play();
    last.p->Stop();
    ASSERT_FALSE(AudioFilePlayerMgr::IsNULL());
    ASSERT_EQ(AudioFilePlayerMgr::Instance()->Size(), 0u);
    struct StartWhenFoundEmpty {
        StartWhenFoundEmpty() {
            AudioFilePlayerMgr::SetEmptySeenHookForTesting([] {
                AudioFilePlayerMgr::SetEmptySeenHookForTesting(nullptr);
                AudioFilePlayerMgr::SetCoreUpHookForTesting([] { atTheLock = true; });
                starter = std::thread([] {
                    next->p->Play();
                    started = true;
                });
                if (!orvane::testing::waitUntil([] { return atTheLock.load(); }, 10s))
                    ADD_FAILURE() << "the start never reached the manager";
                orvane::testing::waitUntil([] { return started.load(); }, 500ms);
            });
        }
        ~StartWhenFoundEmpty() {
            AudioFilePlayerMgr::SetEmptySeenHookForTesting(nullptr);
            AudioFilePlayerMgr::SetCoreUpHookForTesting(nullptr);
        }
    };
    {
        StartWhenFoundEmpty window;
        last.p->Destroy();
        last.p = nullptr;
        ASSERT_TRUE(starter.joinable()) << "the destruction found no empty manager";
        starter.join();
    }
    EXPECT_EQ(next->listener.count("playing"), 1);
    EXPECT_EQ(next->p->State(), AudioFilePlayerImpl::kPlaying);
    ASSERT_FALSE(AudioFilePlayerMgr::IsNULL()) << "the started player has no manager";
    EXPECT_EQ(AudioFilePlayerMgr::Instance()->Size(), 1u);
    expectToneOnTheDevice();
}

// A player stopped once its file has ended in a pass the device pulls
// through the core's render list, and a last engine release that takes a
// manager with a player down: the two must not take the core's class lock
// and the players' locks in opposite orders (a meeting whose sound ends as
// the engine closes would hang). The thread sanitizer sees an inversion
// even when the two run one after the other.
TEST_F(PlayerFiles, AStopFromTheDevicePassAndTheLastReleaseKeepOneLockOrder) {
    ASSERT_EQ(CAudioCore::RefCount(), 0) << "the suite holds no engine reference";
    auto& log = audiotest::EngineLogCapture::instance();
    CAudioCore::AddRef();
    CAudioCore* core = CAudioCore::Instance();
    core->SetAudioSourceType(kAudioSourceMix);
    Player ending, playing;
    ASSERT_EQ(ending.p->Open(path("short.wav").c_str()), 0);
    ASSERT_EQ(playing.p->Open(path("tone.wav").c_str()), 0);
    ending.p->Play();
    playing.p->Play();
    // What the ending player published and the capture has not taken yet.
    auto* queued = new zqwebrtc::AudioFrame();
    queued->UpdateFrame(nullptr, 441, 44100, 2);
    ASSERT_TRUE(core->GetRecordMixer()->PushAudioFrame(queued, 0, ending.p->GetPlayerId()));
    std::vector<int16_t> device(882);
    for (int i = 0; i < 200 && ending.listener.count("end") == 0; ++i)
        ASSERT_TRUE(core->GetAudioRenderMgr()->GetAudio(device.data(), 441, 2, 2, 44100, 0));
    ASSERT_EQ(ending.listener.count("end"), 1);
    ending.p->Stop();
    ASSERT_EQ(ending.listener.count("stop"), 1);
    EXPECT_EQ(ending.p->State(), AudioFilePlayerImpl::kStopped);
    EXPECT_EQ(core->GetRecordMixer()->PointCount(), 0u) << "the stop drops what the player queued";
    EXPECT_EQ(AudioFilePlayerMgr::Instance()->Size(), 1u);

    log.clear();
    core->SetAudioSourceType(kAudioSourceOff);
    CAudioCore::Release();  // the core goes and takes the manager with it
    EXPECT_TRUE(AudioFilePlayerMgr::IsNULL());
    EXPECT_EQ(log.count("Destroy FilePlayerMgr 1."), 1);
}

TEST_F(PlayerFiles, HttpStreamsPlayWhileTheyDownload) {
    orvane::testing::AudioFileServer server;
    orvane::testing::AudioFileServer::File f;
    f.body = audiofixtures::readFile(path("tone.aac"));
    f.bytesPerSecond = f.body.size() * 2;  // twice real time
    server.serve("/tone.aac", f);
    orvane::testing::AudioFileServer::File cut = f;
    cut.cutAfter = static_cast<long>(f.body.size() / 4);
    server.serve("/cut.aac", cut);
    {
        Player pl;
        EXPECT_EQ(pl.p->Open(server.url("/missing.aac").c_str()), -1);
        ASSERT_EQ(pl.p->Open(server.url("/tone.aac").c_str()), 0);
        EXPECT_EQ(pl.p->DecoderType(), kAudioDecoderStream);
        pl.p->Play();
        std::vector<int16_t> block, audio;
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (pl.listener.count("end") == 0 && std::chrono::steady_clock::now() < deadline) {
            pass(block);
            if (block[0] != 0x0101 || block[1] != 0x0101) audio.insert(audio.end(), block.begin(), block.end());
            std::this_thread::sleep_for(2ms);  // the playout's pace
        }
        EXPECT_EQ(pl.listener.count("end"), 1);
        EXPECT_NEAR(audio.size() / 2.0 / 44100, 2.0, 0.15);
        EXPECT_NEAR(audiofixtures::dominantHz(audio.data() + 44100, 2048, 2, 44100), 440, 12);
    }
    {
        Player pl;
        ASSERT_EQ(pl.p->Open(server.url("/cut.aac").c_str()), 0);
        pl.p->Play();
        std::vector<int16_t> block;
        int passes = 0;
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (pl.listener.count("end") == 0 && std::chrono::steady_clock::now() < deadline) {
            pass(block);
            ++passes;
            std::this_thread::sleep_for(2ms);
        }
        EXPECT_EQ(pl.listener.count("end"), 1);
    }
}

}  // namespace

namespace {

TEST_F(PlayerFiles, PitchShiftVolumeEventsAndEqualizerSwitching) {
    Player pl;
    pl.p->EnableEqualizer(true);  // before Open: the new equaliser starts disabled
    ASSERT_EQ(pl.p->Open(path("tone.wav").c_str()), 0);
    for (int band = 0; band < 10; ++band) pl.p->SetEqualizerGain(band, band == 9 ? 12.f : -12.f);
    pl.p->EnableVolumeNotify(true);
    pl.p->Play();
    std::vector<int16_t> block;
    pass(block);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), stereo_.begin()));  // equaliser not acting yet
    pl.p->EnableEqualizer(false);
    pl.p->EnableEqualizer(true);
    pass(block);
    EXPECT_FALSE(std::equal(block.begin(), block.end(), stereo_.begin() + 882));
    pl.p->EnableEqualizer(false);
    for (int i = 0; i < 30; ++i) pass(block);
    // About one level report per 110 ms.
    EXPECT_GE(pl.listener.count("volume"), 2);
    EXPECT_LE(pl.listener.count("volume"), 4);
    // An octave up: the 440 Hz tone comes out at 880 Hz.
    pl.p->SetSemitone(12);
    std::vector<int16_t> shifted;
    for (int i = 0; i < 40; ++i) {
        pass(block);
        if (i >= 20) shifted.insert(shifted.end(), block.begin(), block.end());
    }
    EXPECT_NEAR(audiofixtures::dominantHz(shifted.data(), 4096, 2, 44100), 880, 15);
}

// The effect module exists only between EnableEffect(true) and (false);
// settings without it are dropped. With it, the voice changer turns the
// stereo tone into the same content on both channels, and the equaliser's
// preamp lowers the level.
TEST_F(PlayerFiles, EffectModuleProcessesTheFileWhileItExists) {
    Player pl;
    pl.p->EnableEqualizerEx(true);  // no module yet: dropped
    EXPECT_FALSE(pl.p->HasEffectModule());
    ASSERT_EQ(pl.p->Open(path("tone.wav").c_str()), 0);
    pl.p->Play();
    std::vector<int16_t> block;
    pass(block);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), stereo_.begin()));
    pl.p->EnableEffect(true);
    EXPECT_TRUE(pl.p->HasEffectModule());
    EXPECT_FALSE(pl.p->EffectsNeedProcess()) << "the setting made before the module was dropped";
    pl.p->EnableEqualizerEx(true);
    float gains[11] = {-12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    pl.p->SetEqGains(gains, true);
    EXPECT_TRUE(pl.p->EffectsNeedProcess());
    double in = 0, out = 0;
    for (int i = 1; i < 30; ++i) {
        pass(block);
        if (i < 10) continue;
        for (size_t k = 0; k < block.size(); ++k) {
            const double x = stereo_[size_t(i) * 882 + k];
            in += x * x;
            out += double(block[k]) * block[k];
        }
    }
    EXPECT_LT(10 * std::log10(out / in), -6.0);
    ZQLimiterParameter lp;
    for (int i = 0; i < 11; ++i) lp.v[i] = float(i);
    pl.p->SetLimiterParam(lp);  // reaches a missing limiter: nothing happens
    pl.p->SetDspExEnable(true);
    EXPECT_TRUE(pl.p->EffectsNeedProcess());
    pl.p->EnableEffect(false);
    EXPECT_FALSE(pl.p->HasEffectModule());
    pass(block);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), stereo_.begin() + 30 * 882))
        << "the file passes unchanged again";
}

// A frame handed to the player's effect stage from outside the pipeline:
// untouched while there is no effect module, lowered by the module's
// equaliser preamp while there is one.
TEST_F(PlayerFiles, EffectProcessRunsTheModuleOverAFrame) {
    Player pl;
    auto frameOf = [&](int block) {
        zqwebrtc::AudioFrame f;
        f.UpdateFrame(stereo_.data() + block * 882, 441, 44100, 2);
        return f;
    };
    auto energy = [](const zqwebrtc::AudioFrame& f) {
        double e = 0;
        for (int k = 0; k < 882; ++k) e += double(f.data_[k]) * f.data_[k];
        return e;
    };
    zqwebrtc::AudioFrame dry = frameOf(0);
    pl.p->EffectProcess(dry);
    EXPECT_TRUE(std::equal(dry.data_, dry.data_ + 882, stereo_.begin())) << "no module: the frame is left alone";
    pl.p->EnableEffect(true);
    pl.p->EnableEqualizerEx(true);
    float gains[11] = {-12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    pl.p->SetEqGains(gains, true);
    double in = 0, out = 0;
    for (int i = 1; i < 30; ++i) {
        zqwebrtc::AudioFrame f = frameOf(i);
        const double before = energy(f);
        pl.p->EffectProcess(f);
        if (i < 10) continue;
        in += before;
        out += energy(f);
    }
    EXPECT_LT(10 * std::log10(out / in), -6.0);
}

TEST_F(PlayerFiles, M4aLoopsThroughThePlayer) {
    Player pl;
    ASSERT_EQ(pl.p->Open(path("m48.m4a").c_str()), 0);
    pl.p->EnableLoopPlay(true, 2);
    pl.p->Play();
    auto pcm = playToEnd(pl);
    EXPECT_EQ(pl.listener.count("end"), 1);
    EXPECT_NEAR(pcm.size() / 2.0 / 44100, 2.0, 0.1);
}

}  // namespace
