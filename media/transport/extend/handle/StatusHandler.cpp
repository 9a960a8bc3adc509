#include "media/transport/extend/handle/StatusHandler.h"

#include "media/transport/bridge/BridgeModule.h"
#include "media/transport/common/log/Logger.h"
#include "media/transport/common/netmod/ipstackdetect.h"
#include "media/transport/common/utils/TimeSyncImp.h"
#include "media/transport/config/ConfigModule.h"
#include "media/transport/extend/handle/AudioGlobalStatics.h"
#include "media/transport/extend/handle/HandlerSupport.h"
#include "media/transport/extend/handle/ITransEngineExtend.h"
#include "media/transport/extend/handle/LinkModule.h"
#include "media/transport/extend/handle/PlayModule.h"
#include "media/transport/extend/handle/PublishModule.h"
#include "media/transport/extend/handle/StatModule.h"
#include "media/transport/info/AppIdInfo.h"
#include "media/transport/info/MediaChatState.h"
#include "media/transport/info/RuntimeStatus.h"
#include "media/transport/info/UserInfo.h"

namespace {
constexpr const char* kLowlateTag = "[lowlateSwitch]";
constexpr const char* kModeTag = "[transModeSwitch]";

// b is later than a when b - a lies in [1, 2^31 - 2]: survives the wrap.
bool laterThan(uint32_t b, uint32_t a) {
    uint32_t d = b - a;
    return d >= 1 && d <= 0x7FFFFFFEu;
}

const char* lowlateArrow(bool on) { return on ? "normal >>> lowlate" : "lowlate >>> normal"; }

UserInfo& user() { return *UserInfo::instance(); }

bool joined() {
    UserInfo* u = UserInfo::instance();
    return u != nullptr && u->isMediaJoined();
}

VideoConfig* videoConfig() {
    ConfigModule* c = ConfigModule::instance();
    return c != nullptr ? c->video() : nullptr;
}

GlobalConfig* globalConfig() {
    ConfigModule* c = ConfigModule::instance();
    return c != nullptr ? c->global() : nullptr;
}
}  // namespace

StatusHandler::StatusHandler(ITransEngineExtend* engine) : m_engine(engine) {}

#define PLAY (m_engine != nullptr ? m_engine->playDelegate() : nullptr)
#define PUBLISH (m_engine != nullptr ? m_engine->publishDelegate() : nullptr)

void StatusHandler::onTransRun(uint32_t now) {
    if (m_lastRunTick != 0) {
        uint32_t gap = now - m_lastRunTick;
        // A background change during the gap, compared wrap-safe.
        bool changedInGap = m_backgroundStamp != 0 && laterThan(m_backgroundStamp, m_lastRunTick);
        if (gap >= 500 && gap <= 0x7FFFFFFEu && (user().isInBackGround() || changedInGap)) {
            Logger::m_instance.logger(2, "%s StatusHandler onMediaDelete", "[phoneDevice]");
            if (PlayModule* p = PLAY) p->onMediaDelete();
            user().setInBackGround(false);
        }
    }
    m_lastRunTick = now;
}

void StatusHandler::onAppBackground(bool background) {
    m_backgroundStamp = handle_support::tickCount();
    Logger::m_instance.logger(10, "StatusHandler onAppBackground backGround %s", background ? "true" : "false");
    if (PlayModule* p = PLAY) p->onAppBackground(background);
    if (PublishModule* p = PUBLISH) p->onAppBackground(background);
}

void StatusHandler::onTimeout(uint32_t now) {
    checkAutoLowlateExit(now);
    checkUninstallSDKTimeOut(now);
}

void StatusHandler::checkAutoLowlateExit(uint32_t now) {
    MediaChatState* s = MediaChatState::instance();
    if (s != nullptr && (s->isAudioUploading() || s->isVideoUploading())) return;
    if (m_uploadStopStamp == 0) return;
    ConfigModule* c = ConfigModule::instance();
    bool immediate = c != nullptr && c->audio()->proxy()->isEnableSwitchLowLatencyImmed();
    if (!immediate && !laterThan(now, m_uploadStopStamp + 5000)) return;
    switchMediaAutoLowlate(false, false);
    m_uploadStopStamp = 0;
}

void StatusHandler::checkUninstallSDKTimeOut(uint32_t now) {
    // Asked again on every tick while the client stays idle in the
    // background: the media engine decides when to act on it.
    if (!isIdleTimeOut(now)) return;
    ConfigModule* c = ConfigModule::instance();
    uint32_t alive = c->audio()->proxy()->getSDKAliveTimeNew();
    Logger::m_instance.logger(2, "%s Uninstall SDK for timeout %u", "[callBack]", alive);
    if (BridgeModule* b = BridgeModule::instance()) b->notify()->notifyUninstallSDK();
}

bool StatusHandler::isIdleTimeOut(uint32_t now) {
    ConfigModule* c = ConfigModule::instance();
    if (c == nullptr) return false;
    uint32_t alive = c->audio()->proxy()->getSDKAliveTimeNew();
    if (alive == 0 || !user().isInBackGround()) return false;
    if (c->app()->isJoinLocalMedia()) return false;
    AudioGlobalStatics* a = AudioGlobalStatics::instance();
    PublishModule* pub = PUBLISH;
    uint32_t stamps[3] = {a != nullptr ? a->getLastRecvAudioStamp() : 0,
                          pub != nullptr ? pub->getLastUploadAudioStamp() : 0, m_backgroundStamp};
    for (uint32_t stamp : stamps) {
        if (stamp == 0) continue;
        if (!(now - stamp > alive) || laterThan(stamp, now)) return false;
    }
    return true;
}

void StatusHandler::onMediaStartStopEvent(bool isAudio, bool start) {
    MediaChatState* s = MediaChatState::instance();
    if (s == nullptr) return;
    bool a = s->isAudioUploading();
    bool v = s->isVideoUploading();
    uint32_t now = handle_support::tickCount();
    Logger::m_instance.logger(2, "%s media auto lowlate state change.(%s %hhu->%hhu)", kLowlateTag,
                              isAudio ? "audio" : "video", static_cast<unsigned char>(isAudio ? a : v),
                              static_cast<unsigned char>(start));
    if (isAudio && start != a) {
        if (start) {
            if (PublishModule* p = PUBLISH) p->onStartAudioUpload(now);
            if (!m_autoLowlate) switchMediaAutoLowlate(true, true);
        } else {
            m_uploadStopStamp = now;
            if (PublishModule* p = PUBLISH) p->onStopAudioUpload(now);
        }
        bool chatting = s->isAudioChatting();
        bool lowlate = s->isNeedLowlateDecode();
        s->setMediaUploading(true, start);
        if (chatting != s->isAudioChatting())
            if (PlayModule* p = PLAY) p->updateAudioChattingState(s->isAudioChatting(), start);
        if (lowlate != s->isNeedLowlateDecode())
            if (PlayModule* p = PLAY) p->updateVideoDecodeLowlateState(s->isNeedLowlateDecode());
    } else if (!isAudio && start != v) {
        if (start) {
            if (!m_autoLowlate) switchMediaAutoLowlate(true, false);
        } else {
            m_uploadStopStamp = now;
        }
        bool chatting = s->isVideoChatting();
        bool lowlate = s->isNeedLowlateDecode();
        s->setMediaUploading(false, start);
        if (chatting != s->isVideoChatting())
            if (PublishModule* p = PUBLISH) p->updateVideoChattingState(s->isVideoChatting());
        if (lowlate != s->isNeedLowlateDecode())
            if (PlayModule* p = PLAY) p->updateVideoDecodeLowlateState(s->isNeedLowlateDecode());
    }
    checkAutoLowlateExit(now);
    Logger::m_instance.logger(2, "%s current media auto lowlate state.(audio %hhu video %hhu autoLowlate %hhu %u)",
                              kLowlateTag, static_cast<unsigned char>(s->isAudioUploading()),
                              static_cast<unsigned char>(s->isVideoUploading()),
                              static_cast<unsigned char>(m_autoLowlate), m_uploadStopStamp);
}

void StatusHandler::switchMediaAutoLowlate(bool on, bool isAudio) {
    if (on == user().isLowLatencyModeAuto()) {
        Logger::m_instance.logger(2, "%s media auto lowlate state no change.(autolowlate %hhu audio %hhu).",
                                  kLowlateTag, static_cast<unsigned char>(on), static_cast<unsigned char>(isAudio));
        return;
    }
    Logger::m_instance.logger(2, "%s media auto lowlate state change.(audio %hhu %s)", kLowlateTag,
                              static_cast<unsigned char>(isAudio),
                              on ? "normal >> autolowlate" : "autolowlate >> normal");
    user().setLowLatencyModeAuto(on);
    ConfigModule* c = ConfigModule::instance();
    bool mix = c != nullptr && c->app()->isPublishNeedMix();
    if (mix || user().isLoginLowLantency()) {
        Logger::m_instance.logger(2, "%s No need lowlate normal switch detection.(isPublishMix %hhu loginMode %u)",
                                  kLowlateTag, static_cast<unsigned char>(mix), user().getLoginModle());
        return;
    }
    if (!on && user().isAppLowLate()) {
        Logger::m_instance.logger(2, "%s No need switch to normal mode for app lowlate is set.", kLowlateTag);
        m_autoLowlate = false;
        return;
    }
    Logger::m_instance.logger(2, "%s meet media lowlate state change.(audio %hhu %s)", kLowlateTag,
                              static_cast<unsigned char>(isAudio), lowlateArrow(on));
    m_autoLowlate = on;
    onNotifyAutoLowlateEvent(on, isAudio);
}

void StatusHandler::onNotifyAutoLowlateEvent(bool on, bool isAudio) {
    Logger::m_instance.logger(10, "%s notify media auto lowlate switch event.(audio %hhu %s)", kLowlateTag,
                              static_cast<unsigned char>(isAudio), lowlateArrow(on));
    VideoConfig* vc = videoConfig();
    bool vipCheck = !on;
    if (on && isAudio) {
        if (GlobalConfig* g = globalConfig()) g->setFetchVideoProxyType(4);
        if (vc != nullptr && vc->isCdnProxyMode()) {
            Logger::m_instance.logger(2, "%s open mic and switch to zq mode.", kModeTag);
            switchInnerTransMode(1, true, true);
        } else {
            vipCheck = true;
        }
    }
    if (vipCheck) {
        Logger::m_instance.logger(2, "StatusHandler onNotifyAutoLowlateEvent check vip change");
        if (LinkModule* l = LinkModule::instance()) l->checkIfNeedToFetchAvpProxyInVipMode();
    }
    if (on && user().isAppLowLate()) {
        Logger::m_instance.logger(2, "%s notify media auto lowlate switch event, no need to notify in app lowlate.",
                                  kLowlateTag);
        return;
    }
    if (PlayModule* p = PLAY) p->onSwitchAppLowLate(on);
}

void StatusHandler::onSwitchAppLowLate(bool on) {
    Logger::m_instance.logger(10, "%s switch app lowlate %hhu", kLowlateTag, static_cast<unsigned char>(on));
    if (on) {
        if (GlobalConfig* g = globalConfig()) g->setFetchVideoProxyType(4);
        VideoConfig* vc = videoConfig();
        if (vc != nullptr && vc->isCdnProxyMode()) {
            Logger::m_instance.logger(2, "%s set app lowlate and switch to zq mode.", kModeTag);
            switchInnerTransMode(1, true, true);
        }
    }
    if (PlayModule* p = PLAY) p->onSwitchAppLowLate(on);
}

void StatusHandler::switchInnerTransMode(unsigned int mode, bool reconnect, bool flag) {
    VideoConfig* vc = videoConfig();
    if (vc == nullptr || !vc->updateInnerTransMode(mode)) {
        Logger::m_instance.logger(2, "%s switchInnerTransMode, now in %u mode, do nothing.", kModeTag, mode);
        return;
    }
    if (PlayModule* p = PLAY) p->switchInnerTransMode(mode, reconnect, flag);
    if (PublishModule* p = PUBLISH) p->switchInnerTransMode();
    LinkModule* l = LinkModule::instance();
    if (l != nullptr) {
        l->stopAvpLinkManager();
        if (reconnect) l->startAvpLinkManager();
    }
}

void StatusHandler::onLiveAnchorSystemSwitch(bool toAnchor) {
    Logger::m_instance.logger(10, "%s onLiveAnchorSystemSwitch %s", "[anchorSysSwitch]",
                              toAnchor ? "audience -> anchor" : "anchor -> audience");
    GlobalConfig* g = globalConfig();
    if (toAnchor) {
        if (g != nullptr) {
            g->setFetchVideoProxyType(4);
            if (g->updateInnerTransMode(1)) {
                AppIdInfo* app = AppIdInfo::instance();
                if (BridgeModule* b = BridgeModule::instance())
                    b->notify()->notifyBroadcatType(app != nullptr ? app->getAppId() : 0, true);
            }
        }
    } else if (g != nullptr) {
        g->setFetchVideoProxyType(3);
    }
    user().setInAnchorSys(toAnchor);
    LinkModule* l = LinkModule::instance();
    if (l != nullptr) l->stopAvpLinkManager();
    if (PlayModule* p = PLAY) p->onLiveAnchorSystemSwitch(toAnchor);
    if (PublishModule* p = PUBLISH) p->onLiveAnchorSystemSwitch(toAnchor);
    if (joined() && l != nullptr) l->startAvpLinkManager();
}

void StatusHandler::onNetworkTypeChange() {
    Logger::m_instance.logger(10, "StatusHandler onNetworkTypeChange");
    ipstackdetect::stackDetectImmediately();
    if (user().getNetState() != 2) {
        if (PlayModule* p = PLAY) p->prepareReopen();
        RuntimeStatus* r = RuntimeStatus::instance();
        if (LinkModule* l = LinkModule::instance()) l->onNetworkTypeChange(r != nullptr && r->isFlvMode());
        if (PlayModule* p = PLAY) p->onNetworkTypeChange();
    }
    if (VideoStatics* v = handle_support::videoStatics())
        if (VideoErrorChecker* c = v->getVideoErrorChecker()) c->checkNetworkChange();
    if (AudioGlobalStatics* a = AudioGlobalStatics::instance()) a->addAudioGlobalError(25);
}

void StatusHandler::onTransStrUidResInLive(unsigned int uid) {
    if (joined()) {
        if (PlayModule* p = PLAY) p->removeSubscribe(true);
        if (PublishModule* p = PUBLISH) p->updatePublishingStreamId(uid);
    } else {
        user().setStringUidTransDone(uid);
        if (TimeSyncImp* t = TimeSyncImp::instance()) t->updateMyUid(uid);
    }
}

void StatusHandler::onDuplicatedUid(unsigned int result) {
    if (PlayModule* p = PLAY) p->removeSubscribe(true);
    if (PublishModule* p = PUBLISH) p->sendStopPublish();
    LinkModule* l = LinkModule::instance();
    if (l != nullptr) l->closeAvpLink();
    uint32_t now = handle_support::tickCount();
    uint32_t oldUid = user().getUid();
    uint32_t newUid = user().regetStringUidHash(now);
    // The time pairs this client publishes are looked up by its uid: the
    // clock samples from here on belong to the new one.
    if (TimeSyncImp* t = TimeSyncImp::instance()) t->updateMyUid(newUid);
    std::string strUid = user().getStringUid();
    Logger::m_instance.logger(2, "%s onDuplicatedUid: result %u, uid from %u to %u, extUid %s, useStringUid %u, now %u",
                              "[videoUpload]", result, oldUid, newUid, strUid.c_str(),
                              static_cast<unsigned>(user().isUseStringUid()), now);
    if (BridgeModule* b = BridgeModule::instance()) b->notify()->notifyStrUidMapInLive(newUid, strUid, true);
    if (PublishModule* p = PUBLISH) p->sendStartPublish();
    if (l != nullptr) l->openAvpLink();
}

void StatusHandler::onRecvUserMsgData(unsigned int uid, unsigned long long streamId,
                                      const std::map<uint16_t, uint32_t>& metaData,
                                      const std::map<uint32_t, std::string>& texts) {
    uint32_t speaker = static_cast<uint32_t>(streamId >> 32);
    if (speaker == 0) speaker = uid;
    AudioDLStatics* stats = nullptr;
    if (AudioDLStaticsMgr* m = AudioDLStaticsMgr::instance()) stats = m->getDLStatics(speaker);
    if (stats != nullptr) stats->onRecvUserMsgData(metaData);
    if (PlayModule* p = PLAY) p->onRecvUserMsgData(speaker, metaData, texts);
    if (stats != nullptr) stats->release();
}

void StatusHandler::onLeaveMedia() {
    Logger::m_instance.logger(2, "StatusHandler onLeaveMedia.");
    m_uploadStopStamp = 0;
    if (RuntimeStatus* r = RuntimeStatus::instance()) r->setPublishMode(0);
    switchMediaAutoLowlate(false, true);
}

void StatusHandler::setIsSaveCallBack(bool value) {
    Logger::m_instance.logger(2, "%s set isSaveCallBack %u -> %u", "[ABTest]", static_cast<unsigned>(m_isSaveCallBack),
                              static_cast<unsigned>(value));
    m_isSaveCallBack = value;
    if (value)
        if (FirstVideoStatics* f = FirstVideoStatics::instance()) f->onSaveCallBack();
}

void StatusHandler::onAudioConfigChange(const ConfigChangeMap& changes) {
    auto it = changes.find(16);
    if (it == changes.end()) return;
    uint32_t oldBit = (it->second.oldValue >> 8) & 1u;
    uint32_t newBit = (it->second.newValue >> 8) & 1u;
    if (oldBit == newBit) return;
    Logger::m_instance.logger(2, "%s update check thread join status from %hhu to %hhu", "[threadJoin]",
                              static_cast<unsigned char>(oldBit), static_cast<unsigned char>(newBit));
    user().setCheckThreadJoinStatus(newBit);
    if (PlayModule* p = PLAY) p->onCheckThreadJoinChanged(newBit != 0);
}

#undef PLAY
#undef PUBLISH
