#pragma once

#include <atomic>
#include <cstdint>
#include <map>

#include "media/transport/extend/handle/StatModule.h"
#include "media/transport/statistics/IFirstPlayStatics.h"

// The video side of the first-play measurement: follows the first video
// from the stream ids through subscription, first packet and key frame,
// the pending queue, decoding and the hand-over to render until the view
// plays, names why no video played, and sends the video first-access
// report once per measurement (20 s after the start, or at leave). Stamps
// come from the transport, receive, decode and render threads: all are
// atomics, each set once per measurement.
class FirstVideoStaticsImp : public FirstPlayStaticsOf<FirstVideoStatics> {
public:
    static constexpr uint32_t kNotSet = 0xFFFFFFFFu;
    static FirstVideoStatics* make();
    // The process-wide instance: create() logs the request and makes one
    // unless one is there; release() destroys the one there, if any.
    static void create();
    static void release();
    // The singleton when it is this kind, else null.
    static FirstVideoStaticsImp* get();
    // 0 when either stamp is 0, or when to is not after from.
    static uint32_t span(uint32_t from, uint32_t to);

    FirstVideoStaticsImp();

    void onTimeout(uint32_t now) override { checkMediaAccessStat(now, false); }
    void resetMediaStatics() override;
    void resetFirstMediaStatics() override;
    void checkMediaAccessStat(uint32_t now, bool leave) override;
    uint32_t getRecvFastInterv() override;
    void sendMediaAccessStatics(uint32_t elapsed, uint32_t now);
    uint32_t getNoVideoReason();

    void startFirstMediaStatics(uint32_t start, bool isJoin, uint32_t reason) override {
        IFirstPlayStatics::startFirstMediaStatics(start, isJoin, reason);
    }
    void setProxyFetchResult(uint32_t result, bool noProxy, bool flag) override;
    void onSendFetchProxyRequest() override;
    void onVideoLiveNotify(bool live) override;
    void onRecvStreamIds(uint32_t t);
    void setFastAccessMode(uint32_t mode);
    void onAppSubscribe(uint32_t t);
    void onSubscribeInLive(uint32_t t) override;
    void onAppSubscribeInLive(uint32_t t) override;
    void onRecvSubscribeResInLive(uint32_t t) override;
    void onRecvFirstIFrame(uint32_t t);
    void onFrameToPending(uint32_t t);
    void onFramePrepareDecode(uint32_t t);
    void onFrameDecoded(uint32_t t);
    void onFirstFrameToRender(uint32_t t);
    void onViewPlayStart(uint32_t t);
    void onABTestViewPlayStart(uint32_t t) override;
    void onRecvFirstPacket(uint32_t t) override;
    void onFlvStartReceive(uint32_t t);
    void onFlvConnected(uint32_t t);
    void onFlvHeaderComplete(uint32_t t);
    void setVideoLinkSwitched(bool on) override;
    void onSaveCallBack() override;
    bool isHasSaveCallBcak() const { return m_saveCallBack.load(); }

    uint32_t getRecvStreamIdSpent() const { return span(m_tcpLoginResStamp, m_recvStreamIdStamp); }
    uint32_t getAppSubscribeSpent() const { return span(m_startStamp, m_appSubscribeInLiveStamp); }
    uint32_t getSubscribeSuccessSpentInLive() const { return span(m_subscribeInLiveStamp, m_subscribeResInLiveStamp); }
    uint32_t getRecvFirstKeyFrameSpent() const { return span(m_subscribeResInLiveStamp, m_firstKeyFrameStamp); }
    uint32_t getStreamIdToFirstIFrameSpentInLive() const { return span(m_recvStreamIdStamp, m_firstKeyFrameStamp); }
    uint32_t getRecvToPendingSpent() const { return span(m_firstKeyFrameStamp, m_toPendingStamp); }
    uint32_t getPendingToDecodeSpent() const { return span(m_toPendingStamp, m_prepareDecodeStamp); }
    uint32_t getDecodeSpent() const { return span(m_prepareDecodeStamp, m_decodedStamp); }
    uint32_t getDecodedToPushRenderSpent() const { return span(m_decodedStamp, m_toRenderStamp); }
    uint32_t getPushToRenderSpent() const { return span(m_toRenderStamp, m_viewPlayStartStamp); }
    uint32_t getFirstToRenderSpent() const { return span(m_startStamp, m_toRenderStamp); }
    uint32_t getRenderDelay() const { return span(m_startStamp, m_viewPlayStartStamp); }
    uint32_t getSubscribeToFirstPlayDelayInLive() const { return span(m_subscribeInLiveStamp, m_viewPlayStartStamp); }
    uint32_t getRecvFirstPacketSpent() const { return span(m_subscribeInLiveStamp, m_firstPacketStamp); }
    uint32_t getFlvConnectedSpent() const { return span(m_flvStartReceiveStamp, m_flvConnectedStamp); }
    uint32_t getFlvHeaderCompleteSpent() const { return span(m_flvConnectedStamp, m_flvHeaderCompleteStamp); }
    uint32_t getABTestRenderDelay() const { return span(m_startStamp, m_abTestViewPlayStartStamp); }
    uint32_t getSubscribeSuccessSpent() const { return span(m_appSubscribeStamp, m_subscribeSuccessStamp); }

private:
    void liveAssembleLinkStatics(std::map<uint32_t, uint32_t>& linkStatics, uint32_t now);
    void printFirstVideoStatics(uint32_t elapsed, protocol::media::PAppFirstVideoPlayStatics& rec);
    // Stores t once and logs the step with the span from its predecessor.
    void stampStep(std::atomic<uint32_t>& stamp, uint32_t t, const char* format, const std::atomic<uint32_t>& from);

    std::atomic<uint32_t> m_recvStreamIdStamp{0}, m_appSubscribeStamp{0}, m_subscribeSuccessStamp{0},
        m_firstKeyFrameStamp{0}, m_toPendingStamp{0}, m_prepareDecodeStamp{0}, m_decodedStamp{0}, m_toRenderStamp{0},
        m_viewPlayStartStamp{0};
    std::atomic<uint32_t> m_fastAccessMode{kNotSet}, m_videoLiveState{kNotSet};
    std::atomic<uint32_t> m_subscribeInLiveStamp{0}, m_appSubscribeInLiveStamp{0}, m_subscribeResInLiveStamp{0},
        m_firstPacketStamp{0}, m_abTestViewPlayStartStamp{0}, m_flvStartReceiveStamp{0}, m_flvConnectedStamp{0},
        m_flvHeaderCompleteStamp{0};
    std::atomic<uint32_t> m_reportCount{0};
    std::atomic<bool> m_hasVideoLive{false}, m_videoLinkSwitched{false}, m_saveCallBack{false};
    static std::atomic<uint32_t> s_reportSeq;
};
