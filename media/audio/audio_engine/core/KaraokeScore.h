#pragma once
// Karaoke scoring: the singer's pitch, tracked every 20 ms on a thread of
// its own, compared with the song's reference notes word by word; a note to
// show per frame and a score (0 to 100) at the end of every lyric line,
// reported to a listener the caller implements.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/audio/audio_engine/core/AudioEngineDefines.h"

class IAudioCapture;
class IPitchTracker;
namespace zqwebrtc {
class CriticalSectionWrapper;
class EventWrapper;
class ThreadWrapper;
}  // namespace zqwebrtc

struct ScoreLineInfo {
    uint32_t reserved;
    float beginTime;
    float endTime;
};

struct ScoreTimeRange {
    float beginTime;
    float endTime;
    uint32_t reserved[2];
    int32_t refNote;
};

class IKaraokeScoreNotify {
public:
    virtual void OnKaraokeLineScore(signed char score, int line) = 0;
    virtual void OnKaraokeNote(signed char note, int line, int word, int wordCount) = 0;

protected:
    ~IKaraokeScoreNotify() = default;
};

class IKaraokeScore {
public:
    // Null while the process-wide switch is off.
    static IKaraokeScore* Create(int sampleRate, int channels);
    virtual void Destroy() = 0;
    virtual void SetNotify(IKaraokeScoreNotify* notify) = 0;
    virtual void ResetKaraokeScore(unsigned seekMs) = 0;
    virtual void SetScoreTimeRange(const ScoreTimeRange* words, int count, signed char* refNotesOut) = 0;
    virtual void SetLineInfo(const ScoreLineInfo* lines, int count) = 0;
    virtual void Process(const char* bytes, int count, bool voice) = 0;
    virtual void SetKaraokeTone(int semitones) = 0;
    virtual void SetDisplayTolerate(float below, float above) = 0;

protected:
    ~IKaraokeScore() = default;
};

class CKaraokeScoreEx final : public IKaraokeScore {
public:
    static constexpr uint8_t kScoreSpan = 8;
    static constexpr int kFrameMs = 20;

    CKaraokeScoreEx(unsigned sampleRate, unsigned channels);
    ~CKaraokeScoreEx();
    CKaraokeScoreEx(const CKaraokeScoreEx&) = delete;
    CKaraokeScoreEx& operator=(const CKaraokeScoreEx&) = delete;

    void Destroy() override { delete this; }
    void SetNotify(IKaraokeScoreNotify* notify) override;
    void ResetKaraokeScore(unsigned seekMs) override;
    void SetScoreTimeRange(const ScoreTimeRange* words, int count, signed char* refNotesOut) override;
    void SetLineInfo(const ScoreLineInfo* lines, int count) override;
    void Process(const char* bytes, int count, bool voice) override;
    void SetKaraokeTone(int semitones) override;
    void SetDisplayTolerate(float below, float above) override;

    // One 20 ms frame's step with its tracked note (the analysis thread's
    // work; open for tests that drive the clock without audio).
    void DisplayNote(float note);
    float Clock();
    // Captured bytes not yet taken by the analysis thread.
    size_t PendingBytes();
    bool Finished();
    unsigned FrameBytes() const { return frameBytes_; }

    static float ExtractWordNote(const std::vector<float>& frameNotes);
    static signed char GetLineScoreNew(const std::vector<float>& sung, const std::vector<float>& ref);
    static bool Is10msMultiple(unsigned ms) { return ms % 10 == 0; }
    static float NoteIdxToVisual(float note);

private:
    struct Line {
        uint32_t reserved;
        float begin, end;
    };
    struct Word {
        float begin, end;
        int32_t ref;
    };
    static bool ThreadFunc(void* self);
    bool run();
    signed char shown(float value) const;

    unsigned rate_, channels_;
    IPitchTracker* tracker_;
    IKaraokeScoreNotify* notify_ = nullptr;
    std::vector<Line> lines_;
    std::vector<Word> words_;
    uint32_t line_ = 0, word_ = 0;
    float clock_ = 0;
    bool finished_ = false;
    int tone_ = 0;
    float below_ = 0.8f, above_ = 0.7f;
    unsigned frameBytes_;
    std::string pending_;
    std::vector<float> frameNotes_, lineSung_, lineRef_;
    std::unique_ptr<zqwebrtc::CriticalSectionWrapper> inputLock_, stateLock_;
    std::unique_ptr<zqwebrtc::EventWrapper> wake_;
    std::unique_ptr<zqwebrtc::ThreadWrapper> thread_;
    std::atomic<bool> stop_{false}, exited_{false};
    std::atomic<bool> haveSong_{false};  // lines and words both given
};

// The engine's capture consumer that feeds a scorer with 44.1 kHz mono
// blocks while started and not paused.
class KaraokeScoreWrapper final : public IAudioCaptureNotify {
public:
    KaraokeScoreWrapper();
    ~KaraokeScoreWrapper() override;
    KaraokeScoreWrapper(const KaraokeScoreWrapper&) = delete;
    KaraokeScoreWrapper& operator=(const KaraokeScoreWrapper&) = delete;

    void Start(IKaraokeScoreNotify* notify);
    void Stop();
    void SetPause(bool pause) { paused_.store(pause); }
    void SetLineInfo(const ScoreLineInfo* lines, int count);
    void SetScoreTimeRange(const ScoreTimeRange* words, int count, signed char* refNotesOut);
    void ResetKaraokeScore(unsigned seekMs);
    void SetKaraokeTone(int semitones);
    void SetDisplayTolerate(float below, float above);
    bool HasScorer() const { return score_ != nullptr; }

    void OnCaptureAudioData(const void* data, uint32_t bytes, uint8_t bytesPerSampleFrame, VADResultKind vad,
                            uint32_t timestamp) override;
    bool OnCaptureVolumeVisual(const uint32_t&) override { return true; }

private:
    IAudioCapture* capture_ = nullptr;
    IKaraokeScore* score_ = nullptr;
    std::atomic<bool> paused_{false};
};

// Process-wide switch: while off no scorer is built and captured blocks are
// dropped.
void SetUseNewKaraokeScore(bool on);
bool UseNewKaraokeScore();
