#pragma once

#include <cstdint>

#include "media/transport/bridge/BridgeModule.h"
#include "media/transport/bridge/NotifyEvent.h"
#include "media/transport/common/utils/TimeUtils.h"
#include "media/transport/config/ConfigModule.h"
#include "media/transport/extend/handle/ITransEngineExtend.h"
#include "media/transport/extend/handle/LinkModule.h"
#include "media/transport/extend/handle/PlayModule.h"
#include "media/transport/extend/handle/PublishModule.h"
#include "media/transport/info/AppIdInfo.h"
#include "media/transport/info/MediaChatState.h"
#include "media/transport/info/UserInfo.h"

class LinkBaseStatics;

// What the video statistics read of the rest of the transport. Every
// neighbour may be absent (before the engine made it, after it released
// it, in tests): the helpers then answer null, 0 or false.
namespace video_stat {

using Clock = uint32_t (*)();
// A clock of the tests; null returns to the transport tick.
void setClock(Clock c);
uint32_t tickNow();

inline uint32_t myUid() {
    UserInfo* u = UserInfo::instance();
    return u != nullptr ? u->getUid() : 0;
}
inline uint32_t myAppId() {
    AppIdInfo* a = AppIdInfo::instance();
    return a != nullptr ? a->getAppId() : 0;
}
// The UDP channel of the proxy link.
inline bool udpReady() {
    LinkModule* l = LinkModule::instance();
    return l != nullptr && l->isAvpLinkReady(1);
}
inline LinkBaseStatics* udpStatics() {
    LinkModule* l = LinkModule::instance();
    return l != nullptr ? l->avpLinkStaticsOf(1) : nullptr;
}
inline void sendToAvp(uint32_t uri, const mediaSox::Marshallable& msg) {
    if (LinkModule* l = LinkModule::instance()) l->sendMsg2Avp(uri, msg, false);
}
inline NotifyEvent* notifier() {
    BridgeModule* b = BridgeModule::instance();
    return b != nullptr ? b->notify() : nullptr;
}
inline PlayModule* playModule() {
    ITransEngineExtend* e = ITransEngineExtend::instance();
    return e != nullptr ? e->playDelegate() : nullptr;
}
inline PublishModule* publishModule() {
    ITransEngineExtend* e = ITransEngineExtend::instance();
    return e != nullptr ? e->publishDelegate() : nullptr;
}
inline bool videoUploading() {
    MediaChatState* s = MediaChatState::instance();
    return s != nullptr && s->isVideoUploading();
}
inline uint32_t rsFecType() {
    ConfigModule* c = ConfigModule::instance();
    VideoConfig* v = c != nullptr ? c->video() : nullptr;
    VideoProxyConfig* p = v != nullptr ? v->proxy() : nullptr;
    return p != nullptr ? p->getRSFECType() : 0;
}
inline bool usingP2p() {
    ConfigModule* c = ConfigModule::instance();
    VideoConfig* v = c != nullptr ? c->video() : nullptr;
    return v != nullptr && v->isUsingP2p();
}

}  // namespace video_stat
