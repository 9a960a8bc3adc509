#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "media/transport/common/protocol/Marshallable.h"
#include "media/transport/extend/handle/StatModule.h"

namespace protocol::media {
// One P2P statistics assembly; never sent on a link.
struct PLiveP2PStaticsPkg : public mediaSox::Marshallable {
    uint32_t uid = 0;
    uint32_t appId = 0;
    std::map<uint32_t, uint32_t> statics;
    std::string extData;  // u32 length
    std::map<uint32_t, uint32_t> extStatics;
    std::string extInfo;  // u16 length
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};
}  // namespace protocol::media

// The byte and event accounting of the media receive path for the P2P
// statistics: bytes by flow type, server and peer stream bytes, signalling
// bytes, subscription outcomes, peer and punch counts, per-sub-stream delays
// and upload counts. Every 20 s (and at leave) it assembles its two maps,
// logs them while P2P is in use and starts a new period.
//
// No lock: the receive paths that feed it, the tick that reports and the
// leave that resets it all run on the transport thread. The per-sub-stream
// arrays hold 100 entries; an index beyond them is ignored and the
// sub-stream count is read no further than they go.
class P2PStaticsImp : public P2PStatics {
public:
    static constexpr uint32_t kSubStreams = 100;
    static constexpr size_t kMaxSignalKeys = 1000;
    using Map = std::map<uint32_t, uint32_t>;

    void onTimeout(uint32_t count, uint32_t now) override;
    void onLeaveChannel(uint32_t now);
    void sendP2pStatics(uint32_t now);
    void assembleStaticData(bool logText, uint32_t extraValue, uint32_t now, Map& statics, Map& extStatics);
    void resetP2pStatics() override;
    void innerResetP2pStatics() { resetP2pStatics(); }
    void resetAllRecvFlow();

    void statAllRecvFlow(unsigned int flowType, uint32_t bytes) override;
    void addServerTotalStreamFlow(uint32_t bytes) override { m_serverTotalStreamFlow += bytes; }
    void addServerValidStreamFlow(uint32_t bytes) { m_serverValidStreamFlow += bytes; }
    void addSignalUpFlow(uint32_t key, uint32_t bytes);
    void addSignalDownFlow(uint32_t bytes) {
        m_signalDownFlow += bytes;
        m_p2pSignalDownFlow += bytes;
    }
    uint32_t getSignalDownFlow() const { return m_signalDownFlow; }
    uint32_t getAndResetP2pSignalDownFlow() override {
        const uint32_t flow = m_p2pSignalDownFlow;
        m_p2pSignalDownFlow = 0;
        return flow;
    }
    void addDuplicatedVideoPacketNum() override {}
    void addInvalidVideoPacketNum() override {}
    void addInvalidAudioPacketNum() { ++m_invalidAudioPacketNum; }
    void addDuplicatedAudioPacketNum() { ++m_duplicatedAudioPacketNum; }
    void addSubscribeTimeoutTimes() { ++m_subscribeTimeoutTimes; }
    void addSubscribeFailedTimes() { ++m_subscribeFailedTimes; }
    void addSubscribeSuccessTimes() { ++m_subscribeSuccessTimes; }
    void setCdnProviderId(uint32_t id) { m_cdnProviderId = id; }
    void setTotalPeerNodes(uint32_t n) { m_totalPeerNodes = n; }
    void setIsSupportUpnp(bool on) { m_isSupportUpnp = on; }
    void setIsWanIp(bool on) { m_isWanIp = on; }
    // Peer-side and resend accounting: the adders count into the period,
    // the setters keep the latest value across periods.
    void addP2pTotalStreamFlow(uint32_t bytes) { m_p2pTotalStreamFlow += bytes; }
    void addP2pValidStreamFlow(uint32_t bytes) { m_p2pValidStreamFlow += bytes; }
    void addResendServerTotalStreamFlow(uint32_t bytes) { m_resendServerTotalStreamFlow += bytes; }
    void addResendServerValidStreamFlow(uint32_t bytes) { m_resendServerValidStreamFlow += bytes; }
    void addForceSubscribeStreamFlow(uint32_t bytes) { m_forceSubscribeStreamFlow += bytes; }
    void addServerSignalUpFlow(uint32_t bytes) { m_serverSignalUpFlow += bytes; }
    void addServerP2pSignalUpFlow(uint32_t bytes) { m_serverP2pSignalUpFlow += bytes; }
    void addServerP2pSignalDownFlow(uint32_t bytes) { m_serverP2pSignalDownFlow += bytes; }
    void addP2pTotalAudioStreamFlow(uint32_t bytes) { m_p2pTotalAudioStreamFlow += bytes; }
    void addP2pValidAudioStreamFlow(uint32_t bytes) { m_p2pValidAudioStreamFlow += bytes; }
    void addServerTotalAudioStreamFlow(uint32_t bytes) { m_serverTotalAudioStreamFlow += bytes; }
    void addServerValidAudioStreamFlow(uint32_t bytes) { m_serverValidAudioStreamFlow += bytes; }
    void addResendSendFlow(uint32_t bytes) { m_resendSendFlow += bytes; }
    void addResendRecvFlow(uint32_t bytes) { m_resendRecvFlow += bytes; }
    void addRealUplinkStreamNum(uint32_t n) { m_realUplinkStreamNum += n; }
    void addMaxUplinkStreamNum(uint32_t n) { m_maxUplinkStreamNum += n; }
    void addSendVideoNum(uint32_t n) { m_sendVideoNum += n; }
    void addSendAudioNum(uint32_t n) { m_sendAudioNum += n; }
    void addCurrentEliminateNodes(uint32_t n) { m_currentEliminateNodes += n; }
    void addTotalEliminateNodes(uint32_t n) { m_totalEliminateNodes += n; }
    void addUplinkStatics(uint32_t first, uint32_t second) {
        m_uplinkStatics1 += first;
        m_uplinkStatics2 += second;
    }
    void updateSubscribeTypeNum(uint32_t a, uint32_t b, uint32_t c) {
        m_subscribeTypeNums[0] = a;
        m_subscribeTypeNums[1] = b;
        m_subscribeTypeNums[2] = c;
    }
    void setActivePunchNodes(uint32_t n) { m_activePunchNodes = n; }
    void setPassivePunchNodes(uint32_t n) { m_passivePunchNodes = n; }
    void setWithinNetPeerNodes(uint32_t n) { m_withinNetPeerNodes = n; }
    void setTryPunchNum(uint32_t n) { m_tryPunchNum = n; }
    void setPunchFailNum(uint32_t n) { m_punchFailNum = n; }
    void setRecvLateNum(uint32_t n) { m_recvLateNum = n; }
    void setLossRate(uint32_t rate) { m_lossRate = rate; }
    void setNotInServerNum(uint32_t n) { m_notInServerNum = n; }
    bool isUseUdpRecvData() const { return m_useUdpRecvData; }
    void updateIsUseUdpRecvData(bool on) { m_useUdpRecvData = on; }

    void setSpeakerDelay(uint64_t uid, uint32_t delay);
    void updateSpeakerToProxyDelay(uint64_t uid, uint32_t index, uint32_t delay);
    void updateStreamDelay(uint32_t index, uint32_t delay);
    uint32_t getToProxyDelayByStreamIndex(uint32_t index);
    uint32_t getDelayByStreamIndex(uint32_t index);
    uint32_t getMaxToProxyDelay();
    uint32_t getMaxDelay();
    void changeSpeaker();
    void addSubStreamUploadTimes(uint32_t index, uint32_t n);
    uint32_t getUploadTimesDelta();

    // The receive-flow totals, for the tests and the report.
    uint32_t totalVideoRecvFlow() const { return m_totalVideoRecvFlow; }
    uint32_t serverVideoRecvFlow() const { return m_serverVideoRecvFlow; }
    uint32_t totalAudioRecvFlow() const { return m_totalAudioRecvFlow; }
    uint32_t cdnProviderId() const { return m_cdnProviderId; }

private:
    // The sub-stream count, no further than the arrays go.
    static uint32_t subStreams();
    void closePeriod();

    std::map<uint64_t, uint32_t> m_speakerDelays;
    std::map<uint32_t, uint32_t> m_signalUpFlowByKey;
    std::array<uint32_t, kSubStreams> m_toProxyDelays{};
    std::array<uint32_t, kSubStreams> m_subStreamUploadTimes{};
    std::array<uint32_t, kSubStreams> m_streamDelays{};
    std::array<uint32_t, 3> m_subscribeTypeNums{};

    uint32_t m_uplinkStatics1{0}, m_uplinkStatics2{0}, m_recvLateNum{0}, m_lossRate{0}, m_notInServerNum{0},
        m_p2pTotalStreamFlow{0}, m_p2pValidStreamFlow{0}, m_serverTotalStreamFlow{0}, m_serverValidStreamFlow{0},
        m_resendServerTotalStreamFlow{0}, m_resendServerValidStreamFlow{0}, m_forceSubscribeStreamFlow{0},
        m_signalUpFlow{0}, m_signalDownFlow{0}, m_totalPeerNodes{0}, m_serverSignalUpFlow{0},
        m_serverP2pSignalUpFlow{0}, m_serverP2pSignalDownFlow{0}, m_p2pSignalDownFlow{0}, m_activePunchNodes{0},
        m_passivePunchNodes{0}, m_withinNetPeerNodes{0}, m_totalEliminateNodes{0}, m_currentEliminateNodes{0},
        m_tryPunchNum{0}, m_punchFailNum{0}, m_realUplinkStreamNum{0}, m_maxUplinkStreamNum{0},
        m_subscribeTimeoutTimes{0}, m_subscribeFailedTimes{0}, m_subscribeSuccessTimes{0}, m_sendVideoNum{0},
        m_invalidVideoPacketNum{0}, m_duplicatedVideoPacketNum{0}, m_totalVideoRecvFlow{0}, m_serverVideoRecvFlow{0},
        m_type2VideoRecvFlow{0}, m_totalAudioRecvFlow{0}, m_type1AudioRecvFlow{0}, m_cdnProviderId{0},
        m_resendSendFlow{0}, m_resendRecvFlow{0}, m_sendAudioNum{0}, m_invalidAudioPacketNum{0},
        m_duplicatedAudioPacketNum{0}, m_p2pTotalAudioStreamFlow{0}, m_p2pValidAudioStreamFlow{0},
        m_serverTotalAudioStreamFlow{0}, m_serverValidAudioStreamFlow{0};
    bool m_isSupportUpnp{false}, m_isWanIp{false}, m_useUdpRecvData{false};
};
