#include "media/transport/downlink/DownlinkSupport.h"

#include <atomic>
#include <random>

#include "media/transport/extend/handle/HandlerSupport.h"

namespace downlink {
namespace {
std::atomic<LossReadBack> g_downlinkLoss{nullptr};
std::atomic<LossReadBack> g_uplinkLoss{nullptr};
std::atomic<uint32_t> g_sampleSeed{0};
// Moves with every seed set: a thread whose engine was seeded before starts
// it again at its next draw.
std::atomic<uint32_t> g_sampleSeedRound{0};
}  // namespace

bool logSampleOneIn(uint32_t n) {
    thread_local std::minstd_rand rng{std::random_device{}()};
    thread_local uint32_t round = 0;
    uint32_t r = g_sampleSeedRound.load(std::memory_order_acquire);
    if (r != round) {
        round = r;
        uint32_t seed = g_sampleSeed.load(std::memory_order_relaxed);
        rng.seed(seed != 0 ? seed : std::random_device{}());
    }
    return rng() % n == 0;
}

void setLogSampleSeedForTesting(uint32_t seed) {
    g_sampleSeed.store(seed, std::memory_order_relaxed);
    g_sampleSeedRound.fetch_add(1, std::memory_order_release);
}

void setLossReadBacks(LossReadBack downlinkMaxContLoss, LossReadBack uplinkMaxContLoss) {
    g_downlinkLoss.store(downlinkMaxContLoss);
    g_uplinkLoss.store(uplinkMaxContLoss);
}

uint32_t maxContDownlinkLoss1Min(uint32_t now) {
    if (LossReadBack f = g_downlinkLoss.load()) return f(now);
    AudioStatics* s = handle_support::audioStatics();
    AudioDLLossAnalyzer* l = s != nullptr ? s->getAudioDLLossAnalyzer() : nullptr;
    return l != nullptr ? l->getMaxContDownlinkLoss1Min() : 0;
}

uint32_t maxContUplinkLoss1Min(uint32_t now) {
    if (LossReadBack f = g_uplinkLoss.load()) return f(now);
    AudioStatics* s = handle_support::audioStatics();
    AudioULLossAnalyzer* l = s != nullptr ? s->getAudioULLossAnalyzer() : nullptr;
    return l != nullptr ? l->getMaxContLoss1Min(now) : 0;
}

}  // namespace downlink
