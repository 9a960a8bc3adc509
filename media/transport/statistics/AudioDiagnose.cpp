#include "media/transport/statistics/AudioDiagnose.h"

#include <map>

#include "media/transport/bridge/BridgeModule.h"
#include "media/transport/bridge/NotifyEvent.h"
#include "media/transport/common/log/Logger.h"
#include "media/transport/common/utils/TimeUtils.h"
#include "media/transport/config/ConfigModule.h"
#include "media/transport/extend/handle/AudioGlobalStatics.h"
#include "media/transport/extend/handle/LinkModule.h"
#include "media/transport/statistics/StatPlaySide.h"
#include "media/transport/links/base/LinkBaseStatics.h"
#include "media/transport/statistics/AudioDLStaticsMgrImp.h"
#include "media/transport/statistics/AudioGlobalStaticsImp.h"
#include "media/transport/statistics/AudioQosAnalyzer.h"

namespace {

const char* const kTag = "[audiodiagnose]";

NotifyEvent* notifier() {
    BridgeModule* b = BridgeModule::instance();
    return b != nullptr ? b->notify() : nullptr;
}
LinkBaseStatics* linkStatics(uint32_t channel) {
    LinkModule* link = LinkModule::instance();
    return link != nullptr ? link->avpLinkStaticsOf(channel) : nullptr;
}
bool localAudioMuted() {
    ConfigModule* c = ConfigModule::instance();
    return c != nullptr && c->audio() != nullptr && c->audio()->isAudioMute();
}
bool noProxyAddress() {
    LinkModule* link = LinkModule::instance();
    AvpLinkStaticsGeneral* g = link != nullptr ? link->avpLinkStaticsGeneral() : nullptr;
    return g != nullptr && g->isNoProxyAddr();
}
uint32_t latestPingRtt(uint32_t now) {
    LinkModule* link = LinkModule::instance();
    AvpLinkStaticsGeneral* g = link != nullptr ? link->avpLinkStaticsGeneral() : nullptr;
    return g != nullptr ? g->getLatestPingRtt(now) : 0;
}
uint32_t localTick() {
    TimeUtils* t = TimeUtils::instance();
    return t != nullptr ? t->getLocalTickCount() : TimeUtils::readTick();
}
uint32_t upLoss() {
    AudioGlobalStatics* g = AudioGlobalStatics::instance();
    return g != nullptr ? g->getUplinkLossRate() : 0;
}
uint32_t dnLoss() {
    AudioGlobalStatics* g = AudioGlobalStatics::instance();
    return g != nullptr ? g->getDnlinkLossRate() : 0;
}
double pct(uint32_t tenThousandths) { return tenThousandths / 100.0; }

}  // namespace

void AudioDiagnose::onAudioDiagnose(int32_t kind) {
    const int32_t old = m_kind.exchange(kind);
    Logger::m_instance.logger(2, "%s meet audio diagnose from app.(%s->%s)", kTag,
                              AudioQosAnalyzer::parseDiagnName(old), AudioQosAnalyzer::parseDiagnName(kind));
}

void AudioDiagnose::doAudioDiagnose(uint32_t duration, uint32_t now) {
    const int32_t kind = m_kind.load();
    if (kind == -1) return;
    uint32_t reason = 0;
    if (kind == 0)
        reason = m_source != nullptr ? noAudioAnalyze(duration) : noAudioAnalyzeXnoRecv();
    else if (kind == 1)
        reason = badAudioAnalyze(duration, now);
    else if (kind == 2)
        reason = 1;
    const uint32_t upload = uploadAnalyze();
    const uint32_t download = m_source != nullptr ? dnloadAnalyze() : 0;
    const uint32_t linkState = audioLinkAnalyze(now);
    const uint32_t speaker = m_source != nullptr ? m_source->getSpeakerUid() : 0;
    std::map<uint8_t, uint32_t> result = {
        {0, speaker}, {1, static_cast<uint32_t>(kind)}, {2, reason}, {3, upload}, {4, download}, {5, linkState}};
    if (NotifyEvent* n = notifier()) n->notifyAudioDiagnose(result);
    Logger::m_instance.logger(
        2, "%s meet audio diagnose result.(spkuid %u appdiagn%s diagnres%s audioup%s audiodown%s link%s)", kTag,
        speaker, AudioQosAnalyzer::parseDiagnName(kind), AudioQosAnalyzer::paraDiagnReason(kind, reason),
        AudioQosAnalyzer::parseUploadDiagnResult(upload), AudioQosAnalyzer::parseDnloadDiagnResult(download),
        AudioQosAnalyzer::parseLinkDiagnResult(linkState));
    m_kind = -1;
}

uint32_t AudioDiagnose::noAudioAnalyze(uint32_t duration) {
    AudioDLStaticsImp& s = *m_source;
    const uint32_t uid = s.getSpeakerUid();
    auto found = [uid](uint32_t reason, const char* format) {
        Logger::m_instance.logger(2, format, kTag, uid);
        return reason;
    };
    if (duration < 2000) return found(0, "%s statics time too short.(speakeruid %u)");
    if (s.get20sSysPlayTime() == 0) return found(7, "%s meet no audio reason none play.(speakeruid %u)");
    if (localAudioMuted()) return found(3, "%s meet no audio reason mute.(speakeruid %u)");
    // The play module decides whose voice it leaves out of the playout.
    PlayModule* play = stat_play::playModule();
    if (play != nullptr && play->isIgnoreSpeakerVoice(uid))
        return found(15, "%s meet no audio reason speaker ignored.(speakeruid %u)");
    NotifyEvent* n = notifier();
    if (n != nullptr && !n->getAudioDeviceStatus(1))
        return found(4, "%s meet no audio reason device not start.(speakeruid %u)");
    if (n != nullptr && n->getAudioDeviceStatus(0))
        return found(5, "%s meet no audio reason device start failed.(speakeruid %u)");
    if (s.is20sAudio0Volume()) return found(8, "%s meet no audio reason 0 volume.(speakeruid %u)");
    if (noProxyAddress()) return found(10, "%s meet no audio reason fetch mp failed.(speakeruid %u)");
    if (isAudioLinkDisconnect()) return found(9, "%s meet no audio reason disconnect.(speakeruid %u)");
    if (s.getSpeakerUpLossRate() >= 10 || s.getSpeakerDnLossRate() >= 10) return 2;
    if (duration >= 20000 && s.get20sRecvPackets() == 0 && s.get20sSpeakingTimes() == 0)
        return found(1, "%s meet no audio reason no speaking.(speakeruid %u)");
    if (s.get20sRecvPackets() == 0) return found(11, "%s meet no audio reason recv no packet.(speakeruid %u)");
    if (s.get20sRecvFrames() == 0) return found(12, "%s meet no audio reason recv no frames.(speakeruid %u)");
    if (s.get20sReadyPlayCount() == 0) return found(13, "%s meet no audio reason no for play.(speakeruid %u)");
    if (isNoAudioAsNetloss()) return 6;
    return found(14, "%s meet no audio reason play but not voice.(speakeruid %u)");
}

uint32_t AudioDiagnose::noAudioAnalyzeXnoRecv() {
    auto found = [](uint32_t reason, const char* format) {
        Logger::m_instance.logger(2, format, kTag);
        return reason;
    };
    if (localAudioMuted()) return found(3, "%s meet no audio reason mute.");
    NotifyEvent* n = notifier();
    if (n != nullptr && !n->getAudioDeviceStatus(1)) return found(4, "%s meet no audio reason device not start.");
    if (n != nullptr && n->getAudioDeviceStatus(0)) return found(5, "%s meet no audio reason device start failed.");
    if (noProxyAddress()) return found(10, "%s meet no audio reason fetch mp failed.");
    if (isAudioLinkDisconnect()) return found(9, "%s meet no audio reason disconnect.");
    return found(11, "%s meet no audio reason no recv.");
}

bool AudioDiagnose::isAudioLinkDisconnect() {
    LinkBaseStatics* tcp = linkStatics(0);
    LinkBaseStatics* udp = linkStatics(1);
    return (tcp != nullptr && tcp->getDisconnectTotalTime() > 2999) ||
           (udp != nullptr && udp->getDisconnectTotalTime() > 2999);
}

bool AudioDiagnose::isNoAudioAsNetloss() {
    const uint32_t u = upLoss(), d = dnLoss();
    const uint32_t f = m_source != nullptr ? m_source->get20sNetlossRate() : 0;
    bool noData = false;
    if (LinkModule::instance() != nullptr) {
        const uint32_t now = localTick();
        LinkBaseStatics* tcp = linkStatics(0);
        LinkBaseStatics* udp = linkStatics(1);
        noData = (udp != nullptr && udp->isLinkNoData(5000, now)) || (tcp != nullptr && tcp->isLinkNoData(6000, now));
    }
    if (!(u > 9 || d > 9 || f > 299 || noData)) return false;
    Logger::m_instance.logger(
        2, "%s meet no audio reason netloss.(speakeruid %u linkloss %u%%,%u%% frameloss %0.2f%% nodata:%hhu)", kTag,
        m_source != nullptr ? m_source->getSpeakerUid() : 0, u, d, pct(f), static_cast<unsigned char>(noData));
    return true;
}

uint32_t AudioDiagnose::badAudioAnalyze(uint32_t duration, uint32_t now) {
    if (m_source == nullptr) return 0;
    AudioDLStaticsImp& s = *m_source;
    const uint32_t b = s.get20sAudioBadRate(), c = s.get20sDiscardRate(), f = s.get20sNetlossRate();
    const uint32_t spkUp = s.getSpeakerUpLossRate(), spkDn = s.getSpeakerDnLossRate();
    if (b < 300) {
        Logger::m_instance.logger(2, "%s audio frame badrate %0.2f%% is normal.", kTag, pct(b));
        return 0;
    }
    if (s.is20AudioUnfullPublish(duration)) {
        Logger::m_instance.logger(2, "%s meet bad reason publish not full.(badrate %0.2f%%)", kTag, pct(b));
        return 3;
    }
    if (spkUp >= 10 || spkDn >= 10) {
        Logger::m_instance.logger(
            2, "%s meet bad reason speaker netloss.(badrate %0.2f%%=%0.2f%%+%0.2f%% spkloss %u%%,%u%%)", kTag, pct(b),
            pct(c), pct(f), spkUp, spkDn);
        return 1;
    }
    if (s.getSpeakerTransRtt() >= 1000) return 2;
    const uint32_t u = upLoss(), d = dnLoss();
    if (isAudioBadAsNetloss(b, f, u, d)) return 4;
    const uint32_t rtt = latestPingRtt(now);
    if (rtt >= 1000) {
        Logger::m_instance.logger(
            2, "%s meet bad reason high rtt.(badrate %0.2f%% frameloss %0.2f%% netloss %u%%,%u%% rtt %ums)", kTag,
            pct(b), pct(f), u, d, rtt);
        return 5;
    }
    if (c >= 300) {
        Logger::m_instance.logger(
            2, "%s meet bad reason discard.(badrate %0.2f%%=%0.2f%%+%0.2f%% netloss %u%%,%u%% rtt %ums)", kTag, pct(b),
            pct(c), pct(f), u, d, rtt);
        return 6;
    }
    Logger::m_instance.logger(2,
                              "%s Not find any bad reason.(badrate %0.2f%%=%0.2f%%+%0.2f%% netloss %u%%,%u%% rtt %ums "
                              "spkloss %u%%,%u%% rtt %ums)",
                              kTag, pct(b), pct(c), pct(f), u, d, rtt, spkUp, spkDn, s.getSpeakerTransRtt());
    return 0;
}

bool AudioDiagnose::isAudioBadAsNetloss(uint32_t badRate, uint32_t frameLoss, uint32_t up, uint32_t dn) {
    bool disconnected = false, noData = false;
    if (LinkModule::instance() != nullptr) {
        if (LinkBaseStatics* udp = linkStatics(1)) {
            disconnected = udp->getDisconnectTotalTime() > 2999;
            noData = udp->isLinkNoData(3000, localTick());
        }
    }
    if (!(frameLoss > 299 || up > 9 || dn > 9 || disconnected || noData)) return false;
    Logger::m_instance.logger(
        2, "%s meet bad reason netloss.(badrate %0.2f%% frameloss %0.2f%% netloss %u%%,%u%% nodata %hhu)", kTag,
        pct(badRate), pct(frameLoss), up, dn, static_cast<unsigned char>(noData));
    return true;
}

uint32_t AudioDiagnose::uploadAnalyze() {
    AudioGlobalStaticsImp* g = AudioGlobalStaticsImp::get();
    const uint32_t captures = g != nullptr ? g->get20sAudioCaptures() : 0;
    Logger::m_instance.logger(2, "%s analyze upload state.(capframes %u)", kTag, captures);
    return captures == 0 ? 1 : 0;
}

uint32_t AudioDiagnose::dnloadAnalyze() {
    Logger::m_instance.logger(2, "%s analyze dnload state.", kTag);
    AudioDLStaticsImp& s = *m_source;
    if (s.get20sSysPlayTime() == 0) return 2;
    if (s.get20sRecvPackets() == 0) return 1;
    if (s.get20sReadyPlayCount() == 0) return 3;
    return 0;
}

uint32_t AudioDiagnose::audioLinkAnalyze(uint32_t now) {
    Logger::m_instance.logger(2, "%s analyze audio link state.", kTag);
    if (isAudioLinkDisconnect()) return 1;
    if (upLoss() > 9 || dnLoss() > 9) return 2;
    if (LinkModule::instance() != nullptr && latestPingRtt(now) >= 1000) return 3;
    return 0;
}
