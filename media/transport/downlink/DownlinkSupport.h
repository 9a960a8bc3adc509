#pragma once

#include <cstdint>

#include "media/transport/bridge/BridgeModule.h"
#include "media/transport/common/log/Logger.h"
#include "media/transport/common/utils/AVUtils.h"
#include "media/transport/common/utils/FrameUtils.h"
#include "media/transport/config/AudioConfig.h"
#include "media/transport/config/ConfigModule.h"
#include "media/transport/config/VideoConfig.h"
#include "media/transport/extend/handle/AudioGlobalStatics.h"
#include "media/transport/info/AppIdInfo.h"
#include "media/transport/info/UserInfo.h"
#include "media/transport/jitter/JitterEnv.h"

// What every part of the downlink reads from the rest of the transport.
namespace downlink {

// The downlink's clock (the jitter buffers' one, which tests can drive).
inline uint32_t now() { return jitterenv::now(); }

// True once in about n calls: which of the frequent lines the downlink
// writes to its log. Each thread draws from its own engine, seeded at random;
// a test or fuzz target sets one seed for all of them so that a run draws as
// it did before.
bool logSampleOneIn(uint32_t n);
// Every thread's engine starts again from seed at its next draw; 0 goes back
// to random seeds.
void setLogSampleSeedForTesting(uint32_t seed);

// a is newer than b: a - b, as u32, lies in 1 .. 0x7FFFFFFE.
inline bool isNewer(uint32_t a, uint32_t b) {
    uint32_t d = a - b;
    return d != 0 && d <= 0x7FFFFFFEu;
}

// One speaker's downlink audio statistics, held for one piece of work;
// empty when the speaker has none, and then every update is skipped.
class SpeakerStatics {
public:
    explicit SpeakerStatics(uint32_t uid) {
        if (AudioDLStaticsMgr* m = AudioDLStaticsMgr::instance()) m_stats = m->getDLStatics(uid);
    }
    ~SpeakerStatics() {
        if (m_stats != nullptr) m_stats->release();
    }
    SpeakerStatics(const SpeakerStatics&) = delete;
    SpeakerStatics& operator=(const SpeakerStatics&) = delete;
    explicit operator bool() const { return m_stats != nullptr; }
    AudioDLStatics* operator->() const { return m_stats; }

private:
    AudioDLStatics* m_stats = nullptr;
};

inline UserInfo* user() { return UserInfo::instance(); }
inline uint32_t ownUid() { return user() != nullptr ? user()->getUid() : 0; }
inline uint32_t ownAppId() {
    AppIdInfo* a = AppIdInfo::instance();
    return a != nullptr ? a->getAppId() : 0;
}
inline bool isLowLatency() { return jitterenv::isLowLatency(); }
inline bool isInAnchorSys() { return user() != nullptr && user()->isInAnchorSys(); }

inline AudioConfig* audioConfig() {
    ConfigModule* m = ConfigModule::instance();
    return m != nullptr ? m->audio() : nullptr;
}
inline AudioProxyConfig* audioProxyConfig() {
    AudioConfig* a = audioConfig();
    return a != nullptr ? a->proxy() : nullptr;
}
inline VideoConfig* videoConfig() {
    ConfigModule* m = ConfigModule::instance();
    return m != nullptr ? m->video() : nullptr;
}
inline GlobalConfig* globalConfig() {
    ConfigModule* m = ConfigModule::instance();
    return m != nullptr ? m->global() : nullptr;
}
inline uint32_t audioMinJitterBuffer() {
    AudioConfig* a = audioConfig();
    return a != nullptr ? a->getAudioMinJitterBuffer() : 400;
}
inline bool isAudioMute() {
    AudioConfig* a = audioConfig();
    return a != nullptr && a->isAudioMute();
}
inline uint8_t subscribeType() {
    VideoConfig* v = videoConfig();
    return v != nullptr ? v->getSubscribeType() : 0;
}

inline NotifyEvent* notifier() {
    BridgeModule* b = BridgeModule::instance();
    return b != nullptr ? b->notify() : nullptr;
}
inline InvokeSDK* engineCodecs() {
    BridgeModule* b = BridgeModule::instance();
    return b != nullptr ? b->invoke() : nullptr;
}

// Read-backs of the loss statistics that steer resend requests: the
// longest continuous downlink loss and uplink loss of the last minute, as
// the audio statistics' loss analysers answer them (0 without statistics).
// A read-back set here answers instead.
using LossReadBack = uint32_t (*)(uint32_t now);
void setLossReadBacks(LossReadBack downlinkMaxContLoss, LossReadBack uplinkMaxContLoss);
uint32_t maxContDownlinkLoss1Min(uint32_t now);
uint32_t maxContUplinkLoss1Min(uint32_t now);

// Frame payload buffers, counted by the frame helper when there is one.
inline uint8_t* allocBuffer(uint32_t n) {
    if (FrameUtils* fu = FrameUtils::instance()) return fu->allocBuffer(n, false, false, 0);
    return AVUtils::allocBuffer(n, false, 0);
}
inline void freeBuffer(uint8_t* b) {
    if (b == nullptr) return;
    if (FrameUtils* fu = FrameUtils::instance())
        fu->freeBuffer(b, false, false);
    else
        AVUtils::freeBuffer(b);
}
// Gives an audio frame's payload back.
inline void releaseFrame(AVframe& f) {
    freeBuffer(f.data);
    f.data = nullptr;
}

}  // namespace downlink
