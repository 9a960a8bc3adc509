#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <set>

#include "media/transport/config/AudioConfig.h"
#include "media/transport/config/ConfigHelper.h"
#include "media/transport/config/VideoProxyConfig.h"

// The video configuration: the pushed video keys (VideoProxyConfig), the
// video transport state the modules set themselves (subscribe type, fast
// access, inner transport mode, fetch type, flags), and answers that
// combine them with the application configuration and the play module.
// Each state field is one word read and written whole.
class VideoConfig {
public:
    VideoConfig(IConfigModuleParent* parent, IVideoConfigChangeHandler* handler);
    virtual ~VideoConfig();
    VideoConfig(const VideoConfig&) = delete;
    VideoConfig& operator=(const VideoConfig&) = delete;

    virtual VideoProxyConfig* proxy() { return m_proxy; }
    // An empty map is ignored.
    virtual void onLiveVideoConfig(const ConfigKeyMap& configs);
    virtual void checkCurrentStreamStamp(uint32_t count, uint32_t now);
    virtual void setSubscribeType(uint8_t type) { m_subscribeType = type; }
    virtual void setStreamStamp(uint32_t stamp) { m_streamStamp = stamp; }
    virtual void checkFastAccessStatus();
    virtual void resetFastAccess();
    virtual void setSupportServerCycleDetect(bool on) { m_serverCycleDetect = on; }
    virtual void updateP2pSwitch() {}
    virtual void handleMetaDatasInLive(const std::map<uint64_t, std::map<uint16_t, uint32_t>>& metaDatas,
                                       const std::set<uint64_t>& known);
    virtual void onTimeout(uint32_t count, uint32_t now);
    virtual void printVideoProxyCfg(const ConfigKeyMap& configs);
    virtual void getCodeRateControlVals(uint32_t& minimum, uint32_t& maximum, uint32_t& current);
    virtual void resetVideoConfigManager();
    virtual void setCdnSeiMode(bool on) { m_cdnSei = on; }
    virtual void setLoginAndSubscribeMode(bool on);
    virtual void setFetchVideoProxyType(uint32_t type);
    virtual uint32_t getCurCodeRate();
    virtual bool isConfigP2p() const { return false; }
    virtual bool isSupportP2p() const { return m_subscribeType.load() == 2; }
    virtual bool isUsingP2p() const;
    virtual bool isSupportServerCycleDetect() const { return m_serverCycleDetect.load(); }
    virtual bool isConfigServerCycleDetect() const;
    virtual bool isFastPlayHightQualityMode() const;
    virtual bool isCdnProxyMode() const { return m_innerTransMode.load() == 2; }
    virtual bool isCdnSeiMode() const { return m_cdnSei.load(); }
    virtual bool isLoginAndSubscribeMode() const { return m_loginAndSubscribe.load(); }
    // False when already in that mode; otherwise stores it and posts the
    // broadcast-type notification.
    virtual bool updateInnerTransMode(uint32_t mode);
    virtual uint8_t getSubscribeType() const { return m_subscribeType.load(); }
    virtual uint32_t getPublisherMaxBitRate();
    virtual uint32_t getAudioHardwareDelay() const { return 0; }
    virtual uint32_t getInnerTransMode() const { return m_innerTransMode.load(); }
    virtual uint32_t getFetchVideoProxyType() const { return m_fetchType.load(); }
    virtual uint32_t getVideoMinJitterBuffer() const;
    virtual uint32_t getMaxBuffer() const;
    virtual uint32_t getFastAccessInterval() const;

    bool isFastAccess() const { return m_fastAccess.load(); }
    uint32_t getStreamStamp() const { return m_streamStamp.load(); }
    uint32_t getNoSubscribeStamp() const { return m_noSubscribeStamp.load(); }

private:
    void checkNoStreamStamp(uint32_t now);
    void printSubscribeType(uint32_t count);
    void setNoSubscribeStamp(uint32_t stamp);

    IConfigModuleParent* m_parent;
    IVideoConfigChangeHandler* m_handler;
    VideoProxyConfig* m_proxy;
    std::atomic<uint32_t> m_streamStamp{0};
    std::atomic<uint32_t> m_innerTransMode{0};
    std::atomic<uint32_t> m_fetchType{3};
    std::atomic<uint32_t> m_noSubscribeStamp{0};
    std::atomic<uint8_t> m_subscribeType{0};
    std::atomic<bool> m_fastAccess{true};
    std::atomic<bool> m_serverCycleDetect{false};
    std::atomic<bool> m_cdnSei{false};
    std::atomic<bool> m_loginAndSubscribe{false};
};
