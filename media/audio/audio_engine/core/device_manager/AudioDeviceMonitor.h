#pragma once
// The analytics texts of the device layer ("&dra1=...&dra2=..."): capture
// and encode, render, and per-stream decode, each reporting the interval
// since the previous fetch of the same text; and the headset monitor through
// which a headset change reaches its observers.

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/audio/audio_engine/base/AudioTypes.h"
#include "media/audio/audiocodec/processor/AudioProcessor.h"
#include "media/audio/audio_engine/webrtc/system_wrappers/SystemWrappers.h"

class CAudioDeviceMgr;

// Stream encoders and decoders register here while they exist (the engine
// core installs the monitor of its device manager as the processors'
// registry), so the statistics texts can read their counters.
class CAudioDeviceMonitor : public AudioProcessorRegistry {
public:
    explicit CAudioDeviceMonitor(CAudioDeviceMgr* mgr);
    ~CAudioDeviceMonitor() override;

    void AddAudioEncoder(AudioProcessor*& encoder) override;
    void AddAudioDecoder(AudioProcessor*& decoder) override;
    void RemoveAudioEncoder(AudioProcessor*& encoder) override;
    void RemoveAudioDecoder(AudioProcessor*& decoder) override;
    void SetAudioProfile(AudioEngineFeature_t feature);
    // The text stays valid until the next call or the monitor's end; it is not
    // zero-terminated when it fills the buffer: use the length.
    bool GetAudioCaptureAndEncodeStatvoStatInfo(char*& text, int& length);
    bool GetAudioRenderStatvoStatInfo(char*& text, int& length);
    bool GetAudioStreamDecodeStatvoStatInfo(unsigned int uid, char*& text, int& length);

    static std::string SdkVerToIntString();
    static std::string IntToString(int value);
    static std::string urlEncode(const std::string& text);
    static char toHex(unsigned char value);
    // 0..32768 frame energy to 0..100.
    static unsigned CalcAudioVolume(unsigned energy);
    void StatvoStatStringToBuf(const std::string& text, char*& out, int& length);
    void LoadAudioEngineInfo() {}
    void CreateDeviceMonitorThread();
    void ReleaseDeviceMonitorThread();

private:
    using TextMap = std::map<std::string, std::string>;
    static std::string pack(const TextMap& map);
    static std::string energyList(const std::list<uint32_t>& values, bool scaled);
    static bool threadRun(void* obj);

    std::unique_ptr<zqwebrtc::CriticalSectionWrapper> lock_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> threadFinished_{true};
    std::unique_ptr<zqwebrtc::ThreadWrapper> thread_;
    std::unique_ptr<zqwebrtc::EventWrapper> event_;
    std::list<AudioProcessor*> decoders_;
    std::list<AudioProcessor*> encoders_;
    uint32_t recordCountAtReport_ = 0;
    uint32_t playoutCountAtReport_ = 0;
    std::vector<char> text_;
    CAudioDeviceMgr* mgr_;
    std::atomic<AudioEngineFeature_t> profile_{kAudioEngineFeatureCommon};
};

class HeadsetChangeHanleCallback {
public:
    virtual ~HeadsetChangeHanleCallback() = default;
    virtual void HeadsetChangeProcess(bool in) = 0;
};

class AudioHeadsetMonitor {
public:
    AudioHeadsetMonitor();
    void AddHanleCallback(HeadsetChangeHanleCallback* cb);
    void RemoveHanleCallback(HeadsetChangeHanleCallback* cb);
    // Calls every callback (under the monitor's lock) when the status changes.
    void ChangeHeadsetStatus(bool in);
    bool GetHeadsetStatus() const { return status_.load(); }
    void InitMonitor();
    void UninitMonitor();

private:
    std::unique_ptr<zqwebrtc::CriticalSectionWrapper> lock_;
    std::atomic<bool> status_{false};
    std::vector<HeadsetChangeHanleCallback*> callbacks_;
};
