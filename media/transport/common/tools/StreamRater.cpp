#include "media/transport/common/tools/StreamRater.h"

#include <algorithm>

#include "media/transport/common/log/Logger.h"

namespace {
constexpr uint64_t kMaxPartial = 1000000;
constexpr uint32_t kMaxScore = 65535;
}  // namespace

uint32_t StreamRater::calcLineScore(const uint32_t t[4], const uint32_t s[5], uint32_t v) {
    uint64_t score;
    const uint64_t x = v;
    if (x < t[0])
        score = x * s[0];
    else if (x < t[1])
        score = uint64_t{t[0]} * s[0] + (x - t[0]) * s[1];
    else if (x < t[2])
        score = uint64_t{t[0]} * s[0] + uint64_t{t[1] - t[0]} * s[1] + (x - t[1]) * s[2];
    else if (x < t[3])
        score = uint64_t{t[0]} * s[0] + uint64_t{t[1] - t[0]} * s[1] + uint64_t{t[2] - t[1]} * s[2] + (x - t[2]) * s[3];
    else
        score = uint64_t{t[0]} * s[0] + uint64_t{t[1] - t[0]} * s[1] + uint64_t{t[2] - t[1]} * s[2] +
                uint64_t{t[3] - t[2]} * s[3] + (x - t[3]) * s[4];
    return static_cast<uint32_t>(std::min(score, kMaxPartial));
}

uint32_t StreamRater::calcDelayScore(uint32_t delay) {
    static const uint32_t t[4] = {100, 400, 1400, 5400};
    static const uint32_t s[5] = {1, 3, 9, 27, 81};
    return calcLineScore(t, s, delay > 10000 ? delay - 10000 : 0);
}

uint32_t StreamRater::calcLossScore(uint32_t loss) {
    static const uint32_t t[4] = {20, 50, 100, 200};
    static const uint32_t s[5] = {5, 30, 180, 1080, 6480};
    return calcLineScore(t, s, loss);
}

uint32_t StreamRater::calcRateScore(uint32_t expected, uint32_t received) {
    double e = expected;
    double lost = e - std::min(received, expected);
    auto l = static_cast<uint32_t>((lost + 1) / (e + 2) * 1000);
    return calcLossScore(l);
}

uint32_t StreamRater::calcRateScore(uint32_t a1, uint32_t r1, uint32_t a2, uint32_t r2) {
    double pass1 = (std::min(r1, a1) + 1.0) / (a1 + 2.0);
    double pass2 = (std::min(r2, a2) + 1.0) / (a2 + 2.0);
    auto l = static_cast<uint32_t>((1 - pass1 * pass2) * 1000);
    return calcLossScore(l);
}

uint32_t StreamRater::calcScore(uint32_t delay, uint32_t expected, uint32_t received) {
    uint32_t s = (calcDelayScore(delay) + calcRateScore(expected, received)) / 5;
    return std::min(s, kMaxScore);
}

uint32_t StreamRater::calcScore(uint32_t delay, uint32_t a1, uint32_t r1, uint32_t a2, uint32_t r2) {
    uint32_t s = (calcDelayScore(delay) + calcRateScore(a1, r1, a2, r2)) / 5;
    return std::min(s, kMaxScore);
}

uint32_t StreamRater::calcTotalScore(uint32_t total, uint32_t score, uint32_t count, uint32_t totalCount) {
    if (score == kMaxScore || count == 0) return total;
    if (totalCount < count) {
        Logger::m_instance.logger(2, "%s !!! bug in func %s %u %u", "[p2p]", "calcTotalScore", count, totalCount);
        return total;
    }
    uint64_t mixed = (uint64_t{totalCount - count} * total + uint64_t{score} * count) / totalCount;
    return std::max<uint64_t>(total, mixed) > UINT32_MAX ? UINT32_MAX
                                                         : static_cast<uint32_t>(std::max<uint64_t>(total, mixed));
}
