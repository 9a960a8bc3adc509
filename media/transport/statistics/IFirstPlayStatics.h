#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "media/transport/statistics/FirstPlayMsgs.h"

struct NetAddr;

// The measurement, once per join, of how long a member takes from joining
// the media channel until media plays: the proxy fetch, each step of the
// proxy login, fast access and the first play, with the state of every
// proxy and port tried. The audio and video first-play statistics derive
// from it, decide when a measurement is complete and send its report.
//
// The links, play modules and handlers set the stamps as the events happen,
// most on the "transport" thread; the play and receive paths set some from
// their own threads, so every scalar is an atomic 32-bit value. The proxy
// map is touched on the "transport" thread only.
class IFirstPlayStatics {
public:
    IFirstPlayStatics();
    virtual ~IFirstPlayStatics() = default;
    IFirstPlayStatics(const IFirstPlayStatics&) = delete;
    IFirstPlayStatics& operator=(const IFirstPlayStatics&) = delete;

    virtual void resetMediaStatics() = 0;
    virtual void resetFirstMediaStatics();
    virtual void checkMediaAccessStat(uint32_t now, bool leave) = 0;
    virtual uint32_t getRecvFastInterv() = 0;

    void startFirstMediaStatics(uint32_t start, bool isJoin, uint32_t reason);
    void onTimeout(uint32_t now) { checkMediaAccessStat(now, false); }
    void onLeaveMedia();
    void setLeaveChannelStamp(uint32_t now);

    void setProxyFetchTime(uint32_t t);
    void setProxyFetchResult(uint32_t result, bool noProxy);
    void setProxyFetchResult(uint32_t code);
    void updateProxyFetchResult(uint32_t code);
    void setProxyFetchresTime(uint32_t t);
    void liveSetClientAvpTime(uint32_t ms) { m_clientAvpTime.store(ms); }
    void liveSetClientAvpTimeToFetchSpent();
    void setProxyTcpLoginTime(uint32_t t);
    void setProxyTcpThreeShakeHandsTime(uint32_t t);
    void setProxyTcpConnecedTime(uint32_t t);
    void setProxyUdpLoginTime(uint32_t t);
    void setProxyUdpLoginResTime(uint32_t t);
    void setProxyLoginResult(bool ok, uint32_t t);
    void setProxyTcpLoginResTime(uint32_t t);
    void setFirstMediaPlayTime(uint32_t t);
    void setRecvFastAccessPacket();
    void setLoginSessionTime(uint32_t t);
    void setFastIntervalRequest(uint32_t ms);
    void setMediaFastHighPlayMode(bool on);
    void setPrepareTime(uint32_t t) { m_prepareStamp.store(t); }
    void addNewProxyStatus(const NetAddr& addr);
    void updateProxyPortStatus(uint32_t ip, uint32_t port, uint32_t status, uint32_t error);

    bool isMediaFastHighPlayMode() const { return m_fastHighPlayMode.load(); }
    uint32_t getStartUpTime();
    uint32_t getPrepareTime() const { return m_prepareStamp.load(); }
    uint32_t getInChannelTime() const;
    bool getIsRecvFastAccPkt() const { return m_recvFastAccessPacket.load(); }
    bool isReportSent() const { return m_reportSent.load(); }
    uint32_t proxyFetchResult() const { return m_proxyFetchResult.load(); }
    uint32_t proxyFetchStamp() const { return m_proxyFetchStamp.load(); }
    uint32_t proxyLoginResult() const { return m_proxyLoginResult.load(); }
    uint32_t startStamp() const { return m_startStamp.load(); }
    const std::map<uint32_t, protocol::media::TargetPortStatus>& proxyStatus() const { return m_proxyStatus; }

    // Fills the common part of a report record; takes the proxy map over.
    void liveFormatComMediaStatics(protocol::media::PFirstAudioPlayStatics& rec, uint32_t elapsed, uint32_t now);

protected:
    // Level 10 for the video statistics, 2 otherwise.
    int tagLevel() const;
    void recordFetchSpent(uint32_t t);
    bool guarded() const { return m_startStamp.load() != 0 && !m_reportSent.load(); }
    // Stores v when the stamp is still 0; true when this call stored it.
    static bool setOnce(std::atomic<uint32_t>& stamp, uint32_t v);

    std::string m_tag;
    std::atomic<bool> m_reportSent{false};
    std::atomic<bool> m_proxyLoginSuccess{false};
    std::atomic<bool> m_recvFastAccessPacket{false};
    std::atomic<bool> m_fastHighPlayMode{false};
    std::atomic<bool> m_joinLocalMedia{false};
    std::atomic<uint32_t> m_startStamp{0};
    std::atomic<uint32_t> m_sessionLoginedStamp{0};
    std::atomic<uint32_t> m_proxyFetchResult{6};
    std::atomic<uint32_t> m_proxyLoginResult{101};
    std::atomic<uint32_t> m_proxyFetchStamp{0};
    std::atomic<uint32_t> m_tcpLoginStamp{0};
    std::atomic<uint32_t> m_tcpThreeShakeHandsStamp{0};
    std::atomic<uint32_t> m_tcpConnectedStamp{0};
    std::atomic<uint32_t> m_udpLoginStamp{0};
    std::atomic<uint32_t> m_tcpLoginResStamp{0};
    std::atomic<uint32_t> m_firstMediaPlayStamp{0};
    std::atomic<uint32_t> m_startUpTime{0};
    std::atomic<uint32_t> m_proxyFetchSpent{0};
    std::atomic<uint32_t> m_tcpThreeShakeHandsSpent{0};
    std::atomic<uint32_t> m_tcpExchangeKeySpent{0};
    std::atomic<uint32_t> m_tcpLoginSpent{0};
    std::atomic<uint32_t> m_udpLoginSpent{0};
    std::atomic<uint32_t> m_firstMediaPlaySpent{0};
    std::atomic<uint32_t> m_fastAccessRequestInterval{0};
    std::atomic<uint32_t> m_isJoin{0};
    std::atomic<uint32_t> m_clientAvpTime{0};
    std::atomic<uint32_t> m_leaveChannelStamp{0};
    std::atomic<uint32_t> m_startReason{0};
    std::atomic<uint32_t> m_prepareStamp{0};
    std::map<uint32_t, protocol::media::TargetPortStatus> m_proxyStatus;
};

// The first-play measurement behind a seam class that takes the links'
// milestones (FirstPlayLinkHooks): every hook records into the measurement.
template <class Seam>
class FirstPlayStaticsOf : public Seam, public IFirstPlayStatics {
public:
    void addNewProxyStatus(const NetAddr& addr) override { IFirstPlayStatics::addNewProxyStatus(addr); }
    void updateProxyPortStatus(uint32_t ip, uint32_t port, uint32_t status, uint32_t code) override {
        IFirstPlayStatics::updateProxyPortStatus(ip, port, status, code);
    }
    void setProxyFetchTime(uint32_t t) override { IFirstPlayStatics::setProxyFetchTime(t); }
    void setProxyFetchresTime(uint32_t t) override { IFirstPlayStatics::setProxyFetchresTime(t); }
    void updateProxyFetchResult(uint32_t code) override { IFirstPlayStatics::updateProxyFetchResult(code); }
    void setProxyTcpLoginTime(uint32_t t) override { IFirstPlayStatics::setProxyTcpLoginTime(t); }
    void setProxyTcpThreeShakeHandsTime(uint32_t t) override { IFirstPlayStatics::setProxyTcpThreeShakeHandsTime(t); }
    void setProxyTcpConnecedTime(uint32_t t) override { IFirstPlayStatics::setProxyTcpConnecedTime(t); }
    void setProxyUdpLoginTime(uint32_t t) override { IFirstPlayStatics::setProxyUdpLoginTime(t); }
    void setProxyUdpLoginResTime(uint32_t t) override { IFirstPlayStatics::setProxyUdpLoginResTime(t); }
    void setProxyLoginResult(bool ok, uint32_t t) override { IFirstPlayStatics::setProxyLoginResult(ok, t); }
    void setRecvFastAccessPacket() override { IFirstPlayStatics::setRecvFastAccessPacket(); }
};
