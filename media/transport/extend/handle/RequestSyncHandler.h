#pragma once

#include <cstdint>
#include <map>

#include "media/transport/bridge/MediaEvent.h"

class ITransEngineExtend;

// Runs the requests whose effect or answer the media engine needs before
// its call returns (pulling an audio frame, the capture volume, muting, a
// few queries) on the caller's thread, writing answers into the event.
class RequestSyncHandler {
public:
    using Handler = void (RequestSyncHandler::*)(IMediaEvent*);

    explicit RequestSyncHandler(ITransEngineExtend* extend);
    ~RequestSyncHandler();
    RequestSyncHandler(const RequestSyncHandler&) = delete;
    RequestSyncHandler& operator=(const RequestSyncHandler&) = delete;

    void initRequestSyncHandler();
    void handleSync(IMediaEvent* event);

    // Volume 0 to 100 of signed 16-bit samples from their peak.
    static uint32_t calcVolume(const int16_t* samples, uint32_t count);

private:
    void onCalcVolume(IMediaEvent* e);
    void onSetDecodeDelay(IMediaEvent* e);
    void onSwitchMuteByUid(IMediaEvent* e);
    void onSwitchMuteByStringUid(IMediaEvent* e);
    void onPlayerMuteLiveAudio(IMediaEvent* e);
    void onPullOneAudioFrame(IMediaEvent* e);
    void onLiveGetVideoDecodeLowlate(IMediaEvent* e);
    void onGetInitialBitRate(IMediaEvent* e);
    void onSwitchMute(IMediaEvent* e);
    void onJoinMedia(IMediaEvent* e);
    void sendAudioFilePlayerInfo(IMediaEvent* e);

    ITransEngineExtend* m_extend;
    std::map<uint32_t, Handler> m_syncHandlers;
};
