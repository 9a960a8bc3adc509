#pragma once

#include <cstdint>
#include <memory_resource>
#include <set>
#include <vector>

#include "media/transport/common/tools/CycleCounter.h"
#include "media/transport/records/ResendItem.h"

class VideoSender;

// Resends unacknowledged video packets without waiting to be asked: every
// normally sent packet gets a check one RTO after its send; a check that
// finds the packet still stored queues it for resend. Keeps the uplink RTT
// estimate and the RTOs, limits resends per second and per 20 seconds, and
// gives a packet up after five checks once it outlived its maximum alive
// time. Runs under the sender's lock and has none of its own.
class ActiveResendHelper {
public:
    static constexpr size_t kMaxItems = 2200;
    static constexpr uint32_t kStartRto = 150;
    using Schedule = std::pmr::set<ResendItem*, ResendItemCmp>;

    explicit ActiveResendHelper(VideoSender* sender);
    ~ActiveResendHelper();
    ActiveResendHelper(const ActiveResendHelper&) = delete;
    ActiveResendHelper& operator=(const ActiveResendHelper&) = delete;

    void reset();
    void addActiveResendInfo(uint32_t seq, uint32_t firstSendStamp, uint8_t times, uint32_t now);
    void doActiveResend(uint32_t now);
    void checkUplinkResend(uint32_t now);
    bool canSendUplinkResend(uint8_t times, uint32_t seq);
    bool checkResendItemTimeout(uint32_t seq, uint32_t firstSendStamp, uint8_t times, uint32_t now);
    void recvAck(uint32_t sendStamp, uint32_t rtt);
    void calculateSmoothRtt(uint32_t rtt);
    void updateTimeoutByLatestRtt(uint32_t now);
    uint32_t calculateMaxAliveTime();
    uint32_t calculateRttVariance(double factor) const;
    uint32_t calculateUplinkRTO(double factor) const;
    void onTimeout();
    void resetResendInfo(uint32_t limit) { m_resendLimit = limit; }
    void updateMonitorInfo(uint32_t now);
    bool sendUplinkResend(uint32_t seq, uint8_t times, uint32_t now);
    void updateResendItemForNext(ResendItem* item, uint32_t now, uint8_t times);

    uint32_t getFirstUplinkRto() const { return m_firstRto; }
    uint32_t getUplinkRto() const { return m_nextRto; }
    uint32_t getSmoothRtt() const { return m_srtt; }
    uint32_t getSmoothRttVar() const { return m_rttVar; }
    uint32_t getMaxAliveTime() const { return m_maxAliveTime; }
    uint32_t getResendLimit() const { return m_resendLimit; }
    size_t scheduleSize() const { return m_schedule.size(); }
    // The earliest scheduled check, 0 when none (tests).
    uint32_t firstDeadline() const { return m_schedule.empty() ? 0 : (*m_schedule.begin())->deadline(); }

private:
    // The variation term: factor × variation, kept within [v + 60, v + 600].
    uint32_t clampVariance(double factor) const;
    void insert(Schedule& schedule, ResendItem* item);
    void insert(Schedule& schedule, Schedule::node_type&& node);

    VideoSender* m_sender;
    std::pmr::unsynchronized_pool_resource m_nodes;
    Schedule m_schedule{&m_nodes};
    // The checks one pass re-arms, in the order it took them, with their
    // nodes; kept between passes for its storage.
    std::vector<Schedule::node_type> m_rearmed;
    CycleCounter m_counter20s{19};
    CycleCounter m_counter1s{19};
    uint32_t m_latestAckedSendStamp = 0;
    uint32_t m_srtt = 0;
    uint32_t m_rttVar = 10;
    uint32_t m_firstRto = kStartRto;
    uint32_t m_nextRto = kStartRto;
    uint32_t m_maxAliveTime = 3000;
    uint32_t m_last50msStamp = 0;
    uint32_t m_resendLimit = 0;
    uint32_t m_refusedCount = 0;
};
