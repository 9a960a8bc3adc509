#include "media/transport/info/UserInfo.h"

#include <cstdlib>
#include <string>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/net/MediaUtils.h"
#include "media/transport/common/utils/FrameUtils.h"

namespace {
std::atomic<UserInfo*> g_instance{nullptr};
std::mutex g_lifecycle;

const char* yesNo(bool v) { return v ? "true" : "false"; }
}  // namespace

void UserInfo::create() {
    std::lock_guard<std::mutex> lock(g_lifecycle);
    if (g_instance.load() == nullptr) g_instance.store(new UserInfo);
}

void UserInfo::release() {
    std::lock_guard<std::mutex> lock(g_lifecycle);
    delete g_instance.exchange(nullptr);
}

UserInfo* UserInfo::instance() { return g_instance.load(); }

void UserInfo::setEngineHooks(EngineHooks hooks) { m_hooks = std::move(hooks); }

// Java-style string hash over signed bytes, wrapping modulo 2^32.
uint32_t UserInfo::getHashValue(const char* text) {
    uint32_t h = 0;
    for (const char* p = text; *p != '\0'; ++p)
        h = h * 31 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(*p)));
    return h;
}

void UserInfo::insertAnchorPair(uint32_t uid, const std::string& strUid) {
    const std::string channel = getChannelName();
    if (channel.empty()) return;
    std::lock_guard<std::recursive_mutex> lock(m_identityLock);
    m_anchorUidMap[channel].emplace(uid, strUid);
}

void UserInfo::setUid(uint32_t uid) {
    m_uid = uid;
    const std::string text = std::to_string(uid);
    {
        std::lock_guard<std::mutex> lock(m_textLock);
        m_stringUid = text;
    }
    insertAnchorPair(uid, text);
}

void UserInfo::setUid(std::string strUid) {
    if (strUid.empty()) {
        Logger::m_instance.logger(4, "set empty string uid...");
        return;
    }
    m_uid64Bit = std::strtoull(strUid.c_str(), nullptr, 10);
    {
        std::lock_guard<std::mutex> lock(m_textLock);
        if (strUid != m_stringUid) {
            m_uid = getHashValue(strUid.c_str());
            m_stringUid = strUid;
        }
    }
    if (m_hooks.notifyStrUidMapInLive) m_hooks.notifyStrUidMapInLive(m_uid, strUid, true);
    insertAnchorPair(m_uid, strUid);
}

uint32_t UserInfo::regetStringUidHash(uint32_t salt) {
    const std::string text = getStringUid() + std::to_string(salt);
    m_uid = getHashValue(text.c_str());
    return m_uid;
}

void UserInfo::setStringUidTransDone(uint32_t uid) {
    m_uid = uid;
    m_stringUidTransDone = true;
}

std::string UserInfo::getStringUid() const {
    std::lock_guard<std::mutex> lock(m_textLock);
    return m_stringUid;
}

std::string UserInfo::getNonEmptyStringUid() const {
    if (m_useStringUid) {
        std::string s = getStringUid();
        if (!s.empty()) return s;
    }
    return std::to_string(m_uid.load());
}

bool UserInfo::isDuplicatedUid(uint32_t uid, const std::string& strUid) const {
    return uid == m_uid && strUid != getStringUid();
}

void UserInfo::initUserInfo(AccountInitData& a) {
    m_sdkVersion = a.sdkVersion;
    {
        std::lock_guard<std::mutex> lock(m_textLock);
        m_deviceId = a.deviceId;
        m_phoneInfo = (!a.deviceVersion.empty() && !a.deviceModel.empty()) ? a.deviceVersion + "_" + a.deviceModel
                                                                           : std::string();
    }
    setUid(a.uid);
    m_sid = a.sid;
    m_subSid = a.subSid;
    m_lbsWanIp = a.lbsWanIp;
    m_lbsWanIsp = a.lbsWanIsp;
    m_netState = a.netState;
    {
        std::lock_guard<std::mutex> lock(m_textLock);
        m_cookies.assign(reinterpret_cast<const char*>(a.cookie), a.cookie ? a.cookieLen : 0);
    }
    setLoginModle(a.loginModle);
    m_imsi = a.imsi;
    {
        std::lock_guard<std::mutex> lock(m_textLock);
        m_osVersion = a.osVersion;
        m_appInfo = a.appVersion;
        m_systemVersion = "IOS " + std::to_string(a.osMajorVersion) + "." + std::to_string(a.osMinorVersion);
    }
    m_lowLatencyModeAuto = false;
    Logger::m_instance.logger(10,
                              "UserInfo: init user informationuid:%u sid:%u subsid:%u wanip:%s wanisp:%u mode:%u "
                              "accelerate:%hhu start:%u appInfo:%s",
                              a.uid, a.sid, a.subSid, MediaUtils::ipToString(a.lbsWanIp).c_str(), a.lbsWanIsp,
                              a.loginModle, static_cast<unsigned char>(m_accelerateMode.load()), a.startTick,
                              a.appVersion.c_str());
    // The cookie buffer is ours now.
    if (FrameUtils* fu = FrameUtils::instance())
        fu->freeBuffer(a.cookie, false, false);
    else
        delete[] a.cookie;
    a.cookie = nullptr;
}

void UserInfo::onTimeout(uint32_t seconds) {
    if (seconds % 18 != 0) return;
    const uint32_t appType = m_hooks.applicationType ? m_hooks.applicationType() : 0;
    const bool mute = m_hooks.isAudioMute ? m_hooks.isAudioMute() : false;
    Logger::m_instance.logger(
        10,
        "UserInfo: uid %u sid %u subSid %u loginModle %u sdkVer %u transVer %u clientType %u appType %u netState %u "
        "serviceType %u inBackGround %s phoneInfo %s wifiLevel %s %u, audioMute %s lowLatency %s AnchorSys:%s",
        m_uid.load(), m_sid.load(), m_subSid.load(), m_loginModle.load(), m_sdkVersion.load(), kTransVersion,
        MediaUtils::GetClientType(), appType, m_netState.load(), m_serviceType.load(), yesNo(m_inBackGround),
        getPhoneInfo().c_str(), "UNKNOWN_SIGNAL", m_wifiInfo.load(), yesNo(mute), yesNo(isEnableLowLatency()),
        yesNo(m_inAnchorSys));
}

void UserInfo::setAnchorMapUid(const std::string& channel, const std::map<uint32_t, std::string>& uids) {
    std::lock_guard<std::recursive_mutex> lock(m_identityLock);
    auto& entry = m_anchorUidMap[channel];
    for (const auto& [uid, s] : uids) entry.emplace(uid, s);
}

void UserInfo::removeAnchorMapUid(const std::string& channel) {
    std::lock_guard<std::recursive_mutex> lock(m_identityLock);
    m_anchorUidMap.erase(channel);
    const std::string own = getChannelName();
    if (!own.empty() && channel == own) {
        m_anchorUidMap[channel].emplace(m_uid.load(), getNonEmptyStringUid());
        m_voltaneUidMap.clear();
    }
}

uint32_t UserInfo::getMapingUid(std::map<uint32_t, std::string>& out) {
    std::lock_guard<std::recursive_mutex> lock(m_identityLock);
    uint32_t walked = 0;
    for (const auto& [channel, pairs] : m_anchorUidMap) {
        for (const auto& [uid, s] : pairs) out.emplace(uid, s);
        walked += static_cast<uint32_t>(pairs.size());
    }
    return walked;
}

uint32_t UserInfo::getUidByStrUid(const std::string& strUid) {
    std::lock_guard<std::recursive_mutex> lock(m_identityLock);
    for (const auto& [channel, pairs] : m_anchorUidMap)
        for (const auto& [uid, s] : pairs)
            if (s == strUid) return uid;
    return 0;
}

bool UserInfo::addVoltaneMapingUid(uint32_t uid, const std::string& strUid) {
    std::lock_guard<std::recursive_mutex> lock(m_identityLock);
    auto it = m_voltaneUidMap.find(uid);
    if (it == m_voltaneUidMap.end()) {
        m_voltaneUidMap.emplace(uid, strUid);
        return true;
    }
    if (it->second != strUid) {
        Logger::m_instance.logger(2, "add voltane maping uid fail, uid %u, extUid %s, lastExtUid %s", uid,
                                  strUid.c_str(), it->second.c_str());
    }
    return false;
}

bool UserInfo::removeVoltaneMapingUid(uint32_t uid, const std::string& strUid) {
    std::lock_guard<std::recursive_mutex> lock(m_identityLock);
    auto it = m_voltaneUidMap.find(uid);
    if (it == m_voltaneUidMap.end()) return false;
    if (it->second == strUid) {
        m_voltaneUidMap.erase(it);
        return true;
    }
    Logger::m_instance.logger(2, "remove voltane maping uid fail, uid %u, extUid %s, lastExtUid %s", uid,
                              strUid.c_str(), it->second.c_str());
    return false;
}

std::map<uint32_t, std::string> UserInfo::voltaneUidMap() {
    std::lock_guard<std::recursive_mutex> lock(m_identityLock);
    return m_voltaneUidMap;
}

void UserInfo::setSessUInfo(uint32_t uid, uint32_t sid, uint32_t rolers) {
    if (uid != m_uid || sid != m_subSid) return;
    Logger::m_instance.logger(2, "update sess uesr info uid %u sid %u rolers %u", uid, sid, rolers);
    m_rolers = rolers;
}

void UserInfo::setLoginModle(uint32_t mode) {
    if (mode == m_loginModle) return;
    Logger::m_instance.logger(2, "%s setLoginModle, old=%u, new=%u", "[lowlateSwitch]", m_loginModle.load(), mode);
    m_loginModle = mode;
}

void UserInfo::setAppLowLate(bool v) {
    Logger::m_instance.logger(2, "%s update app lowlate.(%hhu->%hhu)", "[lowlateSwitch]",
                              static_cast<unsigned char>(m_appLowLate.load()), static_cast<unsigned char>(v));
    m_appLowLate = v;
}

bool UserInfo::isVipUser() const {
    if (m_lowLatencyModeAuto) return true;
    return m_hooks.isVipUser ? m_hooks.isVipUser() : false;
}

void UserInfo::setAccelerateMode(bool v) {
    Logger::m_instance.logger(2, "%s update accelerate mode.(%hhu->%hhu)", "[accelerate]",
                              static_cast<unsigned char>(m_accelerateMode.load()), static_cast<unsigned char>(v));
    m_accelerateMode = v;
}

void UserInfo::setInAnchorSys(bool v) {
    m_inAnchorSys = v;
    Logger::m_instance.logger(2, "set in anchor sys %s", yesNo(v));
}

void UserInfo::setServiceType(uint32_t v) {
    Logger::m_instance.logger(2, "set service type: %u", v);
    m_serviceType = v;
}

void UserInfo::setCurLineSeq(uint32_t v) {
    if (v == m_curLineSeq) return;
    Logger::m_instance.logger(2, "update stream line from %u to %u", m_curLineSeq.load(), v);
    m_curLineSeq = v;
}

bool UserInfo::isUseClockGetTime() const { return std::atof(getOsVersion().c_str()) >= 10.0; }

#define TEXT_ACCESSORS(Setter, Getter, field)         \
    void UserInfo::Setter(const std::string& v) {     \
        std::lock_guard<std::mutex> lock(m_textLock); \
        field = v;                                    \
    }                                                 \
    std::string UserInfo::Getter() const {            \
        std::lock_guard<std::mutex> lock(m_textLock); \
        return field;                                 \
    }

TEXT_ACCESSORS(setCookies, getCookies, m_cookies)
TEXT_ACCESSORS(setPhoneInfo, getPhoneInfo, m_phoneInfo)
TEXT_ACCESSORS(setSystemVersion, getSystemVersion, m_systemVersion)
TEXT_ACCESSORS(setAppInfo, getAppInfo, m_appInfo)
TEXT_ACCESSORS(setChannelName, getChannelName, m_channelName)
#undef TEXT_ACCESSORS

std::string UserInfo::getDeviceId() const {
    std::lock_guard<std::mutex> lock(m_textLock);
    return m_deviceId;
}

std::string UserInfo::getOsVersion() const {
    std::lock_guard<std::mutex> lock(m_textLock);
    return m_osVersion;
}
