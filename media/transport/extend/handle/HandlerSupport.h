#pragma once

#include <cstdint>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/utils/TimeUtils.h"
#include "media/transport/extend/handle/AudioGlobalStatics.h"
#include "media/transport/extend/handle/BridgeModule.h"
#include "media/transport/extend/handle/StatModule.h"

// Steps shared by the access-point and media-proxy handlers.
namespace handle_support {

// A fresh reading of the tick clock.
inline uint32_t tickCount() {
    TimeUtils* t = TimeUtils::instance();
    return t != nullptr ? t->getTickCount() : TimeUtils::readTick();
}
// The last cached tick.
inline uint32_t localTickCount() {
    TimeUtils* t = TimeUtils::instance();
    return t != nullptr ? t->getLocalTickCount() : TimeUtils::readTick();
}

// False (after the level-2 line) when the result code is not 200.
inline bool checkResCode(unsigned int resCode, const char* func) {
    if (resCode == 200) return true;
    Logger::m_instance.logger(2, "!!!bug in func %s, resCode %u", func, resCode);
    return false;
}

// False (after the level-2 line) when the message read short.
inline bool checkRead(const mediaSox::Unpack& up, const char* func, uint32_t uri) {
    if (!up.hasError()) return true;
    Logger::m_instance.logger(2, "%s in func %s, uri %u %u", "[protocolError]", func, uri >> 8, uri & 255);
    return false;
}

inline NotifyEvent* notifier() {
    BridgeModule* b = BridgeModule::instance();
    return b != nullptr ? b->notify() : nullptr;
}

inline VideoStatics* videoStatics() {
    StatModule* s = StatModule::instance();
    return s != nullptr ? s->video() : nullptr;
}
inline AudioStatics* audioStatics() {
    StatModule* s = StatModule::instance();
    return s != nullptr ? s->audio() : nullptr;
}

inline void statAllRecvFlow(unsigned int flowType, uint32_t bytes) {
    if (VideoStatics* v = videoStatics())
        if (P2PStatics* p = v->getP2PStatics()) p->statAllRecvFlow(flowType, bytes);
}

inline void statServerRecvFlow(uint32_t signal, uint32_t bytes) {
    if (AudioGlobalStatics* a = AudioGlobalStatics::instance()) a->statServerRecvFlow(signal, bytes);
}

inline void audioFlowRecv(uint32_t uid, uint32_t bytes, uint32_t tick) {
    if (AudioGlobalStatics* a = AudioGlobalStatics::instance())
        if (AudioFlowStatics* f = a->getAudioFlowStatics()) f->onRecv(uid, bytes, tick);
}

// Round trips above ten minutes (or from a stamp in the future) are not used.
constexpr uint32_t kMaxRtt = 600000;

}  // namespace handle_support
