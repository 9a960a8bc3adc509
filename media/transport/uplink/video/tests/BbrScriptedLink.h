#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "media/transport/uplink/video/HluBbrSender.h"
#include "media/transport/uplink/video/HluUnackedPacketMap.h"
#include "media/transport/uplink/video/RttStats.h"

namespace bbr_test {

using namespace HluBwe;

// A link of fixed one-way delay and a bottleneck rate that can change. The
// driver paces packets at the sender's pacing rate through the map and the
// sender, delivers them through the bottleneck queue (a queue of more than
// 300 ms drops), acknowledges each one a round trip later through the map
// and reports the dropped ones lost with the next acknowledgement, as the
// video sender's loss sweep does.
struct ScriptedLink {
    HluUnackedPacketMap map;
    RttStats rtt;
    std::unique_ptr<HluSendAlgorithmInterface> algo = HluSendAlgorithmInterface::create(&rtt, &map, 20);
    HluBbrSender& bbr() { return static_cast<HluBbrSender&>(*algo); }

    int64_t capacityBps = 2000000;
    int64_t oneWayUs = 20000;
    int64_t now = 1000000;
    int64_t nextSend = 1000000;
    int64_t linkFreeAt = 0;
    uint32_t seq = 0;
    struct InFlight {
        uint32_t seq;
        uint32_t stamp;
        int64_t ackAt;
    };
    std::deque<InFlight> pending;
    std::vector<uint64_t> dropped;
    // Bytes that crossed the bottleneck and were acknowledged.
    uint64_t deliveredBytes = 0;
    // The gain-cycle offset at each entry into PROBE_BW.
    std::vector<uint32_t> probeEntries;

    ScriptedLink() { algo->reset(); }

    void runUntil(int64_t end) {
        const uint32_t size = 1000;
        while (now < end) {
            int64_t t = std::min(nextSend, pending.empty() ? end : pending.front().ackAt);
            if (t >= end) {
                now = end;
                break;
            }
            now = t;
            if (now == nextSend) {
                uint32_t stamp = static_cast<uint32_t>(now / 1000);
                uint64_t pn = 0;
                map.addSendPacket(pn, seq, stamp, kVideoNormal, size, 0, true);
                algo->onPacketSent(now, map.bytesInFlight(), pn, size, HAS_RETRANSMITTABLE_DATA);
                int64_t start = std::max(now, linkFreeAt);
                int64_t serve = int64_t{size} * 8 * 1000000 / capacityBps;
                if (start - now < 300000) {
                    linkFreeAt = start + serve;
                    pending.push_back({seq, stamp, linkFreeAt + 2 * oneWayUs});
                } else {
                    dropped.push_back(pn);
                }
                seq += 2;
                int64_t rate = std::max<int64_t>(algo->pacingRate(map.bytesInFlight()), 100000);
                nextSend += std::max<int64_t>(1, int64_t{size} * 8 * 1000000 / rate);
            } else {
                InFlight p = pending.front();
                pending.pop_front();
                deliveredBytes += size;
                HluPacketList acked, lost;
                bool matched = false;
                uint64_t pn = 0;
                uint32_t count = 0;
                uint64_t prior = map.bytesInFlight();
                rtt.updateRtt(now - int64_t{p.stamp} * 1000, 0, now);
                map.updateAckedPacketInfo(acked, matched, pn, p.seq, p.stamp, kVideoAny, true, 0, 0, 1, 0, 0, count);
                for (uint64_t d : dropped) {
                    if (map.getHluTransmissionInfo(d) == nullptr) continue;
                    map.markPacketInfoLossed(d);
                    lost.push_back({d, static_cast<uint16_t>(size)});
                }
                dropped.clear();
                map.clearDequePacket();
                int64_t sendRate = 0;
                bool wasProbing = bbr().mode() == HluBbrSender::PROBE_BW;
                algo->onCongestionEvent(true, prior, now, acked, lost, sendRate);
                if (!wasProbing && bbr().mode() == HluBbrSender::PROBE_BW)
                    probeEntries.push_back(bbr().cycleCurrentOffset());
            }
        }
    }
};

}  // namespace bbr_test
