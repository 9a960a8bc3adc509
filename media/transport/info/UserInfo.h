#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "media/transport/info/AccountInitData.h"

// Who this client is inside the media transport: uid and string uid, channel
// and sub-channel, versions and device texts, network facts, session flags,
// and the maps between uids and string uids of other users.
class UserInfo {
public:
    // What the record asks of the transport engine; the engine installs
    // these at start (tests install their own).
    struct EngineHooks {
        std::function<void(uint32_t uid, const std::string& strUid, bool online)> notifyStrUidMapInLive;
        std::function<bool()> isVipUser;  // the application configuration's answer
        std::function<uint32_t()> applicationType;
        std::function<bool()> isAudioMute;
    };

    static constexpr uint32_t kTransVersion = 250500392;

    static void create();
    static void release();
    static UserInfo* instance();

    virtual ~UserInfo() = default;

    void setEngineHooks(EngineHooks hooks);

    void initUserInfo(AccountInitData& account);
    void onTimeout(uint32_t seconds);

    void setUid(uint32_t uid);
    void setUid(std::string strUid);
    uint32_t regetStringUidHash(uint32_t salt);
    static uint32_t getHashValue(const char* text);
    void setStringUidTransDone(uint32_t uid);
    uint32_t getUid() const { return m_uid; }
    uint64_t getUid64Bit() const { return m_uid64Bit; }
    std::string getStringUid() const;
    std::string getNonEmptyStringUid() const;
    void setUseStringUid(bool v) { m_useStringUid = v; }
    bool isUseStringUid() const { return m_useStringUid; }
    bool isStringUidTransDone() const { return m_stringUidTransDone; }
    bool isDuplicatedUid(uint32_t uid, const std::string& strUid) const;

    void setAnchorMapUid(const std::string& channel, const std::map<uint32_t, std::string>& uids);
    void removeAnchorMapUid(const std::string& channel);
    uint32_t getMapingUid(std::map<uint32_t, std::string>& out);
    uint32_t getUidByStrUid(const std::string& strUid);
    bool addVoltaneMapingUid(uint32_t uid, const std::string& strUid);
    bool removeVoltaneMapingUid(uint32_t uid, const std::string& strUid);

    void setSessUInfo(uint32_t uid, uint32_t sid, uint32_t rolers);
    uint32_t getRolers() const { return m_rolers; }
    void setLoginModle(uint32_t mode);
    uint32_t getLoginModle() const { return m_loginModle; }
    bool isLoginLowLantency() const { return m_loginModle != 0; }
    void setAppLowLate(bool v);
    bool isAppLowLate() const { return m_appLowLate; }
    void setLowLatencyModeAuto(bool v) { m_lowLatencyModeAuto = v; }
    bool isLowLatencyModeAuto() const { return m_lowLatencyModeAuto; }
    bool isEnableLowLatency() const { return m_loginModle != 0 || m_lowLatencyModeAuto || m_appLowLate; }
    bool isVipUser() const;
    void setAccelerateMode(bool v);
    bool isAccelerateMode() const { return m_accelerateMode; }
    void setInAnchorSys(bool v);
    bool isInAnchorSys() const { return m_inAnchorSys; }
    void setServiceType(uint32_t v);
    uint32_t getServiceType() const { return m_serviceType; }
    uint32_t getServiceTypeInLive() const { return 0; }
    void setCurLineSeq(uint32_t v);
    uint32_t getCurLineSeq() const { return m_curLineSeq; }
    void setCheckThreadJoinStatus(uint32_t v) { m_checkThreadJoin = v != 0; }
    bool isCheckThreadJoin() const { return m_checkThreadJoin; }
    bool isHighCommutMode() const { return m_commutMode == 1; }
    uint32_t getClientWanIp() const { return m_apWanIp != 0 ? m_apWanIp : m_lbsWanIp; }
    void setApWanIp(uint32_t v) { m_apWanIp = v; }
    uint32_t getApWanIp() const { return m_apWanIp; }
    void setLbsWanIp(uint32_t v) { m_lbsWanIp = v; }
    uint32_t getLbsWanIp() const { return m_lbsWanIp; }
    void setLbsWanIsp(uint32_t v) { m_lbsWanIsp = v; }
    uint32_t getLbsWanIsp() const { return m_lbsWanIsp; }
    std::string getWifiLevel(uint32_t) const { return "UNKNOWN_SIGNAL"; }
    uint32_t getP2PSubstreamId(uint32_t n) const { return (n / 2) % m_subStreamNum; }
    // The count must stay positive: 0 is ignored.
    void setSubStreamNum(uint32_t n) {
        if (n != 0) m_subStreamNum = n;
    }
    uint32_t getSubStreamNum() const { return m_subStreamNum; }
    bool isUseClockGetTime() const;

    void setSid(uint32_t v) { m_sid = v; }
    uint32_t getSid() const { return m_sid; }
    void setSubSid(uint32_t v) { m_subSid = v; }
    uint32_t getSubSid() const { return m_subSid; }
    void setSceneId(uint32_t v) { m_sceneId = v; }
    uint32_t getSceneId() const { return m_sceneId; }
    uint32_t getSdkVersion() const { return m_sdkVersion; }
    uint32_t getTransVersion() const { return kTransVersion; }
    void setNetState(uint32_t v) { m_netState = v; }
    uint32_t getNetState() const { return m_netState; }
    void setWifiInfo(uint32_t v) { m_wifiInfo = v; }
    uint32_t getWifiInfo() const { return m_wifiInfo; }
    void setImsi(uint64_t v) { m_imsi = v; }
    uint64_t getImsi() const { return m_imsi; }
    void setCookies(const std::string& v);
    std::string getCookies() const;
    void setPhoneInfo(const std::string& v);
    std::string getPhoneInfo() const;
    std::string getDeviceId() const;
    void setSystemVersion(const std::string& v);
    std::string getSystemVersion() const;
    void setAppInfo(const std::string& v);
    std::string getAppInfo() const;
    void setChannelName(const std::string& v);
    std::string getChannelName() const;
    std::string getOsVersion() const;
    void setMultiRouter(bool v) { m_multiRouter = v; }
    bool isMultiRouter() const { return m_multiRouter; }
    void setInBackGround(bool v) { m_inBackGround = v; }
    bool isInBackGround() const { return m_inBackGround; }
    void setLoudSpeaker(bool v) { m_loudSpeaker = v; }
    bool isLoudSpeaker() const { return m_loudSpeaker; }
    void setMediaJoined(bool v) { m_mediaJoined = v; }
    bool isMediaJoined() const { return m_mediaJoined; }
    void setVoiceOnlySdk(bool v) { m_voiceOnlySdk = v; }
    bool isVoiceOnlySdk() const { return m_voiceOnlySdk; }

    std::map<uint32_t, std::string> voltaneUidMap();

protected:
    UserInfo() = default;

private:
    void insertAnchorPair(uint32_t uid, const std::string& strUid);

    std::atomic<uint32_t> m_uid{0};
    std::atomic<uint64_t> m_uid64Bit{0};
    std::atomic<bool> m_useStringUid{false};
    std::atomic<bool> m_stringUidTransDone{false};
    std::atomic<uint32_t> m_sid{0};
    std::atomic<uint32_t> m_subSid{0};
    std::atomic<uint32_t> m_sceneId{0};
    std::atomic<uint32_t> m_sdkVersion{0};
    std::atomic<uint32_t> m_netState{127};
    std::atomic<uint32_t> m_wifiInfo{0};
    std::atomic<uint32_t> m_lbsWanIp{0};
    std::atomic<uint32_t> m_lbsWanIsp{0};
    std::atomic<uint32_t> m_apWanIp{0};
    std::atomic<uint64_t> m_imsi{0};
    std::atomic<uint32_t> m_serviceType{0};
    std::atomic<uint32_t> m_rolers{0};
    std::atomic<uint32_t> m_loginModle{0};
    std::atomic<bool> m_lowLatencyModeAuto{false};
    std::atomic<bool> m_appLowLate{false};
    std::atomic<bool> m_accelerateMode{false};
    std::atomic<bool> m_inBackGround{false};
    std::atomic<bool> m_loudSpeaker{false};
    std::atomic<bool> m_mediaJoined{false};
    std::atomic<bool> m_inAnchorSys{false};
    std::atomic<bool> m_voiceOnlySdk{false};
    std::atomic<bool> m_multiRouter{false};
    std::atomic<bool> m_checkThreadJoin{true};
    std::atomic<uint32_t> m_subStreamNum{15};
    std::atomic<uint32_t> m_curLineSeq{0xFFFFFFFFu};
    std::atomic<uint32_t> m_commutMode{1};

    // Texts change rarely but are read from several threads: they share a
    // lock of their own (std::string is not a single word).
    mutable std::mutex m_textLock;
    std::string m_stringUid;
    std::string m_channelName;
    std::string m_phoneInfo;
    std::string m_deviceId;
    std::string m_systemVersion;
    std::string m_osVersion;
    std::string m_appInfo;
    std::string m_cookies;

    std::recursive_mutex m_identityLock;  // guards both maps
    std::map<std::string, std::map<uint32_t, std::string>> m_anchorUidMap;
    std::map<uint32_t, std::string> m_voltaneUidMap;

    EngineHooks m_hooks;
};
