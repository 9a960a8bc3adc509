#include "media/transport/statistics/P2PStaticsImp.h"

#include <algorithm>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/utils/TimeSyncImp.h"
#include "media/transport/info/RuntimeStatus.h"
#include "media/transport/statistics/StatisticsLogger.h"
#include "media/transport/statistics/VideoStatSupport.h"

using namespace video_stat;

namespace protocol::media {

void PLiveP2PStaticsPkg::marshal(mediaSox::Pack& p) const {
    p << uid << appId << statics;
    p.push_varstr32(extData);
    p << extStatics << extInfo;
}

void PLiveP2PStaticsPkg::unmarshal(const mediaSox::Unpack& up) {
    up >> uid >> appId >> statics;
    extData = up.pop_varstr32();
    up >> extStatics >> extInfo;
}

}  // namespace protocol::media

namespace {
// Flow types that carry 46 bytes of per-packet overhead beyond the count.
bool withOverhead(unsigned t) { return t == 0 || t == 3 || t == 4 || t == 8 || t == 9; }
}  // namespace

uint32_t P2PStaticsImp::subStreams() {
    UserInfo* u = UserInfo::instance();
    return std::min(u != nullptr ? u->getSubStreamNum() : 0u, kSubStreams);
}

void P2PStaticsImp::onTimeout(uint32_t count, uint32_t now) {
    if (count % 20 == 0) sendP2pStatics(now);
}

void P2PStaticsImp::onLeaveChannel(uint32_t now) {
    sendP2pStatics(now);
    m_cdnProviderId = 0;
}

void P2PStaticsImp::sendP2pStatics(uint32_t now) {
    const bool log = usingP2p();
    m_useUdpRecvData = udpReady();
    protocol::media::PLiveP2PStaticsPkg pkg;
    pkg.uid = myUid();
    pkg.appId = myAppId();
    assembleStaticData(log, 0, now, pkg.statics, pkg.extStatics);
}

void P2PStaticsImp::statAllRecvFlow(unsigned int t, uint32_t bytes) {
    if (t > 9) return;
    const uint32_t amount = withOverhead(t) ? bytes + 46u : bytes;
    switch (t) {
        case 0:
        case 5:
            m_totalAudioRecvFlow += amount;
            break;
        case 1:
            m_totalAudioRecvFlow += amount;
            m_type1AudioRecvFlow += amount;
            break;
        case 2:
            m_totalVideoRecvFlow += amount;
            m_serverVideoRecvFlow += amount;
            m_type2VideoRecvFlow += amount;
            break;
        case 3:
        case 6:
        case 7:
            m_totalVideoRecvFlow += amount;
            m_serverVideoRecvFlow += amount;
            break;
        default:  // 4, 8, 9
            m_totalVideoRecvFlow += amount;
            break;
    }
}

void P2PStaticsImp::addSignalUpFlow(uint32_t key, uint32_t bytes) {
    m_signalUpFlow += bytes;
    auto it = m_signalUpFlowByKey.find(key);
    if (it != m_signalUpFlowByKey.end()) {
        it->second += bytes;
    } else if (m_signalUpFlowByKey.size() < kMaxSignalKeys) {
        m_signalUpFlowByKey.emplace(key, bytes);
    }
}

void P2PStaticsImp::setSpeakerDelay(uint64_t uid, uint32_t delay) { m_speakerDelays[uid] = delay; }

void P2PStaticsImp::updateSpeakerToProxyDelay(uint64_t uid, uint32_t index, uint32_t delay) {
    if (index >= kSubStreams) return;
    auto it = m_speakerDelays.find(uid);
    if (it != m_speakerDelays.end() && delay - it->second <= 599999u) m_toProxyDelays[index] = delay;
}

void P2PStaticsImp::updateStreamDelay(uint32_t index, uint32_t delay) {
    if (index >= kSubStreams) return;
    uint32_t& d = m_streamDelays[index];
    d = d == 0 ? delay : (d + delay) >> 1;
}

uint32_t P2PStaticsImp::getToProxyDelayByStreamIndex(uint32_t index) {
    return index < kSubStreams ? m_toProxyDelays[index] : 0;
}

uint32_t P2PStaticsImp::getDelayByStreamIndex(uint32_t index) {
    return index < kSubStreams ? m_streamDelays[index] : 0;
}

uint32_t P2PStaticsImp::getMaxToProxyDelay() {
    const uint32_t n = subStreams();
    return n == 0 ? 0 : *std::max_element(m_toProxyDelays.begin(), m_toProxyDelays.begin() + n);
}

uint32_t P2PStaticsImp::getMaxDelay() {
    const uint32_t n = subStreams();
    return n == 0 ? 0 : *std::max_element(m_streamDelays.begin(), m_streamDelays.begin() + n);
}

void P2PStaticsImp::changeSpeaker() {
    Logger::m_instance.logger(2, "%s", "changeSpeaker");
    m_speakerDelays.clear();
    m_toProxyDelays.fill(0);
    m_streamDelays.fill(0);
}

void P2PStaticsImp::addSubStreamUploadTimes(uint32_t index, uint32_t n) {
    if (index >= kSubStreams) return;
    m_subStreamUploadTimes[index] += n;
}

// Without sub-streams there is no spread: 0.
uint32_t P2PStaticsImp::getUploadTimesDelta() {
    const uint32_t n = subStreams();
    if (n == 0) return 0;
    const auto [lo, hi] = std::minmax_element(m_subStreamUploadTimes.begin(), m_subStreamUploadTimes.begin() + n);
    return *hi - *lo;
}

void P2PStaticsImp::assembleStaticData(bool logText, uint32_t extraValue, uint32_t now, Map& s, Map& e) {
    UserInfo* u = UserInfo::instance();
    ConfigModule* c = ConfigModule::instance();
    VideoConfig* v = c != nullptr ? c->video() : nullptr;
    RuntimeStatus* r = RuntimeStatus::instance();
    s[1] = m_p2pTotalStreamFlow;
    s[2] = m_p2pValidStreamFlow;
    s[3] = m_serverTotalStreamFlow;
    s[4] = m_serverValidStreamFlow;
    s[5] = m_signalUpFlow;
    s[6] = m_signalDownFlow;
    s[8] = m_realUplinkStreamNum;
    s[9] = m_maxUplinkStreamNum;
    s[10] = m_subscribeTimeoutTimes;
    s[11] = m_subscribeFailedTimes;
    s[12] = m_subscribeSuccessTimes;
    s[13] = m_invalidVideoPacketNum;
    s[16] = m_serverSignalUpFlow;
    s[17] = m_serverP2pSignalUpFlow;
    s[18] = m_serverP2pSignalDownFlow;
    s[20] = m_isSupportUpnp ? 1 : 0;
    s[21] = m_isWanIp ? 1 : 0;
    s[22] = m_totalPeerNodes;
    s[23] = m_activePunchNodes;
    s[24] = m_passivePunchNodes;
    s[25] = m_passivePunchNodes == 0 ? 1 : 0;
    s[26] = m_withinNetPeerNodes;
    s[27] = m_totalEliminateNodes;
    s[28] = m_currentEliminateNodes;
    s[29] = m_tryPunchNum;
    s[30] = m_punchFailNum;
    s[31] = m_useUdpRecvData ? 1 : 0;
    s[33] = m_sendVideoNum;
    s[35] = m_totalVideoRecvFlow;
    s[36] = m_serverVideoRecvFlow;
    s[37] = m_type2VideoRecvFlow;
    s[38] = m_totalAudioRecvFlow;
    s[39] = m_type1AudioRecvFlow;
    s[40] = m_cdnProviderId;
    s[41] = m_p2pTotalAudioStreamFlow;
    s[42] = m_p2pValidAudioStreamFlow;
    s[43] = m_serverTotalAudioStreamFlow;
    s[44] = m_serverValidAudioStreamFlow;
    s[45] = m_sendAudioNum;
    s[46] = m_invalidAudioPacketNum;
    s[47] = v != nullptr ? v->getSubscribeType() : 0;
    s[48] = m_duplicatedVideoPacketNum;
    s[49] = m_duplicatedAudioPacketNum;
    s[50] = getMaxDelay();
    s[51] = m_lossRate;
    s[52] = getMaxToProxyDelay();
    s[59] = extraValue;
    s[60] = u != nullptr ? u->getSdkVersion() : 0;
    s[61] = u != nullptr ? u->getTransVersion() : 0;
    s[62] = r != nullptr ? r->getMediaTransMode() : 0;
    s[63] = v != nullptr ? v->getInnerTransMode() : 0;
    s[64] = u != nullptr ? u->getServiceType() : 0;
    s[112] = m_resendServerTotalStreamFlow;
    s[113] = m_resendServerValidStreamFlow;
    s[114] = m_forceSubscribeStreamFlow;
    s[115] = m_resendSendFlow;
    s[116] = m_resendRecvFlow;
    e[80] = m_notInServerNum;
    e[81] = m_recvLateNum;
    e[85] = m_uplinkStatics1;
    e[86] = m_uplinkStatics2;
    e[87] = s[5] > 160000u ? 1 : 0;
    e[88] = s[6] > 160000u ? 1 : 0;
    e[89] = getUploadTimesDelta();
    TimeSyncImp* sync = TimeSyncImp::instance();
    e[90] = sync != nullptr ? sync->getMyCurLocalTime(now) : 0xFFFFFFFFu;
    if (logText) StatisticsLogger::printP2pStatics(s, e);
    closePeriod();
}

void P2PStaticsImp::resetAllRecvFlow() {
    for (uint32_t* f : {&m_totalVideoRecvFlow, &m_serverVideoRecvFlow, &m_type2VideoRecvFlow, &m_totalAudioRecvFlow,
                        &m_type1AudioRecvFlow})
        *f = 0;
}

// The fields a leave clears; the receive-flow totals go on into the next
// report.
void P2PStaticsImp::resetP2pStatics() {
    m_signalUpFlowByKey.clear();
    m_toProxyDelays.fill(0);
    m_subStreamUploadTimes.fill(0);
    m_streamDelays.fill(0);
    for (uint32_t* f : {&m_uplinkStatics1,
                        &m_uplinkStatics2,
                        &m_recvLateNum,
                        &m_lossRate,
                        &m_notInServerNum,
                        &m_p2pTotalStreamFlow,
                        &m_p2pValidStreamFlow,
                        &m_serverTotalStreamFlow,
                        &m_serverValidStreamFlow,
                        &m_resendServerTotalStreamFlow,
                        &m_resendServerValidStreamFlow,
                        &m_forceSubscribeStreamFlow,
                        &m_signalUpFlow,
                        &m_signalDownFlow,
                        &m_serverSignalUpFlow,
                        &m_serverP2pSignalUpFlow,
                        &m_serverP2pSignalDownFlow,
                        &m_currentEliminateNodes,
                        &m_realUplinkStreamNum,
                        &m_maxUplinkStreamNum,
                        &m_subscribeTimeoutTimes,
                        &m_subscribeFailedTimes,
                        &m_subscribeSuccessTimes,
                        &m_sendVideoNum,
                        &m_invalidVideoPacketNum,
                        &m_duplicatedVideoPacketNum,
                        &m_resendSendFlow,
                        &m_resendRecvFlow,
                        &m_sendAudioNum,
                        &m_invalidAudioPacketNum,
                        &m_duplicatedAudioPacketNum,
                        &m_p2pTotalAudioStreamFlow,
                        &m_p2pValidAudioStreamFlow,
                        &m_serverTotalAudioStreamFlow,
                        &m_serverValidAudioStreamFlow})
        *f = 0;
    m_subscribeTypeNums.fill(0);
    m_useUdpRecvData = false;
}

void P2PStaticsImp::closePeriod() {
    resetP2pStatics();
    resetAllRecvFlow();
}
