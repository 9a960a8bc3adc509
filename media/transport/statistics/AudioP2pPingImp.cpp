#include "media/transport/statistics/AudioP2pPingImp.h"

#include <string>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/config/ConfigModule.h"
#include "media/transport/extend/handle/LinkModule.h"
#include "media/transport/info/AppIdInfo.h"
#include "media/transport/info/UserInfo.h"
#include "media/transport/statistics/AudioStatMsgs.h"

namespace {

uint32_t myUid() {
    UserInfo* u = UserInfo::instance();
    return u != nullptr ? u->getUid() : 0;
}

AvpLinkStaticsGeneral* linkStatics() {
    LinkModule* link = LinkModule::instance();
    return link != nullptr ? link->avpLinkStaticsGeneral() : nullptr;
}

bool adjustBufferByRtt() {
    ConfigModule* config = ConfigModule::instance();
    AudioConfig* audio = config != nullptr ? config->audio() : nullptr;
    AudioProxyConfig* proxy = audio != nullptr ? audio->proxy() : nullptr;
    return proxy != nullptr && proxy->isEnableAdjustBufferByRtt();
}

}  // namespace

void AudioP2pPingImp::checkAudioP2pPing(uint32_t now) {
    const uint32_t last = m_lastPingTime.load();
    if (last == 0) {
        m_lastPingTime.store(now);
        return;
    }
    if (now - last < 10000) return;
    m_lastPingTime.store(now);
    sendAudioP2pPing();
}

void AudioP2pPingImp::sendAudioP2pPing() {
    AvpLinkStaticsGeneral* statics = linkStatics();
    protocol::media::PLiveAudioP2PPing ping;
    ping.uid = myUid();
    ping.serial = m_serial.fetch_add(1) + 1;
    AppIdInfo* app = AppIdInfo::instance();
    ping.appid = app != nullptr ? app->getAppId() : 0;
    ping.measureType = 1;
    ping.hops.resize(1);
    ping.hops[0].value = statics != nullptr ? statics->getPingRtt() : 0;
    IAudioP2pPingSink* sink = m_sink.load();
    ping.streamId = sink != nullptr ? sink->getAudioStreamId() : 0;
    Logger::m_instance.logger(2, "%s send PLiveAudioP2PPing appid:%u, uid:%u, streamId:%llu, serial:%u measureType:%u",
                              "[audioParam]", ping.appid, ping.uid, static_cast<unsigned long long>(ping.streamId),
                              ping.serial, static_cast<unsigned>(ping.measureType));
    if (LinkModule* link = LinkModule::instance()) link->sendMsg2Avp(mediaUri::PLiveAudioP2PPing, ping, false);
}

void AudioP2pPingImp::onLiveAudioP2pPing(protocol::media::PLiveAudioP2PPing& ping) {
    if (ping.hops.empty() || ping.measureType != 1) {
        Logger::m_instance.logger(2, "%s recv invalid type PLiveAudioP2PPing: %u %u", "[audioParam]",
                                  static_cast<unsigned>(ping.measureType), static_cast<unsigned>(ping.hops.size()));
        return;
    }
    const uint32_t me = myUid();
    if (ping.uid == me) {
        Logger::m_instance.logger(3, "%s miss media ping from myself.(myuid:%u,fromuid:%u,seqnum:%u)", "[audioParam]",
                                  me, ping.uid, ping.serial);
        return;
    }
    IAudioP2pPingSink* sink = m_sink.load();
    if (adjustBufferByRtt() && sink != nullptr) sink->setSpeakerRtt(ping.uid, ping.hops.front().value);
    if (AvpLinkStaticsGeneral* statics = linkStatics()) ping.hops.back().value = statics->getLastRtt();
    uint32_t total = 0;
    std::string hops;
    for (const auto& h : ping.hops) {
        total += h.value;
        hops += " (hopid:" + std::to_string(h.hopId) + ",rtt:" + std::to_string(h.value) + "ms)";
    }
    if (ping.serial % 10 == 1) {
        UserInfo* u = UserInfo::instance();
        Logger::m_instance.logger(2, "%s recv PLiveAudioP2PPing from speaker.(speaker:%u,sid:%u)%s", "[audioParam]",
                                  ping.uid, u != nullptr ? u->getSubSid() : 0u, hops.c_str());
    }
    if (sink != nullptr) sink->addTotalAudioRttValue(ping.uid, total);
    protocol::media::PLiveAudioP2PRtt answer;
    answer.appid = ping.appid;
    answer.uid = me;
    answer.measures = ping.hops;
    if (LinkModule* link = LinkModule::instance()) link->sendMsg2Avp(mediaUri::PLiveAudioP2PRtt, answer, false);
}

void AudioP2pPingImp::resetAudioP2pPing() {
    m_serial.store(0);
    m_lastPingTime.store(0);
}
