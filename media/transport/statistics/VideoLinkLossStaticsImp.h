#pragma once

#include <atomic>
#include <cstdint>

#include "media/transport/extend/handle/StatModule.h"

class VideoErrorCheckerImp;
class VideoLinkQualityImp;

// Loss on the UDP channel of the proxy link in both directions, from the
// packet counts exchanged with the proxy: upward the client says how many
// it sent and the proxy how many it got; downward the proxy says how many
// it sent and the client compares with what arrived. Keeps the latest
// figures of each direction and a downlink loss-rate statistic (1/10000),
// and hands every accepted sample to the play and publish modules, the
// error checker and the media engine (event 1004).
//
// The exchange runs on the transport thread; the figures are atomics
// because the reports and the play module read them from their own.
class VideoLinkLossStaticsImp : public VideoLinkLossStatics {
public:
    static constexpr uint32_t kNoticeGapMs = 5000;
    static constexpr uint32_t kUplinkNoticePackets = 200;
    static constexpr uint32_t kDownlinkRequestPackets = 150;
    static constexpr uint32_t kSmallSample = 80;
    static constexpr uint32_t kSmallSampleGapMs = 3001;

    VideoLinkLossStaticsImp() = default;
    // The link quality it reads and the error checker it feeds (either may
    // be null).
    void attach(VideoLinkQualityImp* quality, VideoErrorCheckerImp* checker) {
        m_quality = quality;
        m_checker = checker;
    }

    // The owner's one-second calls.
    void sendNotifyStreamPkg(uint32_t secondCount);
    void checkCyclePacketLoss(uint32_t nowMs);

    // The proxy's messages.
    void onLiveRecvUpLinkStatics(protocol::media::PLiveLinkStatLinkULInfoRes& m) override;
    void onLiveRecvUplinkLossStatics3(protocol::media::PLiveLinkStatULSpeakerSendCntRes& m) override;
    void onLiveRecvDownlinkSent3(protocol::media::PLiveLinkStatDLAvpSendCntRes& m) override;
    void onLiveRecvDLSent4(protocol::media::PLiveLinkStatLinkReq& m) override;

    void onRecvViewerDownlinkStatics(uint32_t sent, uint32_t recv);
    void notifyUplinkSent(uint32_t cycleSent);
    void notifyUplinkStatics(uint32_t sent, uint32_t recv);
    void sendDownlinkLossRet(uint32_t sent, uint32_t recv);
    void sendReceiverULStatics(uint32_t sent);
    void notifyUplinkSentPerSecond();
    void startDownlinkStatics();
    static bool checkUpdateStamp(uint32_t n, uint32_t lastStamp, uint32_t now);
    void updateUplinkLossStat(uint32_t sent, uint32_t recv);
    void updateDownlinkLossStat(uint32_t sent, uint32_t recv);

    uint32_t getLossRate() const override;
    uint32_t getLatestDownlinkLossRate() const { return m_latestDownLossRate.load(); }
    uint32_t getLatestUplinkSent() const { return m_upSent.load(); }
    uint32_t getLatestUplinkLoss() const { return m_upLoss.load(); }
    uint32_t getLatestUplinkRecv() const { return m_upRecv.load(); }
    uint32_t getLatestDownlinkSent() const { return m_downSent.load(); }
    uint32_t getLatestDownlinkLoss() const { return m_downLoss.load(); }
    uint32_t getLatestDownlinkRecv() const { return m_downRecv.load(); }
    void reset();
    void resetLossRate();

private:
    // Publish-module update and event 1004 for the client's own uplink.
    void applyOwnUplink(uint32_t sent, uint32_t recv);
    static uint32_t permille(uint32_t part, uint32_t whole);

    VideoLinkQualityImp* m_quality = nullptr;
    VideoErrorCheckerImp* m_checker = nullptr;

    std::atomic<uint32_t> m_lastDownSampleStamp{0};
    std::atomic<uint32_t> m_lastDownRequestStamp{0};
    std::atomic<uint32_t> m_lastUpNoticeStamp{0};
    std::atomic<uint32_t> m_upSent{0};
    std::atomic<uint32_t> m_upLoss{0};
    std::atomic<uint32_t> m_downSent{0};
    std::atomic<uint32_t> m_downLoss{0};
    std::atomic<uint32_t> m_upRecv{0};
    std::atomic<uint32_t> m_downRecv{0};
    std::atomic<uint32_t> m_latestDownLossRate{0};
    std::atomic<uint64_t> m_rateSum{0};
    std::atomic<uint32_t> m_rateCount{0};
    std::atomic<uint32_t> m_rateMax{0};
    std::atomic<uint32_t> m_rateMin{0xFFFFFFFFu};
};
