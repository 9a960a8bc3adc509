#include "media/audio/audio_engine/core/KaraokeScore.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "media/audio/audio_engine/base/EngineLog.h"
#include "media/audio/audio_engine/base/EngineUtilities.h"
#include "media/audio/audio_engine/core/AudioCapture.h"
#include "media/audio/audio_engine/core/AudioCore.h"
#include "media/audio/audio_engine/karaoke/pitch/PitchTracker.h"
#include "media/audio/audio_engine/webrtc/system_wrappers/SystemWrappers.h"

void SetUseNewKaraokeScore(bool on) { __atomic_store_n(&g_useNewKaraokeScore, on, __ATOMIC_SEQ_CST); }
bool UseNewKaraokeScore() { return __atomic_load_n(&g_useNewKaraokeScore, __ATOMIC_SEQ_CST); }

IKaraokeScore* IKaraokeScore::Create(int sampleRate, int channels) {
    if (!UseNewKaraokeScore() || sampleRate <= 0 || channels <= 0) return nullptr;
    return new CKaraokeScoreEx(unsigned(sampleRate), unsigned(channels));
}

CKaraokeScoreEx::CKaraokeScoreEx(unsigned rate, unsigned channels)
    : rate_(rate),
      channels_(channels),
      tracker_(IPitchTracker::Create(rate, unsigned(double(channels) * rate / 100 * 2))),
      frameBytes_(rate / 25 & ~1u),
      inputLock_(zqwebrtc::CriticalSectionWrapper::CreateCriticalSection()),
      stateLock_(zqwebrtc::CriticalSectionWrapper::CreateCriticalSection()),
      wake_(zqwebrtc::EventWrapper::Create()) {
    thread_.reset(zqwebrtc::ThreadWrapper::CreateThread(&CKaraokeScoreEx::ThreadFunc, this, zqwebrtc::kRealtimePriority,
                                                        "ZQ_Karaoke"));
    unsigned id = 0;
    if (thread_) thread_->Start(id);
    OutputDebugInfo("CKaraokeScoreEx(%u): Create a Thread name:ZQ_Karaoke", LogTag(this));
}

CKaraokeScoreEx::~CKaraokeScoreEx() {
    stop_.store(true);
    if (thread_) {
        while (!exited_.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            wake_->Set();
        }
        thread_->Stop();
    }
    tracker_->Destroy();
}

void CKaraokeScoreEx::SetNotify(IKaraokeScoreNotify* notify) {
    zqwebrtc::CriticalSectionScoped g(stateLock_.get());
    notify_ = notify;
}

void CKaraokeScoreEx::SetLineInfo(const ScoreLineInfo* lines, int count) {
    zqwebrtc::CriticalSectionScoped g(stateLock_.get());
    lines_.clear();
    for (int i = 0; lines && i < count; ++i)
        lines_.push_back({lines[i].reserved, lines[i].beginTime, lines[i].endTime});
    haveSong_.store(!lines_.empty() && !words_.empty());
    OutputDebugInfo("CKaraokeScoreEx(%u): set line info line_num=%d", LogTag(this), count);
}

void CKaraokeScoreEx::SetScoreTimeRange(const ScoreTimeRange* words, int count, signed char* refNotesOut) {
    zqwebrtc::CriticalSectionScoped g(stateLock_.get());
    words_.clear();
    for (int i = 0; words && i < count; ++i) {
        words_.push_back({words[i].beginTime, words[i].endTime, words[i].refNote});
        if (refNotesOut) refNotesOut[i] = static_cast<signed char>(words[i].refNote & 0xFF);
    }
    haveSong_.store(!lines_.empty() && !words_.empty());
    OutputDebugInfo("CKaraokeScoreEx(%u): set score time range %d.", LogTag(this), count);
}

void CKaraokeScoreEx::SetKaraokeTone(int semitones) {
    zqwebrtc::CriticalSectionScoped g(stateLock_.get());
    if (semitones == tone_) return;
    tone_ = semitones;
    OutputDebugInfo("CKaraokeScoreEx(%u): set karaoke tone %d.", LogTag(this), semitones);
}

void CKaraokeScoreEx::SetDisplayTolerate(float below, float above) {
    zqwebrtc::CriticalSectionScoped g(stateLock_.get());
    if (below == below_ && above == above_) return;
    below_ = below;
    above_ = above;
    OutputDebugInfo("CKaraokeScoreEx(%u): set display tolerate %f, %f.", LogTag(this), double(below), double(above));
}

namespace {
// The first entry whose begin the time has reached and whose successor's
// begin it has not passed; 0 when none.
template <typename T>
uint32_t findAt(const std::vector<T>& list, float t) {
    for (size_t i = 0; i < list.size(); ++i)
        if (t >= list[i].begin && (i + 1 == list.size() || t <= list[i + 1].begin)) return uint32_t(i);
    return 0;
}
}  // namespace

void CKaraokeScoreEx::ResetKaraokeScore(unsigned seekMs) {
    zqwebrtc::CriticalSectionScoped g(stateLock_.get());
    if (!Is10msMultiple(seekMs))
        OutputDebugInfo("CKaraokeScoreEx(%u): warning reset karaoke time is not seek 10 ms multiple, %d.", LogTag(this),
                        int(seekMs));
    clock_ = float(seekMs / 1000.0);
    line_ = findAt(lines_, clock_);
    word_ = findAt(words_, clock_);
    finished_ = false;
    frameNotes_.clear();
    lineSung_.clear();
    lineRef_.clear();
    OutputDebugInfo("CKaraokeScoreEx(%u): ResetKaraokeScore seekTime=%d, curNote=%d, curLine=%d.", LogTag(this),
                    int(seekMs), int(word_), int(line_));
}

void CKaraokeScoreEx::Process(const char* bytes, int count, bool) {
    if (!bytes || count <= 0) return;
    if (!haveSong_.load()) return;
    zqwebrtc::CriticalSectionScoped g(inputLock_.get());
    pending_.append(bytes, size_t(count));
    if (pending_.size() >= frameBytes_) wake_->Set();
}

bool CKaraokeScoreEx::ThreadFunc(void* self) { return static_cast<CKaraokeScoreEx*>(self)->run(); }

bool CKaraokeScoreEx::run() {
    wake_->Wait(10000);
    if (stop_.load()) {
        exited_.store(true);
        return false;
    }
    std::string local;
    {
        zqwebrtc::CriticalSectionScoped g(inputLock_.get());
        local.swap(pending_);
    }
    size_t at = 0;
    for (; frameBytes_ > 0 && at + frameBytes_ <= local.size(); at += frameBytes_) {
        tracker_->InputByte(local.data() + at, frameBytes_);
        DisplayNote(tracker_->GetPitchNote());
    }
    // Less than a frame left over from this wake-up is dropped: the clock
    // then falls behind the accompaniment by that much, and the caller puts
    // it back in line with a seek.
    return true;
}

float CKaraokeScoreEx::NoteIdxToVisual(float note) {
    const auto k = static_cast<signed char>(static_cast<int>(note));
    return k == -1 ? 0.0f : float(k);
}

signed char CKaraokeScoreEx::shown(float value) const {
    return static_cast<signed char>(static_cast<int>(NoteIdxToVisual(value) - float(tone_)));
}

size_t CKaraokeScoreEx::PendingBytes() {
    zqwebrtc::CriticalSectionScoped g(inputLock_.get());
    return pending_.size();
}

float CKaraokeScoreEx::Clock() {
    zqwebrtc::CriticalSectionScoped g(stateLock_.get());
    return clock_;
}

bool CKaraokeScoreEx::Finished() {
    zqwebrtc::CriticalSectionScoped g(stateLock_.get());
    return finished_;
}

void CKaraokeScoreEx::DisplayNote(float note) {
    zqwebrtc::CriticalSectionScoped g(stateLock_.get());
    const uint32_t W = uint32_t(words_.size());
    // Words replaced by a shorter list without a reset leave the index past
    // its end: no word is left (and none is read beyond the list).
    if (word_ > W) word_ = W;
    const float t = clock_;
    if (word_ < W && t >= words_[word_].begin) {
        const Word& w = words_[word_];
        const float ref = float(w.ref + tone_);
        float n = note;
        const float d = std::fabs(n - ref);
        if (d < 36) {
            const float step = d >= 24 ? 24.0f : d >= 12 ? 12.0f : 0.0f;
            n += n >= ref ? -step : step;
        }
        if (notify_) {
            const float v = (ref - below_ <= n && n <= ref + above_) ? ref : n;
            notify_->OnKaraokeNote(shown(v), int(line_), int(word_), int(W));
        }
        frameNotes_.push_back(n);
        if (t > w.end) {
            lineSung_.push_back(ExtractWordNote(frameNotes_));
            lineRef_.push_back(float(w.ref + tone_));
            frameNotes_.clear();
            ++word_;
        }
    } else if (notify_) {
        notify_->OnKaraokeNote(shown(note), -1, -1, int(W));
    }
    if (finished_ || line_ >= lines_.size()) return;

    const Line& line = lines_[line_];
    const bool ends =
        t >= line.end || word_ == W || (word_ > 0 && words_[word_].begin >= line.end && t >= words_[word_ - 1].end);
    if (ends) {
        const signed char score = GetLineScoreNew(lineSung_, lineRef_);
        if (notify_) {
            notify_->OnKaraokeLineScore(score, int(line_));
            const bool prev = word_ > 0, cur = word_ < W;
            OutputDebugInfo(
                "CKaraokeScoreEx(%u): end line. curTime=%f,lineNum=%d,lineEndTime=%f,lwSt=%f,lwEt=%f,cwSt=%f,cwEt=%f,"
                "score=%d.",
                LogTag(this), double(t), int(line_), double(line.end), prev ? double(words_[word_ - 1].begin) : -1.0,
                prev ? double(words_[word_ - 1].end) : -1.0, cur ? double(words_[word_].begin) : -1.0,
                cur ? double(words_[word_].end) : -1.0, int(score));
        }
        lineSung_.clear();
        lineRef_.clear();
        if (++line_ >= lines_.size()) finished_ = true;
    }
    clock_ = float(double(clock_) + kFrameMs / 1000.0);
}

namespace {
// Ascending order of the voiced frame notes.
bool CompareVal(float a, float b) { return a < b; }
}  // namespace

float CKaraokeScoreEx::ExtractWordNote(const std::vector<float>& notes) {
    if (notes.empty()) return -1.0f;
    const size_t n = notes.size();
    std::vector<float> voiced;
    for (float e : notes)
        if (e != -1.0f) voiced.push_back(e);
    const size_t unvoiced = n - voiced.size();
    if (unvoiced >= n / 2) return -1.0f;
    std::vector<float> sorted = voiced;
    std::sort(sorted.begin(), sorted.end(), CompareVal);
    const float m = sorted[sorted.size() / 2];
    uint32_t sum = 0;
    for (float e : voiced) {
        const float v = std::fabs(m - e) >= 4 ? m : e;
        sum = uint32_t(std::trunc(double(sum) + v));
    }
    return float(double(sum) / double(voiced.size()) + 0.5);
}

signed char CKaraokeScoreEx::GetLineScoreNew(const std::vector<float>& sung, const std::vector<float>& ref) {
    const size_t T = sung.size();
    auto fold = [](float v) {
        while (v >= 12) v -= 12;
        return v + 1;
    };
    float D = 0;
    int m = 0;
    for (size_t i = 0; i < T && i < ref.size(); ++i) {
        if (sung[i] == -1.0f) continue;
        D += std::fabs(fold(ref[i]) - fold(sung[i]));
        ++m;
    }
    if (m == 0 || T == 0) return 0;
    const float d = D / float(kScoreSpan * m);
    const float f = 1 - std::min(1.0f, d);
    const double score = std::trunc(double(m) * (double(f) * 100) / double(T) + 0.5);
    return static_cast<signed char>(std::clamp(score, 0.0, 100.0));
}

KaraokeScoreWrapper::KaraokeScoreWrapper() {
    capture_ = CAudioCore::Instance()->CreateAudioCapture();
    if (capture_) capture_->Open(44100, 1, 16);
    if (UseNewKaraokeScore()) score_ = IKaraokeScore::Create(44100, 1);
}

KaraokeScoreWrapper::~KaraokeScoreWrapper() {
    if (capture_) capture_->Stop();
    if (score_) {
        score_->SetNotify(nullptr);
        score_->Destroy();
    }
    if (capture_) capture_->Destroy();
}

void KaraokeScoreWrapper::Start(IKaraokeScoreNotify* notify) {
    if (capture_) capture_->Start(this);
    if (score_) score_->SetNotify(notify);
}

void KaraokeScoreWrapper::Stop() {
    if (capture_) capture_->Stop();
    if (score_) score_->SetNotify(nullptr);
}

void KaraokeScoreWrapper::SetLineInfo(const ScoreLineInfo* l, int n) {
    if (score_) score_->SetLineInfo(l, n);
}
void KaraokeScoreWrapper::SetScoreTimeRange(const ScoreTimeRange* w, int n, signed char* out) {
    if (score_) score_->SetScoreTimeRange(w, n, out);
}
void KaraokeScoreWrapper::ResetKaraokeScore(unsigned ms) {
    if (score_) score_->ResetKaraokeScore(ms);
}
void KaraokeScoreWrapper::SetKaraokeTone(int t) {
    if (score_) score_->SetKaraokeTone(t);
}
void KaraokeScoreWrapper::SetDisplayTolerate(float below, float above) {
    if (score_) score_->SetDisplayTolerate(below, above);
}

void KaraokeScoreWrapper::OnCaptureAudioData(const void* data, uint32_t bytes, uint8_t, VADResultKind vad, uint32_t) {
    if (paused_.load() || !UseNewKaraokeScore() || !score_) return;
    score_->Process(static_cast<const char*>(data), int(bytes), vad == kVadActive);
}
