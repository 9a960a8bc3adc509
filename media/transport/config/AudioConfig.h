#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>

#include "media/transport/config/ConfigHelper.h"

class AppConfig;
class VideoConfig;

// The registry as the audio and video configurations see it.
class IConfigModuleParent {
public:
    virtual ~IConfigModuleParent() = default;
    virtual AppConfig* app() = 0;
    virtual VideoConfig* video() = 0;
};

// The numeric audio keys pushed by the remote configuration (kind 2), with
// their construction defaults and typed getters.
class AudioProxyConfig {
public:
    AudioProxyConfig();
    void onLiveAudioConfig(const ConfigKeyMap& incoming, ConfigChangeMap& changes) {
        m_keys.replace(incoming, changes);
    }
    uint32_t getValue(uint32_t key, uint32_t fallback) const { return m_keys.get(key, fallback); }

    bool getOpenBigDataStatics() const { return getValue(1, 0) != 0; }
    uint32_t getAssembleFrameNum() const { return getValue(2, 0) & 0xFF; }
    uint32_t getAssembleQualityFrameNum() const { return getValue(3, 0) & 0xFF; }
    uint32_t getFrameTransMode() const { return getValue(4, 0) & 0xFF; }
    uint32_t getBigDataStaticsMinPkgCnt() const;
    uint32_t getBigDataStaticsIntv() const;
    bool getMultiResend() const { return getValue(8, 1) != 0; }
    bool getUpDoubleCp() const { return getValue(9, 0) != 0; }
    uint32_t getResendInterval() const { return getValue(10, 0); }
    uint32_t getResendTimeout() const { return getValue(11, 0); }
    uint32_t getResnedNakInterval() const { return getValue(12, 0); }
    uint32_t getResendSackInterval() const { return getValue(13, 0); }
    bool getSendNakViaTCP() const { return getValue(14, 0) != 0; }
    double getUploadResendLimit() const;
    uint32_t getAudioUploadFlowLimit() const;
    uint32_t getRsFecMAndLoss() const { return getValue(20, 0); }
    uint32_t getRsFecMAndN() const { return getValue(21, 0); }
    int32_t getAudioQuality() const { return static_cast<int32_t>(getValue(24, 0xFFFFFFFFu)); }
    uint32_t getAccelerateModeSdkVer() const { return getValue(27, 0); }
    bool isAccelerateMode() const;
    int32_t getAccMinOverJitter() const { return static_cast<int32_t>(getValue(28, 0xFFFFFFFFu)); }
    int32_t getAccDecreseOverJitterStep() const { return static_cast<int32_t>(getValue(29, 0xFFFFFFFFu)); }
    uint32_t getFirstUplinkRtoPara() const { return getValue(31, 0) >> 16; }
    uint32_t getNextUplinkRtoPara() const { return getValue(31, 0) & 0xFFFF; }
    uint32_t getLowDelayMinBuffer() const { return getValue(32, 0); }
    uint32_t getLowDelayRedundantBuffer() const;
    uint32_t getSDKAliveTimeNew() const { return getValue(34, 1800000); }
    uint32_t getRsFecRttThreshold() const { return getValue(36, 0); }
    uint32_t getMinJitterBuffer() const { return getValue(37, 0); }
    bool isEnableProxyMachineDetect() const { return getValue(38, 0) != 0; }
    uint32_t getProxyDetectPayloadSize() const { return getValue(439, 0); }
    uint32_t getProxyDetectPingInterval() const { return getValue(440, 0); }
    uint32_t getProxyDetectInterval() const { return getValue(441, 0); }
    uint32_t getProxyDetectSyncAvpInterval() const { return getValue(452, 0); }
    bool isDisableResetDecodeDelta() const { return false; }
    bool isEnableHttps() const { return true; }

    // Bits of key 16 (false when the key is absent).
    bool isConfigEnableMultiSync() const { return bit16(3); }
    bool isDisableDynaDoubleCopy() const { return bit16(4); }
    bool isEnableKeyAudioUpload() const { return bit16(5); }
    bool isNewAudioQualityOn() const { return bit16(7); }
    bool isDisableCheckThreadJoin() const { return bit16(8); }
    bool isEnableSidForward() const { return bit16(10); }
    bool isUseUploadOptimization() const { return bit16(13); }
    bool isEnableAdjustBufferByRtt() const { return bit16(20); }
    bool isEnableJitterMonitorOpt() const { return bit16(21); }
    bool isEnableSwitchLowLatencyImmed() const { return bit16(22); }
    uint32_t getLowLatencySyncLevel() const;
    bool isEnableQuickDiscardInactiveInVideoMode() const;

    LockedKeyMap& keys() { return m_keys; }

private:
    bool bit16(unsigned b) const { return (getValue(16, 0) >> b) & 1u; }
    LockedKeyMap m_keys;
};

// The audio configuration: the pushed audio keys, a flow mode per channel
// profile derived from them, the mute state, and buffer settings that
// combine audio, application and video keys.
class AudioConfig {
public:
    AudioConfig(IConfigModuleParent* parent, IAudioConfigChangeHandler* handler);
    virtual ~AudioConfig();
    AudioConfig(const AudioConfig&) = delete;
    AudioConfig& operator=(const AudioConfig&) = delete;

    virtual AudioProxyConfig* proxy() { return m_proxy; }
    // Applied also when empty: it then clears every audio key.
    virtual void onLiveAudioConfig(const ConfigKeyMap& configs);
    virtual void onMuteAudio(bool mute, bool fromApp);
    virtual bool isAudioMute() const { return m_appMute.load() || m_interruptMute.load(); }
    virtual bool isInterruptMute() const { return m_interruptMute.load(); }
    virtual bool isNotAllowPlayContFrame() const;
    virtual uint32_t getAudioMinJitterBuffer() const;
    virtual uint32_t getLowLateMinBuffer() const;
    virtual uint32_t getAudioFlowMode(uint32_t channelProfile);
    virtual uint64_t getAudioGroupId() const;

private:
    struct ChannelProfileConfig {
        bool mode3 = false;
        bool mode2 = false;
    };
    void updateFlowModes(const ConfigChangeMap& changes);

    IConfigModuleParent* m_parent;
    AudioProxyConfig* m_proxy;
    IAudioConfigChangeHandler* m_handler;
    std::atomic<bool> m_appMute{false};
    std::atomic<bool> m_interruptMute{false};
    std::recursive_mutex m_flowMutex;
    std::map<uint16_t, ChannelProfileConfig> m_flowModes;
};

// The numeric global keys pushed by the remote configuration (kind 1).
class GlobalProxyConfig {
public:
    GlobalProxyConfig();
    virtual ~GlobalProxyConfig() = default;
    void onLiveGlobalConfig(const ConfigKeyMap& incoming, ConfigChangeMap& changes) {
        m_keys.replace(incoming, changes);
    }
    uint32_t getValue(uint32_t key, uint32_t fallback, const ConfigKeyMap& map) const;
    bool isEnableProxyMachineDetect() const { return m_keys.get(100, 0) != 0; }
    uint32_t getProxyDetectPayloadSize() const { return m_keys.get(102, 80); }
    uint32_t getProxyDetectPingInterval() const { return m_keys.get(103, 50); }
    uint32_t getProxyDetectInterval() const { return m_keys.get(104, 5000); }
    uint32_t getProxyDetectSyncAvpInterval() const { return m_keys.get(105, 20); }
    bool getClientVideoSimpProtocolOpt() const { return m_keys.get(106, 0) != 0; }

private:
    LockedKeyMap m_keys;
};

// The global configuration: pushed global keys and transport state set by
// the link and status modules.
class GlobalConfig {
public:
    explicit GlobalConfig(IGlobalConfigChangeHandler* handler);
    virtual ~GlobalConfig();
    GlobalConfig(const GlobalConfig&) = delete;
    GlobalConfig& operator=(const GlobalConfig&) = delete;

    // An empty map is ignored.
    void onLiveGlobalConfig(const ConfigKeyMap& configs);
    GlobalProxyConfig* proxy() { return m_proxy; }
    void setLoginAndSubscribeMode(bool on);
    bool isLoginAndSubscribeMode() const { return m_loginAndSubscribe.load(); }
    void setFetchVideoProxyType(uint32_t type);
    uint32_t getFetchVideoProxyType() const;
    uint32_t storedFetchVideoProxyType() const { return m_fetchType.load(); }
    bool updateInnerTransMode(uint32_t mode);
    uint32_t getInnerTransMode() const { return m_innerTransMode.load(); }

private:
    std::atomic<bool> m_loginAndSubscribe{false};
    std::atomic<uint32_t> m_fetchType{0};
    std::atomic<uint32_t> m_innerTransMode{0};
    GlobalProxyConfig* m_proxy;
    IGlobalConfigChangeHandler* m_handler;
};
