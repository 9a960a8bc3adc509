#pragma once
// Device callback statistics and the health checker. The capture and render
// callbacks count blocks, note gaps (over 100 ms a block, over 1000 ms a log
// line) and frame energies, and sample one energy per second for the
// analytics texts. Once per device-manager pass the status is loaded every
// 20 passes; a direction whose callback count has not moved for more than
// 2000 ms while it should run is reported once, and the manager resets the
// device at most three times per start. Counters are relaxed atomics: a
// reader may see a value one callback old.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <list>
#include <mutex>

#include "media/audio/audio_engine/base/AudioFrame.h"
#include "media/audio/audio_engine/base/AudioTypes.h"

class CAudioDeviceMgr;

struct AudioRecordStatus {
    uint32_t recording = 0, sampleRate = 0, streamType = 0, reserved = 0, count = 0, maxEnergy = 0, maxOutEnergy = 0,
             virtualMicVolume = 0;
};

struct AudioPlayoutStatus {
    uint32_t playing = 0, currentMode = 0, shouldBeMode = 0, sampleRate = 0, streamType = 0, reserved = 0, count = 0,
             maxEnergy = 0, virtualSpeakerVolume = 0;
};

// A record of 32-bit fields kept as one atomic word per field: written and
// read field by field without a lock, so a reader may see fields of two
// successive writes.
template <typename Record>
class AtomicWords {
public:
    static_assert(sizeof(Record) % sizeof(uint32_t) == 0, "a record of 32-bit fields");
    void store(const Record& r) {
        uint32_t w[kWords];
        std::memcpy(w, &r, sizeof r);
        for (size_t i = 0; i < kWords; ++i) words_[i].store(w[i], std::memory_order_relaxed);
    }
    Record load() const {
        uint32_t w[kWords];
        for (size_t i = 0; i < kWords; ++i) w[i] = words_[i].load(std::memory_order_relaxed);
        Record r;
        std::memcpy(&r, w, sizeof r);
        return r;
    }

private:
    static constexpr size_t kWords = sizeof(Record) / sizeof(uint32_t);
    std::atomic<uint32_t> words_[kWords] = {};
};

class CAudioDeviceChecker {
public:
    CAudioDeviceChecker();
    bool SetRecordStatus(const AudioRecordStatus& s);
    bool SetPlayoutStatus(const AudioPlayoutStatus& s);
    void OnLogRecordAndPlayoutStatus();
    bool NotifyRenderError(bool playing, uint32_t playoutCount);
    bool NotifyRecordingError(bool recording, uint32_t recordCount);
    bool NotifyAudioModeChange();
    void IncPlayBlockCount() { ++playBlockCount_; }
    void IncRecordBlockCount() { ++recBlockCount_; }
    void Reset(uint32_t recordCount, uint32_t playoutCount);
    bool recordOk() const { return recordOk_.load(); }
    bool playoutOk() const { return playoutOk_.load(); }
    int recordNotOkStreak() const { return recordStreak_.load(); }

private:
    struct Stall {
        std::atomic<uint32_t> startTick{0};
        std::atomic<uint32_t> countAtStart{0};
        std::atomic<bool> armed{true};
    };
    bool notify(Stall& s, bool running, uint32_t count, const char* format);

    Stall record_, playout_;
    AtomicWords<AudioRecordStatus> recStatus_;
    AtomicWords<AudioPlayoutStatus> playStatus_;
    std::atomic<uint32_t> lastLogTick_;
    std::atomic<uint32_t> recCountAtLog_{0}, playCountAtLog_{0};
    std::atomic<bool> recordOk_{true};
    std::atomic<int> recordStreak_{0};
    std::atomic<bool> playoutOk_{true};
    std::atomic<int> playoutStreak_{0};
    std::atomic<bool> modeChangeArmed_{true};
    std::atomic<uint32_t> playBlockCount_{0}, recBlockCount_{0};
};

class DeviceStatistics {
public:
    explicit DeviceStatistics(CAudioDeviceMgr* mgr);

    void StartRecordCallbackStatis(const zqwebrtc::AudioFrame& frame);
    void LogRecordOutEnergy(const zqwebrtc::AudioFrame& frame);
    void StartPlayCallbackStatis(const zqwebrtc::AudioFrame& frame);
    void CheckDeviceStatus();
    void Start();
    void Stop();
    void SetAudioProfile(AudioEngineFeature_t feature) { profile_.store(feature); }
    uint32_t GettotalRecordingCount() const { return recordCount_.load(); }
    uint32_t GettotalPlayoutCount() const { return playoutCount_.load(); }
    uint32_t GetRecordingMaxDataEnergy() const { return maxRecEnergy_.load(); }
    uint32_t GetRecordingOutMaxDataEnergy() const { return maxRecOutEnergy_.load(); }
    uint32_t GetPlayoutMaxDataEnergy() const { return maxPlayEnergy_.load(); }
    void GetRecordEnergyList(std::list<uint32_t>& out);
    void GetRecordOutEnergyList(std::list<uint32_t>& out);
    void GetPlayoutEnergyList(std::list<uint32_t>& out);
    void GetDeviceVolumeRatioList(std::list<uint32_t>& out);
    void ResetDeviceChecker();
    void LogAudioDeviceStatus(bool force);
    static uint32_t QuickCalculateEnergy(const zqwebrtc::AudioFrame& frame);
    void UpdateRecordTick();
    void UpdatePlayTick();
    void CheckDeviceAudioModeChange() {}
    int automaticResetCount() const { return autoResetCount_.load(); }
    CAudioDeviceChecker& checker() { return checker_; }

private:
    struct Samples {
        std::mutex lock;
        std::list<uint32_t> values;
        std::atomic<uint32_t> lastTick{0};
        void sample(uint32_t value, bool timed);
        void drain(std::list<uint32_t>& out);
    };
    void gapCheck(std::atomic<bool>& first, std::atomic<uint32_t>& lastTick, std::atomic<uint32_t>& count, bool record);
    static void raise(std::atomic<uint32_t>& max, uint32_t value);
    void loadStatus();
    void checkDeviceError();

    std::atomic<uint32_t> playoutCount_{0}, recordCount_{0};
    std::atomic<uint32_t> maxRecEnergy_{0}, maxRecOutEnergy_{0}, maxPlayEnergy_{0};
    std::atomic<uint32_t> lastPlayTick_{0}, lastRecTick_{0};
    std::atomic<int> autoResetCount_{0};
    std::atomic<bool> firstRecord_{true}, firstPlayout_{true};
    std::atomic<uint32_t> passCounter_{0};
    CAudioDeviceChecker checker_;
    CAudioDeviceMgr* mgr_;
    Samples recSamples_, recOutSamples_, playSamples_, volumeSamples_;
    std::atomic<AudioEngineFeature_t> profile_{kAudioEngineFeatureCommon};
};
