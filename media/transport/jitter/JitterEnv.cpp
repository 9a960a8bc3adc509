#include "media/transport/jitter/JitterEnv.h"

#include <random>

#include "media/transport/common/utils/TimeUtils.h"
#include "media/transport/config/AudioConfig.h"
#include "media/transport/config/ConfigModule.h"
#include "media/transport/config/VideoConfig.h"
#include "media/transport/config/VideoProxyConfig.h"
#include "media/transport/extend/handle/StatModule.h"
#include "media/transport/info/UserInfo.h"

namespace jitterenv {
namespace {
std::atomic<TickSource> g_tick{nullptr};
std::atomic<uint32_t> g_sampleRound{0};
constexpr uint32_t kSampleSeed = 12345;

AudioConfig* audio() {
    ConfigModule* m = ConfigModule::instance();
    return m != nullptr ? m->audio() : nullptr;
}
AudioProxyConfig* audioProxy() {
    AudioConfig* a = audio();
    return a != nullptr ? a->proxy() : nullptr;
}
}  // namespace

void setTickSource(TickSource source) { g_tick.store(source); }

uint32_t now() {
    TickSource s = g_tick.load();
    return s != nullptr ? s() : TimeUtils::readTick();
}

uint32_t sampleDraw() {
    thread_local std::minstd_rand rng{kSampleSeed};
    thread_local uint32_t round = 0;
    const uint32_t r = g_sampleRound.load(std::memory_order_acquire);
    if (r != round) {
        round = r;
        rng.seed(kSampleSeed);
    }
    return static_cast<uint32_t>(rng());
}

void restartSampleDrawsForTesting() { g_sampleRound.fetch_add(1, std::memory_order_release); }

bool isLowLatency() {
    UserInfo* u = UserInfo::instance();
    return u != nullptr && u->isEnableLowLatency();
}

uint32_t lowLateMinBuffer() {
    AudioConfig* a = audio();
    return a != nullptr ? a->getLowLateMinBuffer() : 50;
}

uint32_t videoMaxBuffer() {
    ConfigModule* m = ConfigModule::instance();
    VideoConfig* v = m != nullptr ? m->video() : nullptr;
    return v != nullptr ? v->getMaxBuffer() : 0;
}

bool isJitterMonitorOpt() {
    AudioProxyConfig* p = audioProxy();
    return p != nullptr && p->isEnableJitterMonitorOpt();
}

bool isQuickDiscardInactiveInVideoMode() {
    AudioProxyConfig* p = audioProxy();
    return p != nullptr && p->isEnableQuickDiscardInactiveInVideoMode();
}

bool isAdjustBufferByRtt() {
    AudioProxyConfig* p = audioProxy();
    return p != nullptr && p->isEnableAdjustBufferByRtt();
}

uint32_t lowLatencySyncLevel() {
    AudioProxyConfig* p = audioProxy();
    return p != nullptr ? p->getLowLatencySyncLevel() : 0;
}

bool isNotAllowPlayContFrame() {
    AudioConfig* a = audio();
    return a != nullptr && a->isNotAllowPlayContFrame();
}

bool isDisableResetDecodeDelta() {
    AudioProxyConfig* p = audioProxy();
    return p != nullptr && p->isDisableResetDecodeDelta();
}

bool isFastPlayHightQualityMode() {
    ConfigModule* m = ConfigModule::instance();
    VideoConfig* v = m != nullptr ? m->video() : nullptr;
    return v != nullptr && v->isFastPlayHightQualityMode();
}

bool isDisableVideoFluencyMode() {
    ConfigModule* m = ConfigModule::instance();
    VideoConfig* v = m != nullptr ? m->video() : nullptr;
    VideoProxyConfig* p = v != nullptr ? v->proxy() : nullptr;
    return p != nullptr && p->isDisableVideoFluencyMode();
}

bool isVoiceOnlySdk() {
    UserInfo* u = UserInfo::instance();
    return u != nullptr && u->isVoiceOnlySdk();
}

bool isInBackGround() {
    UserInfo* u = UserInfo::instance();
    return u != nullptr && u->isInBackGround();
}

void audioLossOf(uint32_t uid, uint32_t now, uint32_t& lossPermille, uint32_t& multiLoss, uint32_t& maxRecvDelay) {
    lossPermille = multiLoss = maxRecvDelay = 0;
    StatModule* m = StatModule::instance();
    AudioStatics* a = m != nullptr ? m->audio() : nullptr;
    AudioDLLossAnalyzer* l = a != nullptr ? a->getAudioDLLossAnalyzer() : nullptr;
    if (l == nullptr) return;
    l->getAudioContLossStatus(uid, now, lossPermille, multiLoss);
    maxRecvDelay = l->getMaxAudioRecvDelay(uid, now);
}

}  // namespace jitterenv
