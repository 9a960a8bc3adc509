#include "media/transport/config/VideoConfig.h"

#include <algorithm>

#include "media/transport/bridge/BridgeModule.h"
#include "media/transport/common/log/Logger.h"
#include "media/transport/common/tools/PooledStrStream.h"
#include "media/transport/common/tools/VideoCalculate.h"
#include "media/transport/common/utils/TimeUtils.h"
#include "media/transport/config/AppConfig.h"
#include "media/transport/config/ConfigModule.h"
#include "media/transport/config/VideoConfigPeers.h"
#include "media/transport/info/AppIdInfo.h"
#include "media/transport/info/RuntimeStatus.h"
#include "media/transport/info/UserInfo.h"

namespace {
constexpr const char* kP2pTag = "[p2pSwitch]";

IVideoConfigDownlink* play() { return VideoConfigPeers::downlink(); }

uint32_t tickNow() {
    TimeUtils* t = TimeUtils::instance();
    return t != nullptr ? t->getTickCount() : TimeUtils::readTick();
}

uint32_t localTick() {
    TimeUtils* t = TimeUtils::instance();
    return t != nullptr ? t->getLocalTickCount() : TimeUtils::readTick();
}

bool userLowLatency() {
    UserInfo* u = UserInfo::instance();
    return u != nullptr && u->isEnableLowLatency();
}

// b is later than a when b - a lies in [1, 2^31 - 2].
bool laterThan(uint32_t b, uint32_t a) {
    uint32_t d = b - a;
    return d >= 1 && d <= 0x7FFFFFFEu;
}
}  // namespace

VideoConfig::VideoConfig(IConfigModuleParent* parent, IVideoConfigChangeHandler* handler)
    : m_parent(parent), m_handler(handler), m_proxy(new VideoProxyConfig()) {
    resetFastAccess();
}

VideoConfig::~VideoConfig() {
    delete m_proxy;
    m_proxy = nullptr;
}

void VideoConfig::onLiveVideoConfig(const ConfigKeyMap& configs) {
    if (configs.empty()) return;
    printVideoProxyCfg(configs);
    ConfigChangeMap changes;
    m_proxy->onLiveVideoConfig(configs, changes);
    if (m_handler != nullptr) m_handler->onVideoConfigChange(changes);
}

void VideoConfig::printVideoProxyCfg(const ConfigKeyMap& configs) {
    PooledStrStream s;
    AppIdInfo* app = AppIdInfo::instance();
    *s << "[config]"
       << " " << (app != nullptr ? app->getAppId() : 0u) << " recv video config";
    for (const auto& [k, v] : configs) *s << ", " << k << ":" << v;
    Logger::m_instance.logger(2, "%s", s->str());
}

void VideoConfig::onTimeout(uint32_t count, uint32_t now) {
    checkCurrentStreamStamp(count, now);
    checkNoStreamStamp(now);
    printSubscribeType(count);
}

void VideoConfig::checkCurrentStreamStamp(uint32_t count, uint32_t now) {
    if (count % 3 != 0) return;
    uint32_t stamp = m_streamStamp.load();
    if (m_fastAccess.load() && stamp != 0 && now - stamp > 10000) {
        Logger::m_instance.logger(2, "%s fast access force finished", "[videoFastAccess]");
        m_fastAccess = false;
    }
    updateP2pSwitch();
}

void VideoConfig::checkNoStreamStamp(uint32_t now) {
    IVideoConfigDownlink* p = play();
    if (p == nullptr || p->getVideoStreamSize() == 0) return;
    if (p->hasSubscribeStreams()) {
        if (m_noSubscribeStamp.load() != 0) setNoSubscribeStamp(0);
    } else if (m_noSubscribeStamp.load() == 0 && now != 0) {
        setNoSubscribeStamp(now);
    }
}

void VideoConfig::setNoSubscribeStamp(uint32_t stamp) {
    if (m_noSubscribeStamp.load() == stamp) return;
    Logger::m_instance.logger(2, "%s setNoSubscribeStamp %u", kP2pTag, stamp);
    m_noSubscribeStamp = stamp;
}

void VideoConfig::printSubscribeType(uint32_t count) {
    if (count % 32 != 0) return;
    UserInfo* u = UserInfo::instance();
    IVideoConfigLink* link = VideoConfigPeers::link();
    uint32_t noSub = m_noSubscribeStamp.load();
    uint32_t local = localTick();
    if (m_subscribeType.load() == 2) {
        Logger::m_instance.logger(2, "%s in p2p mode", kP2pTag);
    } else if (!m_proxy->isSupportP2p()) {
        Logger::m_instance.logger(2, "%s not in p2p mode, config unsupport", kP2pTag);
    } else if (!m_proxy->isSupportMobP2PPunch()) {
        Logger::m_instance.logger(2, "%s not in p2p mode, config unsupport punch", kP2pTag);
    } else if (isCdnProxyMode()) {
        Logger::m_instance.logger(2, "%s not in p2p mode, in cdn%s mode.", kP2pTag, isCdnSeiMode() ? " and sei" : "");
    } else if (u != nullptr && u->getNetState() != 0) {
        Logger::m_instance.logger(2, "%s not in p2p mode, network is not wifi", kP2pTag);
    } else if (link == nullptr || !link->isAvpLinkReady(0)) {
        Logger::m_instance.logger(2, "%s not in p2p mode, tcp not connected", kP2pTag);
    } else if (!link->isAvpLinkReady(1)) {
        Logger::m_instance.logger(2, "%s not in p2p mode, udp not connected", kP2pTag);
    } else if (m_fastAccess.load()) {
        Logger::m_instance.logger(2, "%s not in p2p mode, in fast access status", kP2pTag);
    } else if (m_subscribeType.load() == 3) {
        Logger::m_instance.logger(2, "%s not in p2p mode, has another local viewer", kP2pTag);
    } else if (userLowLatency()) {
        Logger::m_instance.logger(2, "%s not in p2p mode, low latency mode", kP2pTag);
    } else if (noSub != 0 && laterThan(local, noSub + 30000)) {
        Logger::m_instance.logger(2, "%s not in p2p mode, app not subscribe any stream %u", kP2pTag, local - noSub);
    } else if (u != nullptr && u->isInAnchorSys()) {
        Logger::m_instance.logger(2, "%s not in p2p mode, live system in anchor net", kP2pTag);
    } else {
        Logger::m_instance.logger(2, "%s not in p2p mode, don't know why", kP2pTag);
    }
}

void VideoConfig::resetFastAccess() {
    m_subscribeType = 1;
    m_fastAccess = true;
    m_serverCycleDetect = false;
    setStreamStamp(tickNow());
    if (m_noSubscribeStamp.load() != 0) setNoSubscribeStamp(0);
}

void VideoConfig::checkFastAccessStatus() {
    if (!m_fastAccess.load()) return;
    IVideoConfigDownlink* p = play();
    if (p != nullptr && p->isStillInVideoFastAccessStatus()) return;
    Logger::m_instance.logger(2, "%s fast access finished", "[videoFastAccess]");
    m_fastAccess = false;
    updateP2pSwitch();
}

bool VideoConfig::updateInnerTransMode(uint32_t mode) {
    uint32_t old = m_innerTransMode.load();
    if (old == mode) return false;
    Logger::m_instance.logger(2, "%s update inner trans mode from %u to %u.", "[transModeSwitch]", old, mode);
    m_innerTransMode = mode;
    if (BridgeModule* b = BridgeModule::instance()) {
        AppIdInfo* app = AppIdInfo::instance();
        b->notify()->notifyBroadcatType(app != nullptr ? app->getAppId() : 0, true);
    }
    return true;
}

void VideoConfig::setFetchVideoProxyType(uint32_t type) {
    uint32_t old = m_fetchType.load();
    if (old == type) return;
    Logger::m_instance.logger(2, "%s update fetch video proxy type from %u to %u.", "[transModeSwitch]", old, type);
    m_fetchType = type;
}

void VideoConfig::setLoginAndSubscribeMode(bool on) {
    bool old = m_loginAndSubscribe.load();
    if (old == on) return;
    Logger::m_instance.logger(2, "%s update login and subcribe mode from %hhu to %hhu", "[loginAndSub]",
                              static_cast<unsigned char>(old), static_cast<unsigned char>(on));
    m_loginAndSubscribe = on;
}

void VideoConfig::resetVideoConfigManager() {
    updateInnerTransMode(0);
    setFetchVideoProxyType(3);
    m_proxy->resetVideoProxyCfg();
}

uint32_t VideoConfig::getCurCodeRate() {
    AppConfig* app = m_parent != nullptr ? m_parent->app() : nullptr;
    return app != nullptr ? app->getCurCodeRate() : 0;
}

uint32_t VideoConfig::getPublisherMaxBitRate() {
    uint32_t hd = m_proxy->getHDVideoBitRate();
    ConfigModule* cm = ConfigModule::instance();
    AppConfig* app = cm != nullptr ? cm->app() : (m_parent != nullptr ? m_parent->app() : nullptr);
    uint32_t appMax = app != nullptr ? app->getMaxCodeRate(300) : 0;
    if (hd == 0) return appMax;
    if (appMax == 0) return hd;
    return std::min(hd, appMax);
}

void VideoConfig::getCodeRateControlVals(uint32_t& minimum, uint32_t& maximum, uint32_t& current) {
    uint32_t proxyMin = m_proxy->getMobilePublishMinBitRate();
    uint32_t percent = m_proxy->getMobMinBitRatePer();
    AppConfig* app = m_parent != nullptr ? m_parent->app() : nullptr;
    uint32_t appMax = app != nullptr ? app->getMaxCodeRate(300) : 0;
    uint32_t appCur = app != nullptr ? app->getCurCodeRate() : 0;
    Logger::m_instance.logger(2, "%s getCodeControlVals app Max %u Cur %u, Proxy Min %u MinBitRatePer %u",
                              "[videoBitRate]", appMax, appCur, proxyMin, percent);
    if (appMax == 0) {
        Logger::m_instance.logger(2, "%s adjust appMax coderate to 800kb.", "[videoBitRate]");
        appMax = 800000;
    }
    maximum = std::max(appMax, proxyMin);
    // The product in 64 bits: a maximum above 42 Mbit/s must not wrap.
    uint64_t minWide = static_cast<uint64_t>(maximum) * percent / 100;
    minimum = minWide > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(minWide);
    if (minimum < proxyMin) minimum = proxyMin;
    uint32_t cur = appCur != 0 ? std::min(appCur, maximum) : static_cast<uint32_t>(uint64_t(maximum) * 4 / 5);
    current = cur < minimum ? minimum : cur;
}

uint32_t VideoConfig::getVideoMinJitterBuffer() const {
    AppConfig* app = m_parent != nullptr ? m_parent->app() : nullptr;
    if (app != nullptr) {
        if (uint32_t v = app->getPreferSyncMinBuffer()) return v;
    }
    if (uint32_t v = m_proxy->getMinJitterBuffer()) return v;
    return app != nullptr ? app->getVideoMinJitter() : 4000;
}

uint32_t VideoConfig::getMaxBuffer() const {
    AppConfig* app = m_parent != nullptr ? m_parent->app() : nullptr;
    if (app != nullptr) {
        if (uint32_t v = app->getPreferSyncMaxBuffer()) return v;
    }
    IVideoConfigDownlink* p = play();
    uint32_t streams = p != nullptr ? p->getVideoStreamSize() : 0;
    return streams < 3 ? m_proxy->getMaxJitterBuffer() : m_proxy->getMultiVideoStreamMaxJitterBuffer();
}

uint32_t VideoConfig::getFastAccessInterval() const {
    return VideoCalculate::calcMinBuffer(getVideoMinJitterBuffer(), userLowLatency());
}

bool VideoConfig::isFastPlayHightQualityMode() const {
    if (userLowLatency()) return false;
    RuntimeStatus* r = RuntimeStatus::instance();
    if (r != nullptr && r->isFlvMode()) return false;
    if (isCdnProxyMode()) return false;
    return m_proxy->isEnableFastPlayHQMode();
}

bool VideoConfig::isUsingP2p() const {
    if (!isSupportP2p()) return false;
    IVideoConfigDownlink* p = play();
    if (p == nullptr || !p->hasSubscribeByApp()) return false;
    return m_proxy->isSupportMobP2PDataFlow();
}

bool VideoConfig::isConfigServerCycleDetect() const { return m_proxy->isSupportServerCycleDectet() && isConfigP2p(); }

void VideoConfig::handleMetaDatasInLive(const std::map<uint64_t, std::map<uint16_t, uint32_t>>& metaDatas,
                                        const std::set<uint64_t>& known) {
    if (metaDatas.empty()) return;
    IVideoConfigDownlink* p = play();
    if (p == nullptr) return;
    for (const auto& [id, meta] : metaDatas) p->handlePublisherMetaDataInLive(id, known.count(id) == 0 ? 1 : 0, meta);
}
