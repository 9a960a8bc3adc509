#include "media/transport/statistics/AudioFlowStatics.h"

#include <algorithm>

#include "media/transport/common/log/Logger.h"

namespace {
uint32_t capped(size_t n) { return static_cast<uint32_t>(std::min<size_t>(n, 5)); }
}  // namespace

void AudioFlowStaticsImp::onRecv(uint32_t flowKey, uint32_t bytes, uint32_t now) {
    const uint32_t before = capped(m_activeFlows.size());
    m_totalRecvBytes += bytes;
    delayDelete(now);
    updateFlowInfo(before, flowKey, bytes, now);
}

void AudioFlowStaticsImp::delayDelete(uint32_t now) {
    for (auto it = m_activeFlows.begin(); it != m_activeFlows.end();) {
        const uint32_t age = now - it->second;
        if (age >= 501 && age <= 0x7FFFFFFEu)
            it = m_activeFlows.erase(it);
        else
            ++it;
    }
}

void AudioFlowStaticsImp::updateFlowInfo(uint32_t bucket, uint32_t flowKey, uint32_t bytes, uint32_t now) {
    m_activeFlows[flowKey] = now;
    const uint32_t g = capped(m_activeFlows.size());
    FlowBucket& k = m_flowBuckets[bucket];
    if (g == bucket) {
        const uint32_t d = now - k.lastRecvTime;
        if (k.lastRecvTime != 0 && d <= 0x7FFFFFFEu)
            k.recvDuration += d;
        else
            Logger::m_instance.logger(2, "%s error when calc audio flow, lastStamp %u now %u", "[audioStatics]",
                                      k.lastRecvTime, now);
    } else {
        k.lastRecvTime = 0;
    }
    m_flowBuckets[g].recvBytes += bytes;
    m_flowBuckets[g].lastRecvTime = now;
}

void AudioFlowStaticsImp::getStaticsInfo(std::map<uint32_t, uint32_t>& out) {
    for (uint32_t n = 1; n <= 5; ++n) {
        out[449 + n] = m_flowBuckets[n].recvBytes;
        out[454 + n] = m_flowBuckets[n].recvDuration;
        m_flowBuckets[n].recvBytes = 0;
        m_flowBuckets[n].recvDuration = 0;
    }
}

uint32_t AudioFlowStaticsImp::rgetTotalRecvFlow() { return std::exchange(m_totalRecvBytes, 0); }

void AudioFlowStaticsImp::resetAudioFlowStatics() {
    m_flowBuckets = {};
    m_totalRecvBytes = 0;
    m_activeFlows.clear();
}

void AudioUpFlowStatics::onTimeOut() {
    // The byte cycles close in kilobits (32-bit arithmetic, truncated).
    const auto kbit = [](uint32_t bytes) { return bytes * 8 / 1000; };
    m_sendFlow.calculate(kbit);
    m_resendFlow.calculate(kbit);
    m_fecFlow.calculate(kbit);
    m_sendFrameCnt.calculate();
}

void AudioUpFlowStatics::reset() {
    m_encodeFlow.store(0, std::memory_order_relaxed);
    m_sentFlow.store(0, std::memory_order_relaxed);
}

const char* AudioErrorStatics::parseAudioErrorName(uint32_t code) {
    static const char* const kNames[] = {
        "noaudio",   "badaudio",   "firstlate",    "pubfailure",  "tcpdiscon",  "udpdiscon",      "tcpnodata",
        "udpnodata", "dnlinkloss", "highrtt",      "pubdelay",    "totaldelay", "additionjitter", "playtaked",
        "avunsync",  "muteaudio",  "unmuteaudio",  "highretrans", "recvloss",   "highnaks",       "duprecv",
        "lossframe", "memfailure", "highsysmem",   "highspent",   "netchange",  "resetaudio",     "uplinkloss",
        "playdelay", "sysplay",    "appbackgroup", "mediadelete", "unfullpub",  "noplaytimeout",  "pubmuteframe",
    };
    return code < sizeof(kNames) / sizeof(kNames[0]) ? kNames[code] : "unknown";
}

uint32_t AudioErrorStatics::FormatAudioErrors(const std::vector<uint32_t>& codes, uint32_t& extra) {
    uint32_t mask = 0, more = 0;
    for (uint32_t c : codes) {
        if (c < 32)
            mask |= 1u << c;
        else if (c <= 34)
            more |= 1u << (c - 32);
    }
    extra = more;
    return mask;
}
