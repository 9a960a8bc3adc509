#include "media/transport/common/tools/VideoCalculate.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>

#include "media/transport/common/tools/PooledStrStream.h"

namespace {

std::atomic<uint32_t> g_flvInterval[3] = {6000, 9000, 12000};

inline uint32_t toU32(double v) { return static_cast<uint32_t>(v); }

template <class FromKey, class ToKey>
void assemble(const std::map<FromKey, uint32_t>& from, std::map<ToKey, uint32_t>& to, uint32_t lowest, uint32_t highest,
              StrStream* text) {
    for (const auto& [key, value] : from) {
        const uint32_t k = key;
        if (k < lowest || k > highest) continue;
        if (text) *text << k << ":" << value << ",";
        to[static_cast<ToKey>(key)] = value;
    }
}

void putLe32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

uint32_t getLe32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(s[at + i])) << (8 * i);
    return v;
}

}  // namespace

uint32_t VideoCalculate::calculateDownlinkResendLimit(uint32_t r) {
    return r <= 150000 ? 150 : toU32(r * 150.0 / 150000);
}

uint32_t VideoCalculate::calculateResendInterval(uint32_t r) {
    return r <= 150000 ? 1000 : std::min(toU32(r / 150000.0 * 1000), 3000u);
}

uint32_t VideoCalculate::calculatePlayJitter(uint32_t r) {
    return r <= 150000 ? 1000 : std::min(toU32(r * 1000.0 / 150000), 4000u);
}

uint32_t VideoCalculate::calculateRecvStatusQueueSize(uint32_t r) {
    return r <= 150000 ? 1000 : toU32(r / 150000.0 * 1000);
}

uint32_t VideoCalculate::calculatePublisherCycleCheckInterval(uint32_t r) {
    if (r <= 150000) return 6000;
    return r <= 300000 ? 9000 : 12000;
}

uint32_t VideoCalculate::calculatePublisherCycleCheckIntervalInFlv(uint32_t r) {
    if (r <= 150000) return g_flvInterval[0];
    return r <= 300000 ? g_flvInterval[1] : g_flvInterval[2];
}

void VideoCalculate::setPublisherCycleCheckIntervalInFlv(uint32_t packed) {
    g_flvInterval[0] = (packed & 0xff) * 1000;
    g_flvInterval[1] = ((packed >> 8) & 0xff) * 1000;
    g_flvInterval[2] = ((packed >> 16) & 0xff) * 1000;
}

uint32_t VideoCalculate::calculateUnAckSeqGap(uint32_t r) { return r <= 100000 ? 300 : toU32(r * 300.0 / 100000); }

uint32_t VideoCalculate::calculateVideoNum(uint32_t a, uint32_t b, uint32_t c) {
    // The one caller passes b = 932.
    return a / (b * 8) + c;
}

uint32_t VideoCalculate::calcMinBuffer(uint32_t bufferMs, bool lowLatency) {
    return lowLatency ? std::min(bufferMs, 1000u) : bufferMs;
}

uint32_t VideoCalculate::calcTransCodeFrameRate(uint32_t frameRate, uint32_t limit) {
    return (limit != 0 && limit < frameRate) ? limit : frameRate;
}

uint16_t VideoCalculate::getRandomPort() { return static_cast<uint16_t>(rand() % 26767 + 6000); }

uint32_t VideoCalculate::calculateResendTimes(uint32_t count, uint32_t sent, uint32_t lost, uint32_t& expected) {
    if (sent == 0) return 1;
    const double ratio = lost > sent ? 0.0 : static_cast<double>(lost) / sent;
    double g = std::min(count, 1000u) * ratio;
    expected = toU32(expected + g);
    if (g <= 0.5) {
        expected = 0;
        return 1;
    }
    uint32_t rounds = 0;
    do {
        g *= ratio;
        expected = toU32(expected + g);
        ++rounds;
    } while (g > 0.5 && rounds < 10);
    return rounds;
}

uint32_t VideoCalculate::calculateResendTimesWithLossRate(uint32_t count, uint32_t lossPercent, uint32_t tolerance) {
    const uint32_t n = std::min(count, 20000u);
    const uint32_t threshold = n * tolerance / 1000;
    const double rate = lossPercent / 100.0;
    if (!(n * rate > threshold)) return 0;
    uint32_t rounds = 0;
    double expectedLost = n;
    while (rounds < 10) {
        expectedLost *= rate;
        if (!(expectedLost > threshold)) break;
        ++rounds;
    }
    return rounds;
}

uint32_t VideoCalculate::calculateTransVideoResolution(uint32_t w, uint32_t h, uint32_t tw, uint32_t th, bool fixed,
                                                       uint32_t rate, bool shrinkOnly) {
    if (fixed) return (tw << 16) | (th & 0xffff);
    uint32_t nw = w, nh = h;
    if (shrinkOnly) {
        if (h != 0 && th != 0 && h > th) {
            nw = w * th / h;
            nh = th;
        }
    } else if (h != 0 && th != 0) {
        nw = w * th / h;
        nh = th;
    } else if (h != 0 && rate >= 1200) {
        nw = w * 720 / h;
        nh = 720;
    } else if (rate >= 800) {
        nw = 3 * w / 4;
        nh = 3 * h / 4;
    } else {
        nw = w / 2;
        nh = h / 2;
    }
    nw = (nw + 15) & ~15u;
    nh = (nh + 1) & ~1u;
    return (nw << 16) | (nh & 0xffff);
}

void VideoCalculate::assembleMetaData(const std::map<uint8_t, uint32_t>& from, std::map<uint16_t, uint32_t>& to,
                                      uint32_t lowest, uint32_t highest, StrStream* text) {
    assemble(from, to, lowest, highest, text);
}

void VideoCalculate::assembleMetaData(const std::map<uint8_t, uint32_t>& from, std::map<uint8_t, uint32_t>& to,
                                      uint32_t lowest, uint32_t highest, StrStream* text) {
    assemble(from, to, lowest, highest, text);
}

void VideoCalculate::assembleMetaData(const std::map<uint32_t, uint32_t>& from, std::map<uint32_t, uint32_t>& to,
                                      uint32_t lowest, uint32_t highest, StrStream* text) {
    assemble(from, to, lowest, highest, text);
}

bool VideoCalculate::isSpecialRTMP(const std::map<uint16_t, uint32_t>& meta) {
    auto it = meta.find(55);
    return it != meta.end() && it->second != 0;
}

std::string VideoCalculate::assembleBroadcastGroup(uint32_t a, uint32_t b, uint32_t c) {
    std::string s;
    putLe32(s, a);
    putLe32(s, b);
    putLe32(s, c);
    return s;
}

void VideoCalculate::parseBroadcastGroup(uint32_t& a, uint32_t& b, uint32_t& c, const std::string& group) {
    if (group.size() < 12) return;
    a = getLe32(group, 0);
    b = getLe32(group, 4);
    c = getLe32(group, 8);
}

std::string VideoCalculate::unpackBroadcastGroup(const std::string& group) {
    if (group.size() < 12) return {};
    return std::to_string(getLe32(group, 0)) + "_" + std::to_string(getLe32(group, 4)) + "_" +
           std::to_string(getLe32(group, 8));
}

std::string VideoCalculate::assembleForwardKey(uint32_t a, uint32_t b, uint32_t c) {
    PooledStrStream text;
    *text << a << "_" << b << "_" << c;
    return text->str();
}
