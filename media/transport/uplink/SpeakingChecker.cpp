#include "media/transport/uplink/SpeakingChecker.h"

#include "media/transport/bridge/NotifyEvent.h"
#include "media/transport/common/net/MediaUtils.h"
#include "media/transport/common/protocol/ApProtocolMsgs.h"
#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/common/protocol/Sender.h"
#include "media/transport/extend/handle/LinkModule.h"
#include "media/transport/uplink/common/UplinkSupport.h"

namespace {
const char* const kTag = "[audioUpload]";

AvpLinkStaticsGeneral* linkStatics() {
    LinkModule* l = LinkModule::instance();
    return l != nullptr ? l->avpLinkStaticsGeneral() : nullptr;
}
uint32_t upLoss() {
    AudioGlobalStatics* a = AudioGlobalStatics::instance();
    return a != nullptr ? a->getUplinkLossRate() : 0;
}
uint32_t dnLoss() {
    AudioGlobalStatics* a = AudioGlobalStatics::instance();
    return a != nullptr ? a->getDnlinkLossRate() : 0;
}
}  // namespace

SpeakingChecker::SpeakingChecker(AudioPublishModule* owner) : m_owner(owner) {}

void SpeakingChecker::checkSpeaking(uint32_t subSid, uint32_t seq, uint32_t now) {
    if (subSid != m_lastSubSid) m_voicePacketNum = 0;
    if (m_voicePacketNum == 0) {
        m_armed = 1;
        m_runStart = now;
    }
    ++m_voicePacketNum;
    ++m_reportCount;
    m_lastSubSid = subSid;
    m_curSeq = seq;
}

void SpeakingChecker::checkIamSpeaking(uint32_t now) {
    if (m_armed == 0) return;
    if (!TimeUtils::isAtOrAfter(now, m_runStart) || now - m_runStart < 10000) return;
    m_armed = 0;
    Logger::m_instance.logger(2, "%s checkIamSpeaking canspeak:%s,curseq:%u,voicepacketnum:%u", kTag,
                              m_canSpeak != 0 ? "ok" : "nok", m_curSeq.load(), m_voicePacketNum.load());
    if (m_voicePacketNum > 70 && m_curSeq >= 2 * m_voicePacketNum && m_canSpeak != 0)
        sendIamSpeaking(now);
    else
        m_voicePacketNum = 0;
}

void SpeakingChecker::sendIamSpeaking(uint32_t now) {
    UserInfo* u = UserInfo::instance();
    AvpLinkStaticsGeneral* st = linkStatics();
    protocol::media::PIAmSpeaking4 msg;
    msg.seqnum = m_curSeq - 2 * m_voicePacketNum;
    msg.uid = u != nullptr ? u->getUid() : 0;
    msg.subsid = u != nullptr ? u->getSubSid() : 0;
    msg.reserved2 = now;
    msg.canSpeak = m_canSpeak != 0;
    msg.linkIp = st != nullptr ? st->getLinkIp(0) : 0;
    msg.version = 2;
    msg.reserved64 = 0;
    msg.clientType = static_cast<uint16_t>(MediaUtils::GetClientType());
    msg.upLossRate = upLoss();
    msg.dnLossRate = dnLoss();
    msg.rtt = st != nullptr ? st->getLatestPingRtt(now) : 0;

    std::string packet = mediaCore::Sender::protoToString(mediaUri::PIAmSpeaking4, msg);
    if (NotifyEvent* n = handle_support::notifier())
        n->sendBroadcastByAp(msg.uid, u != nullptr ? u->getSid() : 0, msg.subsid, mediaUri::PIAmSpeaking4, packet);
    m_voicePacketNum = 0;
    Logger::m_instance.logger(2, "%s send out speaking notify.(client:%u lossrate:%u%%,%u%% rtt:%ums)", kTag,
                              static_cast<uint32_t>(msg.clientType), msg.upLossRate, msg.dnLossRate, msg.rtt);
}

void SpeakingChecker::getUserMsgData(std::map<uint16_t, uint32_t>& values) {
    UserInfo* u = UserInfo::instance();
    AvpLinkStaticsGeneral* st = linkStatics();
    uint32_t now = uplink::tickCount();
    values[1] = upLoss();
    values[2] = dnLoss();
    values[3] = st != nullptr ? st->getLatestPingRtt(now) : 0;
    values[4] = MediaUtils::GetClientType();
    values[5] = m_curSeq - 2 * m_reportCount;
    values[6] = st != nullptr ? st->getLinkIp(0) : 0;
    values[7] = u != nullptr ? u->getSubSid() : 0;
    values[8] = now;
    values[9] = m_canSpeak.load();
    m_reportCount = 0;
}

void SpeakingChecker::onCanSpeak(bool on) {
    uint8_t v = on ? 1 : 0;
    if (v == m_canSpeak) return;
    m_canSpeak = v;
    Logger::m_instance.logger(2, "%s recv audio can speak enable:%s", "[audioParam]", on ? "ok" : "nok");
}

void SpeakingChecker::resetSpeakingChecker() {
    m_canSpeak = 0;
    m_armed = 0;
    m_runStart = 0;
    m_voicePacketNum = 0;
    m_lastSubSid = 0;
    m_curSeq = 0;
}
