#include "media/transport/statistics/AudioDLLossAnalyzerImp.h"

#include <algorithm>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/config/ConfigModule.h"
#include "media/transport/extend/handle/ITransEngineExtend.h"
#include "media/transport/extend/handle/LinkModule.h"
#include "media/transport/info/AppIdInfo.h"
#include "media/transport/info/UserInfo.h"
#include "media/transport/statistics/AudioStatMsgs.h"

using Lock = std::lock_guard<std::recursive_mutex>;

uint32_t audioRttSample(uint32_t rtt) {
    if (rtt > 599999) return 0;
    const uint32_t v = rtt / 10 * 10;
    return v == 0 ? 10 : v;
}

AudioDLLossAnalyzerImp::AudioDLLossAnalyzerImp() = default;

void AudioDLLossAnalyzerImp::onRecvNormalPacket(uint64_t streamId, uint32_t linkSeq, uint32_t seq, uint32_t now,
                                                bool pathFlag) {
    {
        Lock g(m_lock);
        if (pathFlag != m_lastPathFlag) {
            m_linkSeqs[streamId] = 0;
            m_lastPathFlag = pathFlag;
        }
    }
    calcDownlinkPacketLoss(streamId, linkSeq, now);
    calcPacketLoss(static_cast<uint32_t>(streamId >> 32), seq, now);
}

void AudioDLLossAnalyzerImp::onRecvAudioPacket(uint64_t streamId, uint32_t seq, uint32_t stamp, uint32_t now) {
    calcPacketRecvDelay(static_cast<uint32_t>(streamId >> 32), seq, static_cast<int32_t>(now - stamp), now);
}

void AudioDLLossAnalyzerImp::calcDownlinkPacketLoss(uint64_t streamId, uint32_t linkSeq, uint32_t now) {
    uint32_t run = 0, previousMax = 0;
    {
        Lock g(m_lock);
        auto it = m_linkSeqs.find(streamId);
        if (it == m_linkSeqs.end()) {
            m_linkSeqs.emplace(streamId, linkSeq);
            return;
        }
        run = audioSeqGap(it->second, linkSeq);
        if (run == 0) return;
        previousMax = m_downlinkLossWindow.getMax(1, now, 0);
        m_downlinkLossWindow.addSample(run, now);
    }
    if (run != previousMax) {
        {
            Lock g(m_lock);
            m_lastReportTime = 0;
        }
        reportLiveDownLinkStatus(now);
    }
}

void AudioDLLossAnalyzerImp::calcPacketLoss(uint32_t uid, uint32_t seq, uint32_t now) {
    Lock g(m_lock);
    auto it = m_speakerSeqs.find(uid);
    if (it == m_speakerSeqs.end()) {
        m_speakerSeqs.emplace(uid, seq);
        return;
    }
    const uint32_t run = audioSeqGap(it->second, seq);
    if (run == 0) return;
    m_packetLossWindow.addSample(run, now);
    auto rec = m_contLossStatics.try_emplace(uid, 60000).first;
    rec->second.addContLossInfo(seq, run, now);
}

void AudioDLLossAnalyzerImp::calcPacketRecvDelay(uint32_t uid, uint32_t seq, int32_t delay, uint32_t now) {
    Lock g(m_lock);
    m_recvDelayStatics[uid].onRecvPacket(seq, delay, now);
}

void AudioDLLossAnalyzerImp::onLinkRtt(uint32_t rtt, uint32_t now) {
    const uint32_t v = audioRttSample(rtt);
    if (v == 0) return;
    Lock g(m_lock);
    m_rttWindow.addSample(v, now);
}

void AudioDLLossAnalyzerImp::onTaskRun(uint32_t now) { reportLiveDownLinkStatus(now); }

void AudioDLLossAnalyzerImp::reportLiveDownLinkStatus(uint32_t now) {
    protocol::media::PLiveDownLinkStatus status;
    {
        Lock g(m_lock);
        if (m_lastReportTime != 0 && now - m_lastReportTime < 500) return;
        m_lastReportTime = now;
        if (m_rttWindow.empty()) return;
        AppIdInfo* app = AppIdInfo::instance();
        UserInfo* user = UserInfo::instance();
        status.appid = app != nullptr ? app->getAppId() : 0;
        status.uid = user != nullptr ? user->getUid() : 0;
        status.rtt = m_rttWindow.getSmoothMax(now, 10);
        status.downlinkLoss = m_downlinkLossWindow.getMax(1, now, 0);
        m_maxRtt5s = std::max(m_maxRtt5s, status.rtt);
        m_maxDownlinkLoss5s = std::max(m_maxDownlinkLoss5s, status.downlinkLoss);
        m_lastDownlinkLoss = status.downlinkLoss;
    }
    if (LinkModule* link = LinkModule::instance()) link->sendMsg2Avp(mediaUri::PLiveDownLinkStatus, status, true);
}

void AudioDLLossAnalyzerImp::updatePacketLossStatus(uint32_t now) {
    // Without the audio proxy configuration the adjustment counts as on.
    if (ConfigModule* config = ConfigModule::instance()) {
        AudioConfig* audio = config->audio();
        AudioProxyConfig* proxy = audio != nullptr ? audio->proxy() : nullptr;
        if (proxy != nullptr && !proxy->isEnableAdjustBufferByRtt()) return;
    }
    uint32_t longest = 0;
    {
        Lock g(m_lock);
        longest = m_packetLossWindow.getMax(1, now, 0);
        m_maxPacketLoss5s = std::max(m_maxPacketLoss5s, longest);
    }
    // The play module sizes its jitter buffers by RTT while speakers lose runs.
    ITransEngineExtend* engine = ITransEngineExtend::instance();
    if (PlayModule* play = engine != nullptr ? engine->playDelegate() : nullptr)
        play->setPacketLossStatus(longest != 0, longest);
}

void AudioDLLossAnalyzerImp::onTimeout(uint32_t seconds, uint32_t now) {
    updatePacketLossStatus(now);
    printLast5sDownLinkStatus(seconds);
}

void AudioDLLossAnalyzerImp::printLast5sDownLinkStatus(uint32_t seconds) {
    if (seconds % 5 != 0) return;
    uint32_t rtt = 0, loss = 0, packetLoss = 0;
    {
        Lock g(m_lock);
        rtt = std::exchange(m_maxRtt5s, 0);
        loss = std::exchange(m_maxDownlinkLoss5s, 0);
        packetLoss = std::exchange(m_maxPacketLoss5s, 0);
    }
    Logger::m_instance.logger(2, "%s audio downlink status statics: rtt %u, downlinkLoss %u packetLoss %u",
                              "[audioLink]", rtt, loss, packetLoss);
}

void AudioDLLossAnalyzerImp::resetAudioDLLossAnalyzer() {
    Lock g(m_lock);
    m_rttWindow.reset();
    m_downlinkLossWindow.reset();
    m_packetLossWindow.reset();
    m_lastReportTime = 0;
    m_lastPathFlag = false;
    m_maxRtt5s = m_maxDownlinkLoss5s = m_lastDownlinkLoss = m_maxPacketLoss5s = 0;
    m_linkSeqs.clear();
    m_speakerSeqs.clear();
}

void AudioDLLossAnalyzerImp::onDeletStreamId(uint64_t streamId) {
    Lock g(m_lock);
    m_linkSeqs.erase(streamId);
    const uint32_t uid = static_cast<uint32_t>(streamId >> 32);
    m_contLossStatics.erase(uid);
    m_recvDelayStatics.erase(uid);
}

void AudioDLLossAnalyzerImp::deleteAudioContLossStatics(uint32_t uid) {
    Lock g(m_lock);
    m_contLossStatics.erase(uid);
}

void AudioDLLossAnalyzerImp::getAudioContLossStatus(uint32_t uid, uint32_t now, uint32_t& permille,
                                                    uint32_t& multiLoss) {
    Lock g(m_lock);
    permille = multiLoss = 0;
    auto it = m_contLossStatics.find(uid);
    if (it != m_contLossStatics.end()) it->second.getAudioContLossStatus(now, permille, multiLoss);
}

uint32_t AudioDLLossAnalyzerImp::getMaxAudioRecvDelay(uint32_t uid, uint32_t now) {
    Lock g(m_lock);
    auto it = m_recvDelayStatics.find(uid);
    return it == m_recvDelayStatics.end() ? 0 : it->second.getMaxRecvDelay(now);
}

uint32_t AudioDLLossAnalyzerImp::getMaxContDownlinkLoss1Min() {
    Lock g(m_lock);
    return m_lastDownlinkLoss;
}

void AudioULLossAnalyzerImp::onUplinkRtt(uint32_t rtt, uint32_t time) {
    const uint32_t v = audioRttSample(rtt);
    if (v == 0) return;
    Lock g(m_lock);
    m_rttWindow.addSample(v, time);
}

void AudioULLossAnalyzerImp::onRecvNormalAck(const std::set<uint32_t>& seqs, uint32_t now) {
    Lock g(m_lock);
    for (uint32_t s : seqs) {
        const uint32_t run = audioSeqGap(m_lastAckedSeq, s);
        if (run != 0) m_contLossWindow.addSample(run, now);
    }
}

uint32_t AudioULLossAnalyzerImp::getMaxContLoss1Min(uint32_t now) {
    Lock g(m_lock);
    const uint32_t v = m_contLossWindow.getMax(1, now, 0);
    m_maxContLoss5s = std::max(m_maxContLoss5s, v);
    return v;
}

uint32_t AudioULLossAnalyzerImp::getMaxRtt1Min(uint32_t now) {
    Lock g(m_lock);
    const uint32_t v = m_rttWindow.getSmoothMax(now, 10);
    m_maxRtt5s = std::max(m_maxRtt5s, v);
    return v;
}

void AudioULLossAnalyzerImp::onTimeOut(uint32_t seconds) { printAudioULLossStatus(seconds); }

void AudioULLossAnalyzerImp::printAudioULLossStatus(uint32_t seconds) {
    if (seconds % 5 != 0) return;
    uint32_t rtt = 0, loss = 0;
    {
        Lock g(m_lock);
        rtt = std::exchange(m_maxRtt5s, 0);
        loss = std::exchange(m_maxContLoss5s, 0);
    }
    Logger::m_instance.logger(2, "%s audio uplink status statics: rtt %u, uplinkLoss %u", "[audioLink]", rtt, loss);
}

void AudioULLossAnalyzerImp::resetAudioULLossAnalyzer() {
    Lock g(m_lock);
    m_lastAckedSeq = 0;
    m_maxRtt5s = m_maxContLoss5s = 0;
    m_rttWindow.reset();
    m_contLossWindow.reset();
}
