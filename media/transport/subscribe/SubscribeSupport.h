#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "media/transport/bridge/BridgeModule.h"
#include "media/transport/common/log/Logger.h"
#include "media/transport/common/protocol/StreamLineMsgs.h"
#include "media/transport/common/streaminfo/StreamInfoHelper.h"
#include "media/transport/common/tools/PooledStrStream.h"
#include "media/transport/config/AudioConfig.h"
#include "media/transport/config/ConfigModule.h"
#include "media/transport/config/VideoConfig.h"
#include "media/transport/extend/handle/LinkModule.h"
#include "media/transport/info/AppIdInfo.h"
#include "media/transport/info/UserInfo.h"
#include "media/transport/subscribe/SubscribeMsgs.h"

namespace subscribe_support {

inline UserInfo* user() { return UserInfo::instance(); }
inline bool isAnchor() { return user() != nullptr && user()->isInAnchorSys(); }
inline uint32_t ownUid() { return user() != nullptr ? user()->getUid() : 0; }
inline uint32_t ownAppId() {
    AppIdInfo* a = AppIdInfo::instance();
    return a != nullptr ? a->getAppId() : 0;
}
inline uint32_t curLineSeq() { return user() != nullptr ? user()->getCurLineSeq() : 0xFFFFFFFFu; }
inline LinkModule* links() { return LinkModule::instance(); }
inline bool avpReady(uint32_t channel) { return links() != nullptr && links()->isAvpLinkReady(channel); }
inline NotifyEvent* notifier() {
    BridgeModule* b = BridgeModule::instance();
    return b != nullptr ? b->notify() : nullptr;
}
inline void notifySubscribeStatus(std::string name, uint32_t status) {
    if (NotifyEvent* n = notifier()) n->notifySubscribeStatusInLive(name, status);
}
inline std::string nameOfKey(const std::string& key) {
    uint32_t appId = 0;
    std::string name;
    StreamInfoHelper::parseKey(key, appId, name);
    return name;
}
inline void sendToProxy(const protocol::media::PLiveSubscribe& msg) {
    if (LinkModule* lm = links()) lm->sendMsg2Avp(msg.kUri, msg, false);
}
// In login-and-subscribe mode, while only the proxy's UDP link is up, a
// subscription goes five more times over UDP (datagrams may be lost).
// True when the copies went.
inline bool sendUdpCopies(const protocol::media::PLiveSubscribe& msg, bool loginAndSubscribeMode) {
    LinkModule* lm = links();
    if (!loginAndSubscribeMode || lm == nullptr || avpReady(0) || !avpReady(1)) return false;
    for (int i = 0; i < 5; ++i) lm->sendPacket2Avp(msg.kUri, msg, 1);
    return true;
}
inline bool videoLoginAndSubscribeMode() {
    ConfigModule* m = ConfigModule::instance();
    return m != nullptr && m->video() != nullptr && m->video()->isLoginAndSubscribeMode();
}
inline bool globalLoginAndSubscribeMode() {
    ConfigModule* m = ConfigModule::instance();
    return m != nullptr && m->global() != nullptr && m->global()->isLoginAndSubscribeMode();
}
inline uint32_t videoFastAccessInterval() {
    ConfigModule* m = ConfigModule::instance();
    VideoConfig* v = m != nullptr ? m->video() : nullptr;
    return v != nullptr ? v->getFastAccessInterval() : 0;
}

// A subscribe answer: for each key the table holds, the result is stored
// (when the links allow) and reported once per name.
template <class Table>
void recordSubscribeResults(Table& t, const std::map<std::string, protocol::media::PLiveStreamResInfo>& results,
                            bool together, std::set<std::string>& notifiedNames) {
    for (auto& [key, info] : results) {
        if (!t.checkStreamKey(key)) continue;
        std::string name = nameOfKey(key);
        uint32_t status = info.result != 0 ? 2 : 0;
        if (!together || (avpReady(0) && avpReady(1))) t.setSubscribeRes(key, status);
        if (notifiedNames.insert(name).second) notifySubscribeStatus(name, status);
    }
}

}  // namespace subscribe_support
