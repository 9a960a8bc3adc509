#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "media/transport/bridge/TransRequests.h"
#include "media/transport/common/tools/PacketFlowStatistics.h"

class ITransEngineExtend;

// Carries out the queued requests of the media engine: looks each record's
// request code up in its table and runs the handler. Most handlers forward
// to the play, publish, status and link modules; joining and leaving the
// media room, the reactions to application settings, the user-data checks
// and the two server messages built here carry logic of their own. Runs on
// the transport thread, and on the task thread for the three per-frame
// records, which it gives back to their pools.
class RequestHandler {
public:
    using Handler = void (RequestHandler::*)(IRequest*);
    static constexpr size_t kMaxUserData = 200;

    explicit RequestHandler(ITransEngineExtend* engine);
    virtual ~RequestHandler();
    RequestHandler(const RequestHandler&) = delete;
    RequestHandler& operator=(const RequestHandler&) = delete;

    void handle(IRequest* request);
    void onJoinMedia();
    void onLeaveMedia();
    void checkAppConfigUpdate(uint32_t key, uint32_t value);
    void switchAppLowLate(bool on);
    void strUidTransReq(const std::string& strUid);

    bool hasHandler(uint32_t code) const { return m_handlers.count(code) != 0; }
    size_t handlerCount() const { return m_handlers.size(); }

private:
    void onSwitchMute(IRequest* r);
    void onAudioUploadData(IRequest* r);
    void onVideoUploadData(IRequest* r);
    void onVideoRenderInfo(IRequest* r);
    void onNotifyRtmpStream(IRequest* r);
    void onUpdateEncoderInfo(IRequest* r);
    void onJoinMediaStatus(IRequest* r);
    void onAppBackground(IRequest* r);
    void onNetworkTypeChange(IRequest* r);
    void onSetAppConfig(IRequest* r);
    void onMediaStatus(IRequest* r);
    void onEnableVad(IRequest* r);
    void onLiveSetAppInfo(IRequest* r);
    void onLiveSetSubscribeInfo(IRequest* r);
    void onLiveSwitchAnchorSys(IRequest* r);
    void onLiveStartVideoPublish(IRequest* r);
    void onLiveStartAudioPublish(IRequest* r);
    void onLiveSetPublishConfig(IRequest* r);
    void onLiveStopVideoPublish(IRequest* r);
    void onLiveStopAudioPublish(IRequest* r);
    void onLiveUpdateToken(IRequest* r);
    void onLiveSetAreaType(IRequest* r);
    void onLiveSetChannelProfile(IRequest* r);
    void onLiveStartPublish(IRequest* r);
    void onLiveStopPublish(IRequest* r);
    void onLiveSetNimboConfig(IRequest* r);
    void onTransformStringUid(IRequest* r);
    void onLiveSetChannelName(IRequest* r);
    void onLiveSetHttpsResponse(IRequest* r);
    void onLiveUpdatePublishStreamUrl(IRequest* r);
    void onLiveUpdateTranscodingParams(IRequest* r);
    void onLiveSetQuerySubscribeStream(IRequest* r);
    void onLiveQueryChannelStreams(IRequest* r);
    void onLiveUpdateChannelUidMap(IRequest* r);
    void onLiveDuplicatedUidFromStreamMgr(IRequest* r);
    void onLiveJoinChannel(IRequest* r);
    void onLiveSendUserAppMsgData(IRequest* r);
    void onLiveSendAudioExtraInfo(IRequest* r);

    ITransEngineExtend* m_engine;
    std::map<uint32_t, Handler> m_handlers;
    PacketFlowStatistics m_flow;
};
