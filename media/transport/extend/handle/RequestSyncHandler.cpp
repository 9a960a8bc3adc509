#include "media/transport/extend/handle/RequestSyncHandler.h"

#include <cmath>
#include <cstdlib>

#include "media/transport/bridge/TransRequestEvents.h"
#include "media/transport/common/log/Logger.h"
#include "media/transport/common/utils/AVframe.h"
#include "media/transport/extend/handle/AudioGlobalStatics.h"
#include "media/transport/extend/handle/ITransEngineExtend.h"
#include "media/transport/extend/handle/PlayModule.h"
#include "media/transport/extend/handle/PublishModule.h"
#include "media/transport/info/AppIdInfo.h"
#include "media/transport/info/MediaChatState.h"
#include "media/transport/info/UserInfo.h"

#define PLAY (m_extend != nullptr ? m_extend->playDelegate() : nullptr)
#define PUBLISH (m_extend != nullptr ? m_extend->publishDelegate() : nullptr)

RequestSyncHandler::RequestSyncHandler(ITransEngineExtend* extend) : m_extend(extend) { initRequestSyncHandler(); }

RequestSyncHandler::~RequestSyncHandler() {
    m_syncHandlers.clear();
    m_extend = nullptr;
}

void RequestSyncHandler::initRequestSyncHandler() {
    m_syncHandlers[10] = &RequestSyncHandler::onCalcVolume;
    m_syncHandlers[9] = &RequestSyncHandler::onSetDecodeDelay;
    m_syncHandlers[12] = &RequestSyncHandler::onSwitchMuteByUid;
    m_syncHandlers[64] = &RequestSyncHandler::onSwitchMuteByStringUid;
    m_syncHandlers[4001] = &RequestSyncHandler::onPlayerMuteLiveAudio;
    m_syncHandlers[63] = &RequestSyncHandler::onPullOneAudioFrame;
    m_syncHandlers[102] = &RequestSyncHandler::onLiveGetVideoDecodeLowlate;
    m_syncHandlers[56] = &RequestSyncHandler::onGetInitialBitRate;
    m_syncHandlers[6] = &RequestSyncHandler::onSwitchMute;
    m_syncHandlers[42] = &RequestSyncHandler::onJoinMedia;
    m_syncHandlers[615] = &RequestSyncHandler::sendAudioFilePlayerInfo;
}

void RequestSyncHandler::handleSync(IMediaEvent* event) {
    auto it = m_syncHandlers.find(event->code);
    if (it == m_syncHandlers.end()) {
        Logger::m_instance.logger(2, "failed to find sync request handler for %u", event->code);
        return;
    }
    (this->*(it->second))(event);
}

uint32_t RequestSyncHandler::calcVolume(const int16_t* samples, uint32_t count) {
    int32_t peak = 0;
    for (uint32_t i = 0; i < count; ++i) {
        int32_t v = std::abs(static_cast<int32_t>(samples[i]));
        if (v > peak) peak = v;
    }
    float v = std::pow(static_cast<float>(peak), 0.333333f);
    v = v * 0.0314f;
    v = v * 100.0f;
    return static_cast<uint32_t>(v);
}

void RequestSyncHandler::onCalcVolume(IMediaEvent* e) {
    auto* ev = static_cast<QZQSdkCallTransCalcVolume*>(e);
    if (ev->samples != nullptr) {
        ev->volume = calcVolume(ev->samples, ev->sampleCount);
    } else if (ev->volume > 100) {
        // The media engine hands over the volume it measured without the
        // samples: that measurement stands (within the scale).
        ev->volume = 100;
    }
    if (AudioGlobalStatics* a = AudioGlobalStatics::instance()) a->addPubAudioVolume(ev->volume);
}

void RequestSyncHandler::onSetDecodeDelay(IMediaEvent* e) {
    auto* ev = static_cast<QZQSdkCallTransSetDecodeDelay*>(e);
    if (ev->kind != 1) return;
    // The media engine does not know the application id and sends 0: the
    // delay is the own application's.
    uint32_t appId = ev->appId;
    if (appId == 0)
        if (AppIdInfo* a = AppIdInfo::instance()) appId = a->getAppId();
    if (PlayModule* p = PLAY) p->onSetDecodeDelay(appId, ev->delayMs);
}

void RequestSyncHandler::onSwitchMuteByUid(IMediaEvent* e) {
    auto* ev = static_cast<QZQSdkCallTransSwitchMuteByUid*>(e);
    if (PlayModule* p = PLAY) p->onAppMuteAudioByUid(ev->uid, ev->mute);
}

void RequestSyncHandler::onSwitchMuteByStringUid(IMediaEvent* e) {
    auto* ev = static_cast<QZQSdkCallTransSwitchMuteByStrUid*>(e);
    if (PlayModule* p = PLAY) p->onAppMuteAudioByStringUid(ev->strUid, ev->mute);
}

void RequestSyncHandler::onPlayerMuteLiveAudio(IMediaEvent* e) {
    if (PlayModule* p = PLAY) p->onAppMuteAllAudio(static_cast<QPlayerCallTransMuteLiveAudio*>(e)->mute);
}

void RequestSyncHandler::onPullOneAudioFrame(IMediaEvent* e) {
    auto* ev = static_cast<QZQSdkCallTransPullOneAudioFrame*>(e);
    if (PlayModule* p = PLAY)
        p->onPullOneAudioFrame(ev->uid, ev->pullFlag, ev->pullParam, ev->accelerate, ev->accelerateDoneMs, *ev->frame);
}

void RequestSyncHandler::onLiveGetVideoDecodeLowlate(IMediaEvent* e) {
    MediaChatState* s = MediaChatState::instance();
    static_cast<QZQSdkCallTransGetVideoDecodeLowlate*>(e)->lowLatencyDecode =
        s != nullptr && s->getVideoLowlateDecodeFlag();
}

void RequestSyncHandler::onGetInitialBitRate(IMediaEvent* e) {
    auto* ev = static_cast<QZQSdkCallTransGetInitialBitRate*>(e);
    if (PublishModule* p = PUBLISH) ev->initialBitRate = p->getInitialBitRate(ev->startPublish, ev->requestedBitRate);
}

void RequestSyncHandler::onSwitchMute(IMediaEvent* e) {
    auto* ev = static_cast<QZQSdkCallTransSwitchMute*>(e);
    if (PlayModule* p = PLAY) p->onMuteAudio(ev->mute, ev->reason != 1);
}

void RequestSyncHandler::onJoinMedia(IMediaEvent*) {
    UserInfo* u = UserInfo::instance();
    if (u != nullptr && !u->isMediaJoined() && m_extend != nullptr) m_extend->recoverThreadsInterval();
}

void RequestSyncHandler::sendAudioFilePlayerInfo(IMediaEvent* e) {
    if (PublishModule* p = PUBLISH)
        p->sendAudioFilePlayerInfo(static_cast<QZQSdkCallTransAudioFilePlayerInfo*>(e)->currentMs);
}

#undef PLAY
#undef PUBLISH
