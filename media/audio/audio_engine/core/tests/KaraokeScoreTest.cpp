// Karaoke scoring: word notes and line scores against hand-computed
// examples, the frame step's octave correction, display tolerance and tone,
// lines ending when the words run out, seeking, and a sung tone scored
// end to end through the scorer's own thread.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <vector>

#include "media/audio/audio_engine/base/testing/EngineLogCapture.h"
#include "media/audio/audio_engine/core/AudioCapture.h"
#include "media/audio/audio_engine/core/AudioCore.h"
#include "media/audio/audio_engine/core/AudioEngine.h"
#include "media/audio/audio_engine/core/KaraokeScore.h"
#include "testing/WaitUntil.h"

namespace {

auto& engineLog() { return audiotest::EngineLogCapture::instance(); }

struct Listener : IKaraokeScoreNotify {
    std::mutex lock;
    std::vector<std::pair<int, int>> lines;  // score, line
    std::vector<std::vector<int>> notes;     // note, line, word, count
    void OnKaraokeLineScore(signed char score, int line) override {
        std::lock_guard<std::mutex> g(lock);
        lines.emplace_back(score, line);
    }
    void OnKaraokeNote(signed char note, int line, int word, int count) override {
        std::lock_guard<std::mutex> g(lock);
        notes.push_back({note, line, word, count});
    }
};

struct ScorerFixture : ::testing::Test {
    void SetUp() override {
        SetUseNewKaraokeScore(true);
        score = static_cast<CKaraokeScoreEx*>(IKaraokeScore::Create(44100, 1));
        ASSERT_NE(score, nullptr);
        score->SetNotify(&listener);
    }
    void TearDown() override {
        if (score) score->Destroy();
        SetUseNewKaraokeScore(false);
    }
    void song(std::vector<ScoreLineInfo> lines, std::vector<ScoreTimeRange> words) {
        std::vector<signed char> refs(words.size());
        score->SetLineInfo(lines.data(), int(lines.size()));
        score->SetScoreTimeRange(words.data(), int(words.size()), refs.data());
        for (size_t i = 0; i < words.size(); ++i) EXPECT_EQ(refs[i], static_cast<signed char>(words[i].refNote));
        score->ResetKaraokeScore(0);
    }
    static ScoreTimeRange word(float b, float e, int ref) { return {b, e, {0, 0}, ref}; }
    CKaraokeScoreEx* score = nullptr;
    Listener listener;
};

TEST(KaraokeScoreMath, WordNotes) {
    EXPECT_EQ(CKaraokeScoreEx::ExtractWordNote({}), -1.0f);
    EXPECT_EQ(CKaraokeScoreEx::ExtractWordNote({60}), -1.0f) << "a single frame";
    EXPECT_EQ(CKaraokeScoreEx::ExtractWordNote({60, 60, -1, -1}), -1.0f) << "half unvoiced";
    EXPECT_FLOAT_EQ(CKaraokeScoreEx::ExtractWordNote({60, 60, 60, -1}), 60.5f);
    // The median 62 replaces the outlier 70; trunc(61.5) + 62 + 62 + 62 = 247.
    EXPECT_FLOAT_EQ(CKaraokeScoreEx::ExtractWordNote({61.5f, 62, 70, 62}), float(247.0 / 4 + 0.5));
}

TEST(KaraokeScoreMath, LineScores) {
    EXPECT_EQ(CKaraokeScoreEx::GetLineScoreNew({60.5f, 60.5f, 60.5f, 60.5f}, {60, 60, 60, 60}), 94);
    EXPECT_EQ(CKaraokeScoreEx::GetLineScoreNew({-1, 61, 61, 61}, {60, 60, 60, 60}), 66);
    EXPECT_EQ(CKaraokeScoreEx::GetLineScoreNew({-1, -1}, {60, 60}), 0);
    EXPECT_EQ(CKaraokeScoreEx::GetLineScoreNew({}, {}), 0);
    EXPECT_EQ(CKaraokeScoreEx::GetLineScoreNew({72, 48}, {60, 60}), 100) << "octaves fold away";
    EXPECT_EQ(CKaraokeScoreEx::GetLineScoreNew({70}, {60}), 0) << "ten semitones off";
}

TEST_F(ScorerFixture, SteadyNoteOnEveryWordScores94) {
    song({{0, 0.0f, 1.0f}}, {word(0, 0.2f, 60), word(0.2f, 0.4f, 60), word(0.4f, 0.6f, 60), word(0.6f, 0.8f, 60)});
    for (int f = 0; f < 60 && !score->Finished(); ++f) score->DisplayNote(60);
    EXPECT_TRUE(score->Finished());
    ASSERT_EQ(listener.lines.size(), 1u);
    EXPECT_EQ(listener.lines[0], std::make_pair(94, 0));
    for (const auto& n : listener.notes) EXPECT_EQ(n[0], 60);
    EXPECT_EQ(listener.notes.front(), (std::vector<int>{60, 0, 0, 4}));
}

TEST_F(ScorerFixture, ShownNotesFollowOctaveCorrectionToleranceAndTone) {
    song({{0, 0.0f, 10.0f}}, {word(0, 9.0f, 60)});
    struct Case {
        float sung;
        int shown;
    };
    for (const Case& c : {Case{59.3f, 60}, Case{59.1f, 59}, Case{60.9f, 60}, Case{73, 61}, Case{96, 96}, Case{-1, 0}}) {
        listener.notes.clear();
        score->DisplayNote(c.sung);
        ASSERT_EQ(listener.notes.size(), 1u);
        EXPECT_EQ(listener.notes[0][0], c.shown) << c.sung;
    }
    score->SetKaraokeTone(2);
    listener.notes.clear();
    score->DisplayNote(62);
    EXPECT_EQ(listener.notes[0][0], 60) << "compared with 62, shown in the song's key";
    listener.notes.clear();
    score->DisplayNote(-1);
    EXPECT_EQ(listener.notes[0][0], -2) << "no pitch shows as 0 - tone";
}

TEST_F(ScorerFixture, WhenWordsRunOutEachFrameEndsALine) {
    song({{0, 0.0f, 0.5f}, {0, 0.5f, 1.0f}, {0, 1.0f, 1.5f}}, {word(0, 0.1f, 60)});
    // The word ends on the seventh frame (t = 0.12 > 0.1) and with it line 0;
    // the next two frames end lines 1 and 2.
    for (int f = 0; f < 9; ++f) score->DisplayNote(60);
    ASSERT_EQ(listener.lines.size(), 3u);
    EXPECT_EQ(listener.lines[1], std::make_pair(0, 1));
    EXPECT_EQ(listener.lines[2], std::make_pair(0, 2));
    EXPECT_TRUE(score->Finished());
    const float clock = score->Clock();
    score->DisplayNote(60);
    EXPECT_EQ(score->Clock(), clock) << "the clock stands once finished";
    EXPECT_EQ(listener.notes.back(), (std::vector<int>{60, -1, -1, 1}));
}

// New words with fewer entries, set while the scorer stands inside a later
// word (the caller resets only afterwards): the index is past the list, so
// no word is left and the line ends at the next frame.
TEST_F(ScorerFixture, AWordListShorterThanTheCurrentWordLeavesNoWord) {
    song({{0, 0.0f, 1.0f}, {0, 1.0f, 2.0f}},
         {word(0, 0.2f, 60), word(0.2f, 0.4f, 60), word(0.4f, 0.6f, 60), word(0.6f, 0.8f, 60)});
    score->ResetKaraokeScore(500);  // inside word 2 of line 0
    std::vector<ScoreTimeRange> fewer = {word(0, 0.2f, 60)};
    std::vector<signed char> refs(fewer.size());
    score->SetScoreTimeRange(fewer.data(), int(fewer.size()), refs.data());
    score->DisplayNote(60);
    ASSERT_EQ(listener.lines.size(), 1u);
    EXPECT_EQ(listener.lines[0], std::make_pair(0, 0));
    EXPECT_EQ(listener.notes.back(), (std::vector<int>{60, -1, -1, 1}));
}

TEST_F(ScorerFixture, SeekWarnsOffTheTenMillisecondGridAndFindsLineAndWord) {
    engineLog().clear();
    song({{0, 1.0f, 2.0f}, {0, 2.0f, 3.0f}}, {word(1.0f, 1.5f, 60), word(2.0f, 2.5f, 62)});
    score->ResetKaraokeScore(1005);
    EXPECT_FLOAT_EQ(score->Clock(), 1.005f);
    EXPECT_EQ(engineLog().count("warning reset karaoke time is not seek 10 ms multiple, 1005."), 1);
    EXPECT_EQ(engineLog().count("ResetKaraokeScore seekTime=1005, curNote=0, curLine=0."), 1);
    score->ResetKaraokeScore(2200);
    EXPECT_EQ(engineLog().count("ResetKaraokeScore seekTime=2200, curNote=1, curLine=1."), 1);
    score->ResetKaraokeScore(300);
    EXPECT_EQ(engineLog().count("ResetKaraokeScore seekTime=300, curNote=0, curLine=0."), 1) << "before the first line";
}

// A 440 Hz tone sung over two words of reference note 69: the scorer's
// thread tracks it and the line scores like the steady-note example.
TEST_F(ScorerFixture, SungToneIsTrackedAndScoredOnTheScorersThread) {
    song({{0, 0.0f, 1.0f}}, {word(0, 0.45f, 69), word(0.5f, 0.95f, 69)});
    std::vector<int16_t> block(441);
    for (int b = 0; b < 120; ++b) {
        for (int i = 0; i < 441; ++i)
            block[size_t(i)] = int16_t(20000 * std::sin(2 * M_PI * 440 * (b * 441 + i) / 44100.0));
        score->Process(reinterpret_cast<const char*>(block.data()), 882, true);
        // Two blocks make a frame: the thread takes it before more comes,
        // so no wake-up leaves bytes over.
        if (b % 2 == 1) ASSERT_TRUE(orvane::testing::waitUntil([&] { return score->PendingBytes() == 0; }));
    }
    ASSERT_TRUE(orvane::testing::waitUntil(
        [&] {
            std::lock_guard<std::mutex> g(listener.lock);
            return !listener.lines.empty();
        },
        std::chrono::seconds(20)));
    std::lock_guard<std::mutex> g(listener.lock);
    EXPECT_EQ(listener.lines[0], std::make_pair(94, 0));
    int shown69 = 0;
    for (const auto& n : listener.notes) shown69 += n[0] == 69 ? 1 : 0;
    EXPECT_GT(shown69, 30);
}

// Captured bytes are analysed a whole frame at a time, once a frame is
// waiting; what a wake-up leaves over, less than a frame, is dropped, and
// the clock counts only the frames analysed. Each step feeds a piece and
// waits for the frames seen and the bytes still waiting.
TEST(KaraokeScore, AWakeUpsLeftoverBelowAFrameIsDropped) {
    struct Step {
        int bytes;
        size_t frames, pending;
    };
    std::vector<Step> blocks;  // the engine's 10 ms blocks, taken in time
    for (size_t i = 1; i <= 20; ++i) blocks.push_back({882, i / 2, i % 2 == 1 ? 882u : 0u});
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"engine blocks", blocks},
        {"leftovers",
         {{2646, 1, 0}, {882, 1, 882}, {1764, 2, 0}, {1764, 3, 0}, {1000, 3, 1000}, {764, 4, 0}, {1763, 4, 1763}}},
    };
    SetUseNewKaraokeScore(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* score = static_cast<CKaraokeScoreEx*>(IKaraokeScore::Create(44100, 1));
        ASSERT_NE(score, nullptr);
        ASSERT_EQ(score->FrameBytes(), 1764u);
        Listener listener;
        score->SetNotify(&listener);
        const ScoreLineInfo line{0, 0.0f, 1000.0f};
        const ScoreTimeRange word{0.0f, 1000.0f, {0, 0}, 69};
        signed char ref = 0;
        score->SetLineInfo(&line, 1);
        score->SetScoreTimeRange(&word, 1, &ref);
        score->ResetKaraokeScore(0);
        auto framesSeen = [&] {
            std::lock_guard<std::mutex> g(listener.lock);
            return listener.notes.size();
        };
        size_t fed = 0;
        for (const Step& s : c.steps) {
            // An odd count of bytes still needs the half sample it ends in.
            std::vector<int16_t> tone((size_t(s.bytes) + 1) / 2);
            for (size_t i = 0; i < tone.size(); ++i)
                tone[i] = int16_t(20000 * std::sin(2 * M_PI * 440 * double(fed / 2 + i) / 44100.0));
            score->Process(reinterpret_cast<const char*>(tone.data()), s.bytes, true);
            fed += size_t(s.bytes);
            ASSERT_TRUE(orvane::testing::waitUntil([&] {
                return framesSeen() == s.frames && score->PendingBytes() == s.pending;
            })) << fed
                << " bytes fed: " << framesSeen() << " frames, " << score->PendingBytes() << " bytes waiting";
        }
        EXPECT_NEAR(score->Clock(), 0.02 * double(c.steps.back().frames), 1e-4);
        score->Destroy();
    }
    SetUseNewKaraokeScore(false);
}

TEST(KaraokeScore, NoScorerWhileTheSwitchIsOff) {
    SetUseNewKaraokeScore(false);
    EXPECT_EQ(IKaraokeScore::Create(44100, 1), nullptr);
}

// Through the engine: the switch, the core's one scorer feed, the capture
// blocks it receives while started (none while paused), and the score.
TEST(KaraokeScore, TheEngineFeedsCapturedBlocksToTheScorer) {
    CAudioCore::AddRef();
    IAudioEngine* engine = CreateAudioEngine(nullptr, 0, nullptr, nullptr);
    Listener listener;
    EXPECT_FALSE(engine->StartKaraokeScore(&listener)) << "no scorer feed yet";
    EXPECT_FALSE(engine->EnableKaraokeScoreEx(true));
    engine->EnableKaraokeScore(true);
    std::vector<ScoreLineInfo> lines{{0, 0.0f, 1.0f}};
    std::vector<ScoreTimeRange> words{{0.0f, 0.45f, {0, 0}, 69}, {0.5f, 0.95f, {0, 0}, 69}};
    std::vector<signed char> refs(2);
    engine->SetLineInfo(lines.data(), 1);
    EXPECT_TRUE(engine->SetScoreTimeRange(words.data(), 2, refs.data()));
    EXPECT_EQ(refs[1], 69);
    engine->ResetKaraokeScore(0);
    ASSERT_TRUE(engine->StartKaraokeScore(&listener));
    auto deliver = [](int blocks, int first) {
        std::vector<int16_t> block(441);
        for (int b = first; b < first + blocks; ++b) {
            for (int i = 0; i < 441; ++i)
                block[size_t(i)] = int16_t(20000 * std::sin(2 * M_PI * 440 * (b * 441 + i) / 44100.0));
            CAudioCore::Instance()->GetAudioCaptureMgr()->NotifyAllAudioCapture(block.data(), 441, 44100, 1, kVadActive,
                                                                                0);
        }
    };
    EXPECT_TRUE(engine->PauseKaraokeScore(true));
    deliver(50, 0);
    EXPECT_TRUE(engine->PauseKaraokeScore(false));
    deliver(120, 0);
    ASSERT_TRUE(orvane::testing::waitUntil(
        [&] {
            std::lock_guard<std::mutex> g(listener.lock);
            return !listener.lines.empty();
        },
        std::chrono::seconds(20)));
    {
        std::lock_guard<std::mutex> g(listener.lock);
        EXPECT_EQ(listener.lines[0], std::make_pair(94, 0)) << "the paused blocks moved nothing";
    }
    EXPECT_TRUE(engine->StopKaraokeScore());
    engine->EnableKaraokeScore(false);
    EXPECT_FALSE(engine->StopKaraokeScore());
    engine->EnableKaraokeScoreEx(false);
    engine->Destroy();
    CAudioCore::Release();
}

}  // namespace
