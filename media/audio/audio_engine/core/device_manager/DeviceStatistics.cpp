#include "media/audio/audio_engine/core/device_manager/DeviceStatistics.h"

#include <cstdlib>
#include <functional>

#include "media/audio/audio_engine/base/EngineLog.h"
#include "media/audio/audio_engine/core/AudioCore.h"
#include "media/audio/audio_engine/core/device_manager/AdaptMachineModule.h"
#include "media/audio/audio_engine/core/device_manager/AudioDeviceMgr.h"

namespace {
constexpr size_t kMaxSamples = 20;
}  // namespace

// ------------------------------------------------------------------ checker
CAudioDeviceChecker::CAudioDeviceChecker() : lastLogTick_(GetExactTickCount()) {}

bool CAudioDeviceChecker::SetRecordStatus(const AudioRecordStatus& s) {
    recStatus_.store(s);
    return true;
}

bool CAudioDeviceChecker::SetPlayoutStatus(const AudioPlayoutStatus& s) {
    playStatus_.store(s);
    return true;
}

bool CAudioDeviceChecker::notify(Stall& s, bool running, uint32_t count, const char* format) {
    uint32_t now = GetExactTickCount();
    if (!running) {
        s.startTick = 0;
        return false;
    }
    if (s.startTick == 0) {
        s.startTick = now;
        s.countAtStart = count;
        if (now == 0) return false;
    }
    if (now - s.startTick.load() <= 2000) return false;
    if (count != s.countAtStart.load()) {  // moving: re-arm and watch a new window
        s.armed = true;
        s.startTick = now;
        s.countAtStart = count;
        return false;
    }
    if (s.armed) {
        OutputDebugInfo(format, LogTag(this), 0, static_cast<int>(now - s.startTick.load()));
        s.armed = false;
        return true;
    }
    s.startTick = now;
    s.countAtStart = count;
    return false;
}

bool CAudioDeviceChecker::NotifyRenderError(bool playing, uint32_t playoutCount) {
    return notify(playout_, playing, playoutCount, "CAudioDeviceChecker(%u):Playout Error: %d, %d");
}

bool CAudioDeviceChecker::NotifyRecordingError(bool recording, uint32_t recordCount) {
    return notify(record_, recording, recordCount, "CAudioDeviceChecker(%u):Recording Error: %d, %d");
}

bool CAudioDeviceChecker::NotifyAudioModeChange() {
    const AudioPlayoutStatus play = playStatus_.load();
    if (!play.playing) return false;
    if (play.currentMode == play.shouldBeMode) {
        modeChangeArmed_ = true;
        return false;
    }
    if (!modeChangeArmed_) return false;
    OutputDebugInfo("CAudioDeviceChecker(%u): Audio Mode Change: cur_mode=%d, should_be_mode=%d", LogTag(this),
                    play.currentMode, play.shouldBeMode);
    modeChangeArmed_ = false;
    return true;
}

void CAudioDeviceChecker::OnLogRecordAndPlayoutStatus() {
    const AudioRecordStatus rec = recStatus_.load();
    const AudioPlayoutStatus play = playStatus_.load();
    uint32_t now = GetExactTickCount();
    int tickDiff = static_cast<int>(now - lastLogTick_.load());
    int recordDiff = static_cast<int>(rec.count - recCountAtLog_.load()) * 10;
    int playoutDiff = static_cast<int>(play.count - playCountAtLog_.load()) * 10;
    lastLogTick_ = now;
    recCountAtLog_ = rec.count;
    playCountAtLog_ = play.count;
    // Healthy: the callbacks covered the elapsed time within 10 %.
    auto healthy = [tickDiff](int diff) { return diff > 0 && 0.1 * tickDiff >= std::abs(tickDiff - diff); };
    if (rec.recording) {
        if (healthy(recordDiff) && rec.maxEnergy > 0) {
            recordOk_ = true;
            recordStreak_ = 0;
        } else {
            ++recordStreak_;
            recordOk_ = false;
        }
    }
    if (tickDiff > 0) {
        OutputDebugInfo(
            "CAudioDeviceChecker(%u):OnLogRecordStatus: is %s, recording=%s, sampleRate=%d, MaxRecordEng=%d, "
            "MaxRecordOutEng=%d,CountDiff=%dms, TickDiff=%dms, blockCount=%u, virtualMicVolume=%u",
            LogTag(this), recordOk_ ? "OK" : "Not OK", rec.recording ? "true" : "false", rec.sampleRate, rec.maxEnergy,
            rec.maxOutEnergy, recordDiff, tickDiff, recBlockCount_.load(), rec.virtualMicVolume);
        recBlockCount_ = 0;
    }
    if (play.playing) {
        if (healthy(playoutDiff)) {
            playoutOk_ = true;
            playoutStreak_ = 0;
        } else {
            ++playoutStreak_;
            playoutOk_ = false;
        }
    }
    if (tickDiff > 0) {
        OutputDebugInfo(
            "CAudioDeviceChecker(%u):OnLogPlayoutStatus: is %s, playing=%s, sampleRate=%d, MaxPlayoutEng=%d, "
            "curMode=%d, CountDiff=%dms, TickDiff=%dms, blockCount=%u, virtualSpeakerVolume=%u",
            LogTag(this), playoutOk_ ? "OK" : "Not OK", play.playing ? "true" : "false", play.sampleRate,
            play.maxEnergy, play.currentMode, playoutDiff, tickDiff, playBlockCount_.load(), play.virtualSpeakerVolume);
        playBlockCount_ = 0;
    }
}

void CAudioDeviceChecker::Reset(uint32_t recordCount, uint32_t playoutCount) {
    record_.startTick = 0;
    record_.countAtStart = 0;
    record_.armed = true;
    playout_.startTick = 0;
    playout_.countAtStart = 0;
    playout_.armed = true;
    modeChangeArmed_ = true;
    lastLogTick_ = GetExactTickCount();
    recCountAtLog_ = recordCount;
    playCountAtLog_ = playoutCount;
    recordOk_ = true;
    playoutOk_ = true;
    recordStreak_ = 0;
    playoutStreak_ = 0;
    playBlockCount_ = 0;
    recBlockCount_ = 0;
    recStatus_.store(AudioRecordStatus{});
    playStatus_.store(AudioPlayoutStatus{});
}

// ------------------------------------------------------------------ statistics
DeviceStatistics::DeviceStatistics(CAudioDeviceMgr* mgr) : mgr_(mgr) {}

uint32_t DeviceStatistics::QuickCalculateEnergy(const zqwebrtc::AudioFrame& frame) {
    const int n = frame.samples_per_channel_ * frame.num_channels_;
    uint32_t peak = 0;
    // The core hands over only frames whose samples fit the buffer (the record
    // callback refuses larger device blocks, playout is 44.1 or 48 kHz).
    for (int i = 0; i < n; i += 5) {
        uint32_t v = static_cast<uint32_t>(std::abs(static_cast<int>(frame.data_[i])));
        if (v > peak) peak = v;
    }
    return peak;
}

void DeviceStatistics::raise(std::atomic<uint32_t>& max, uint32_t value) {
    uint32_t cur = max.load(std::memory_order_relaxed);
    while (value > cur && !max.compare_exchange_weak(cur, value, std::memory_order_relaxed)) {}
}

void DeviceStatistics::Samples::sample(uint32_t value, bool timed) {
    uint32_t now = GetExactTickCount();
    if (timed && now - lastTick.load() < 1000) return;
    lastTick = now;
    std::lock_guard<std::mutex> g(lock);
    if (values.size() < kMaxSamples) values.push_back(value);
}

void DeviceStatistics::Samples::drain(std::list<uint32_t>& out) {
    std::lock_guard<std::mutex> g(lock);
    out.insert(out.end(), values.begin(), values.end());
    values.clear();
}

void DeviceStatistics::gapCheck(std::atomic<bool>& first, std::atomic<uint32_t>& lastTick, std::atomic<uint32_t>& count,
                                bool record) {
    uint32_t now = GetExactTickCount();
    if (first.exchange(false)) {
        // the first callback after Start is never a gap
    } else {
        int gap = static_cast<int>(now - lastTick.load());
        if (gap > 100) {
            record ? checker_.IncRecordBlockCount() : checker_.IncPlayBlockCount();
            if (gap > 1000)
                OutputDebugInfo(record ? "DeviceStatistics(%u): Recording Block, callback interval is too long: "
                                         "interval=%u(ms), record_count=%u(10ms)"
                                       : "DeviceStatistics(%u): Playout Block, callback interval is too long: "
                                         "interval=%u(ms), record_count=%u(10ms)",
                                LogTag(this), static_cast<unsigned>(gap), count.load());
        }
    }
    lastTick = now;
    ++count;
}

void DeviceStatistics::UpdateRecordTick() { gapCheck(firstRecord_, lastRecTick_, recordCount_, true); }
void DeviceStatistics::UpdatePlayTick() { gapCheck(firstPlayout_, lastPlayTick_, playoutCount_, false); }

void DeviceStatistics::StartRecordCallbackStatis(const zqwebrtc::AudioFrame& frame) {
    UpdateRecordTick();
    uint32_t e = QuickCalculateEnergy(frame);
    raise(maxRecEnergy_, e);
    recSamples_.sample(e, true);
}

void DeviceStatistics::LogRecordOutEnergy(const zqwebrtc::AudioFrame& frame) {
    uint32_t e = QuickCalculateEnergy(frame);
    raise(maxRecOutEnergy_, e);
    recOutSamples_.sample(e, true);
}

void DeviceStatistics::StartPlayCallbackStatis(const zqwebrtc::AudioFrame& frame) {
    UpdatePlayTick();
    uint32_t e = QuickCalculateEnergy(frame);
    raise(maxPlayEnergy_, e);
    playSamples_.sample(e, true);
}

void DeviceStatistics::Start() {
    playoutCount_ = 0;
    recordCount_ = 0;
    maxRecEnergy_ = maxRecOutEnergy_ = maxPlayEnergy_ = 0;
    lastPlayTick_ = lastRecTick_ = 0;
    autoResetCount_ = 0;
    firstRecord_ = true;
    firstPlayout_ = true;
    recSamples_.lastTick = 0;
    recOutSamples_.lastTick = 0;
}

void DeviceStatistics::Stop() {
    checker_.OnLogRecordAndPlayoutStatus();
    maxRecEnergy_ = maxRecOutEnergy_ = maxPlayEnergy_ = 0;
    checker_.Reset(recordCount_.load(), playoutCount_.load());
    OutputDebugInfo("DeviceStatistics(%u): Stop record_count=%u(10ms), play_count=%u(10ms).", LogTag(this),
                    recordCount_.load(), playoutCount_.load());
}

void DeviceStatistics::GetRecordEnergyList(std::list<uint32_t>& out) { recSamples_.drain(out); }
void DeviceStatistics::GetRecordOutEnergyList(std::list<uint32_t>& out) { recOutSamples_.drain(out); }
void DeviceStatistics::GetPlayoutEnergyList(std::list<uint32_t>& out) { playSamples_.drain(out); }
void DeviceStatistics::GetDeviceVolumeRatioList(std::list<uint32_t>& out) { volumeSamples_.drain(out); }

void DeviceStatistics::ResetDeviceChecker() { checker_.Reset(recordCount_.load(), playoutCount_.load()); }

void DeviceStatistics::LogAudioDeviceStatus(bool force) {
    if (passCounter_.load() % 400 == 0 || force) {
        checker_.OnLogRecordAndPlayoutStatus();
        maxRecEnergy_ = maxRecOutEnergy_ = maxPlayEnergy_ = 0;
    }
}

void DeviceStatistics::loadStatus() {
    CAudioCore* core = CAudioCore::Instance();
    AudioRecordStatus rec;
    rec.recording = mgr_->IsRecording() ? 1 : 0;
    AudioPlayoutStatus play;
    play.playing = mgr_->IsPlaying() ? 1 : 0;
    int volume = 0;
    bool haveVolume = false;
    mgr_->WithAudioDevice([&](zqwebrtc::AudioDeviceModule* device) {
        device->RecordingSampleRate(&rec.sampleRate);
        device->PlayoutSampleRate(&play.sampleRate);
        haveVolume = true;
        device->GetDeviceVolume(&volume);
    });
    rec.streamType = static_cast<uint32_t>(AndroidJniItf::GetRecordStreamType());
    rec.count = recordCount_.load();
    rec.maxEnergy = maxRecEnergy_.load();
    rec.maxOutEnergy = maxRecOutEnergy_.load();
    rec.virtualMicVolume = static_cast<uint32_t>(core->GetVirtualMicVolume());
    checker_.SetRecordStatus(rec);
    play.currentMode = 65535;
    play.shouldBeMode = static_cast<uint32_t>(AndroidJniItf::getCurrentMode());
    play.streamType = static_cast<uint32_t>(AndroidJniItf::GetPlayoutStreamType());
    play.count = playoutCount_.load();
    play.maxEnergy = maxPlayEnergy_.load();
    play.virtualSpeakerVolume = static_cast<uint32_t>(core->GetVirtualSpeakerVolume());
    if (haveVolume) volumeSamples_.sample(static_cast<uint32_t>(volume), false);
    checker_.SetPlayoutStatus(play);
}

void DeviceStatistics::checkDeviceError() {
    CAudioCore* core = CAudioCore::Instance();
    const bool hasDevice = mgr_->GetAudioDevice() != nullptr;
    const bool playing = hasDevice && mgr_->IsPlaying();
    const bool recording = hasDevice && mgr_->IsRecording();
    const bool inCall = mgr_->CheckPhoneCallState();
    const bool interrupted = core->IsInterrupted();
    const bool karaokePaused = core->IsKaraokePaused();
    // The render side is checked and handled (its reset included) before the
    // recording side is looked at; both are checked on every pass.
    struct Direction {
        const char* name;
        std::function<bool()> check;
    } dirs[] = {{"Render", [&] { return checker_.NotifyRenderError(playing, playoutCount_.load()); }},
                {"Record", [&] { return checker_.NotifyRecordingError(recording, recordCount_.load()); }}};
    for (const auto& d : dirs) {
        const bool error = d.check();
        if (interrupted || inCall || !error) continue;
        if (autoResetCount_.load() <= 2) {
            if (!karaokePaused) mgr_->Reset();
            ++autoResetCount_;
        }
        OutputDebugInfo(
            "DeviceStatistics(%u): CheckDeviceError %s inCall=%s, isInterrupted=%s, count=%d, "
            "isKaraokePaused: %d",
            LogTag(this), d.name, "false", "false", autoResetCount_.load(), karaokePaused ? 1 : 0);
    }
}

void DeviceStatistics::CheckDeviceStatus() {
    uint32_t pass = ++passCounter_;
    if (pass % 20 != 0) return;
    loadStatus();
    checkDeviceError();
    if (pass % 400 == 0) {
        checker_.OnLogRecordAndPlayoutStatus();
        maxRecEnergy_ = maxRecOutEnergy_ = maxPlayEnergy_ = 0;
    }
}
