#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

// Numbered application settings the media engine sets one key at a time,
// with typed getters and their fallbacks for absent keys.
class AppConfig {
public:
    static constexpr uint32_t kUnset = 0xFFFFFFFFu;

    AppConfig() = default;
    virtual ~AppConfig() = default;
    AppConfig(const AppConfig&) = delete;
    AppConfig& operator=(const AppConfig&) = delete;

    virtual void getAppConfigs(std::map<uint32_t, uint32_t>& out);
    virtual void setExtraMetaData(std::map<uint8_t, uint32_t>& meta);
    virtual void setExtraAnchorBroadcastData(std::map<uint32_t, uint32_t>& values,
                                             std::map<uint32_t, std::string>& texts);
    virtual void getExtraMetaData(std::map<uint8_t, uint32_t>& out);
    virtual void getExtraAnchorBroadcastData(std::map<uint32_t, uint32_t>& values,
                                             std::map<uint32_t, std::string>& texts);
    virtual void setCodeRateLevel(uint32_t v) { setAppConfig(301, v); }
    virtual void setWatchCropVideo(uint32_t v) { setAppConfig(334, v); }
    virtual void setAudioQuality(uint32_t v) { setAppConfig(105, v); }
    virtual void setAppConfigAudioQuality(uint32_t quality);
    virtual void resetAppConfig();
    virtual void setFetchVideoProxyMethod(uint32_t v) { setAppConfig(500, v); }
    virtual uint32_t getConfigValue(uint32_t key, uint32_t fallback);
    virtual uint32_t getCodeRateLevel() { return getConfigValue(301, kUnset); }
    virtual uint32_t getDownLinkRandomLossRate() { return getConfigValue(3722, 0); }
    virtual uint32_t getDownLinkRandomMinJitter() { return getConfigValue(3723, 0); }
    virtual uint32_t getDownLinkRandomMaxJitter() { return getConfigValue(3724, 0); }
    virtual uint32_t getDownlinkBurstLossRate() { return getConfigValue(3725, 0); }
    virtual uint32_t getDownlinkBurstMinJitter() { return getConfigValue(3726, 0); }
    virtual uint32_t getDownlinkBurstMaxJitter() { return getConfigValue(3727, 0); }
    virtual uint32_t getDownlinkBandWidthLimit() { return getConfigValue(3728, 0); }
    virtual uint32_t getUpLinkRandomLossRate() { return getConfigValue(3822, 0); }
    virtual uint32_t getUpLinkRandomMinJitter() { return getConfigValue(3823, 0); }
    virtual uint32_t getUpLinkRandomMaxJitter() { return getConfigValue(3824, 0); }
    virtual uint32_t getUplinkBurstLossRate() { return getConfigValue(3825, 0); }
    virtual uint32_t getUplinkBurstMinJitter() { return getConfigValue(3826, 0); }
    virtual uint32_t getUplinkBurstMaxJitter() { return getConfigValue(3827, 0); }
    virtual uint32_t getUplinkBandWidthLimit() { return getConfigValue(3828, 0); }
    virtual uint32_t getBurstLossCycle() { return getConfigValue(3921, 0); }
    virtual uint32_t getBurstLossPeriod() { return getConfigValue(3922, 0); }
    virtual uint32_t getApplicationType();
    virtual uint32_t getMaxCodeRate(uint32_t fallback) { return getConfigValue(311, fallback) * 1000u; }
    virtual uint32_t getCurCodeRate() { return getConfigValue(312, 0) * 1000u; }
    virtual uint32_t getTotalCodeRate() { return getConfigValue(313, 0) * 1000u; }
    virtual uint32_t getAudioMinBuffer() { return nonZero(getConfigValue(101, 0), 4000); }
    virtual uint32_t getAudioQuality() { return getConfigValue(105, 2); }
    virtual uint32_t getAppConfigAudioQuality();
    virtual uint32_t getVideoMinJitter() { return nonZero(getConfigValue(201, 0), 4000); }
    virtual uint32_t getEncodeBitRate(uint32_t x) { return x; }
    virtual uint32_t getFlvHttpMode() { return getConfigValue(309, kUnset); }
    virtual uint32_t getVideoEncoderType() { return getConfigValue(338, 0); }
    virtual uint32_t getLowLateMinBuffer() { return getConfigValue(341, 0); }
    virtual uint32_t getPreferSyncMinBuffer() { return getConfigValue(342, 0); }
    virtual uint32_t getPreferSyncMaxBuffer() { return getConfigValue(343, 0); }
    virtual uint32_t getFetchVideoProxyMethod() { return getConfigValue(500, 0); }
    // True when the key was inserted or its value changed.
    virtual bool setAppConfig(uint32_t key, uint32_t value);
    virtual bool isUseCRControl();
    virtual bool isCfgEnableFastPlayHightQualityMode() { return getConfigValue(333, 0) != 0; }
    virtual bool isEnableDownLinkEmulate() { return getConfigValue(3721, 0) == 1; }
    virtual bool isEnableUpLinkEmulate() { return getConfigValue(3821, 0) == 1; }
    virtual bool isAndroidHardDecodeCrash() { return getConfigValue(304, 0) == 1; }
    // Key 316 for HEVC (codec 2002), key 302 for every other codec.
    virtual bool isAppEnableHardwareDecode(uint32_t codec, bool fallback, bool unused);
    virtual bool getLowFlowMode() { return getConfigValue(107, 0) != 0; }
    virtual bool isAutoSubcribeStream() { return getConfigValue(208, 0) != 0; }
    virtual bool isEnableWatchCropVideo() { return getConfigValue(334, 0) != 0; }
    virtual bool isVipUser() { return getConfigValue(335, 0) != 0; }
    virtual bool isPublishNeedMix() { return getConfigValue(336, 0) != 0; }
    virtual bool isEnableRtmpRecorder() { return getConfigValue(337, 0) != 0; }
    virtual bool isJoinLocalMedia() { return getConfigValue(340, 0) != 0; }
    virtual bool isCaptureScreen() { return getConfigValue(345, 0) != 0; }

private:
    static uint32_t nonZero(uint32_t v, uint32_t fallback) { return v != 0 ? v : fallback; }

    std::recursive_mutex m_mutex;
    std::map<uint8_t, uint32_t> m_extraMetaData;
    std::map<uint32_t, uint32_t> m_anchorBroadcastData;
    std::map<uint32_t, std::string> m_anchorBroadcastText;
    std::map<uint32_t, uint32_t> m_configs;
    int32_t m_appAudioQuality = -1;
};

// AB-test values and texts by key. Nothing feeds it yet, so every reader
// gets its fallback or an empty text.
class ABTestConfig {
public:
    ABTestConfig() = default;
    virtual ~ABTestConfig() = default;
    void setConfig(uint32_t key, uint32_t value);
    void setStringConfig(uint32_t key, const std::string& text);
    uint32_t getConfig(uint32_t key, uint32_t fallback);
    std::string getStringConfig(uint32_t key);

private:
    std::recursive_mutex m_mutex;
    std::map<uint32_t, uint32_t> m_values;
    std::map<uint32_t, std::string> m_texts;
};
