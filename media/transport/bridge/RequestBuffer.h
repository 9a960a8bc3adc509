#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>

#include "media/transport/bridge/MediaEvent.h"
#include "media/transport/bridge/TransRequestEvents.h"
#include "media/transport/bridge/TransRequests.h"

// Turns request events into request records inside the caller's call and
// queues them for the transport thread or (captured audio, encoded video,
// render notices) the task thread. Each thread later takes its whole queue
// in one exchange. The event is only borrowed: what the transport needs
// later is copied or moved into the record here.
class RequestBuffer {
public:
    using Converter = void (RequestBuffer::*)(IMediaEvent*);

    RequestBuffer();
    virtual ~RequestBuffer();
    RequestBuffer(const RequestBuffer&) = delete;
    RequestBuffer& operator=(const RequestBuffer&) = delete;

    // The same operation under two names: the converter decides the queue.
    virtual void addEventForTransThread(IMediaEvent* event);
    virtual void addEventForTaskThread(IMediaEvent* event);
    virtual void getRequestsForTransThread(std::deque<IRequest*>& out);
    virtual void getRequestsForTaskThread(std::deque<IRequest*>& out);
    virtual void clearRequestsForTransThread();
    virtual void clearRequestsForTaskThread();
    // Only the transport queue counts.
    virtual bool isRequestEmpty();

    void initHandler();
    bool hasConverter(uint32_t code) const { return m_handlers.count(code) != 0; }
    void pushToTransQue(IRequest* request);
    void pushToTaskQue(IRequest* request);

    static void appIdToStreamsTransToQ(const std::map<uint32_t, std::set<QTransLiveStreamInfo>>& from,
                                       QLiveStreamMap& to);
    static void appIdToGroupsTransToQ(const std::map<uint32_t, std::set<QTransLiveGroupInfo>>& from, QLiveGroupMap& to);

    // Frees a per-frame record that will not be handled, with the media
    // buffer nobody took over.
    static void dropRecord(IRequest* request);

private:
    void addEvent(IMediaEvent* event);

    void onLiveSetAppInfo(IMediaEvent* e);
    void onSetAppConfig(IMediaEvent* e);
    void onNetworkTypeChange(IMediaEvent* e);
    void onLiveSetChannelProfile(IMediaEvent* e);
    void onLiveSetAreaType(IMediaEvent* e);
    void onLiveSwitchAnchorSys(IMediaEvent* e);
    void onLiveUpdateToken(IMediaEvent* e);
    void onLiveSendUserAppMsgData(IMediaEvent* e);
    void onLiveSetSubscribeInfo(IMediaEvent* e);
    void onLiveStartAudioPublish(IMediaEvent* e);
    void onLiveStopAudioPublish(IMediaEvent* e);
    void onMediaStatus(IMediaEvent* e);
    void onUploadAudioData(IMediaEvent* e);
    void onAppBackground(IMediaEvent* e);
    void onLiveSetNimboConfig(IMediaEvent* e);
    void onLiveTransformStringUid(IMediaEvent* e);
    void onEnableVad(IMediaEvent* e);
    void onLiveSetHttpsResponse(IMediaEvent* e);
    void onLiveSetChannelName(IMediaEvent* e);
    void onLiveJoinChannel(IMediaEvent* e);
    void onNotifrIvoduRenderEvent(IMediaEvent* e);
    void onUploadVideoData(IMediaEvent* e);
    void onLiveUpdatePublishStreamUrl(IMediaEvent* e);
    void onLiveUpdateTranscodingParams(IMediaEvent* e);
    void onLiveSetQuerySubscribeStream(IMediaEvent* e);
    void onLiveQueryChannelStreams(IMediaEvent* e);
    void onUpdateEncoderInfo(IMediaEvent* e);
    void onNotifyRtmpStream(IMediaEvent* e);
    void onLiveStartVideoPublish(IMediaEvent* e);
    void onLiveStopVideoPublish(IMediaEvent* e);
    void onLiveSetPublishConfig(IMediaEvent* e);
    void onLiveStartPublish(IMediaEvent* e);
    void onLiveStopPublish(IMediaEvent* e);
    void onLiveUpdateChannelUidMap(IMediaEvent* e);
    void onLiveDuplicatedUidFromStreamMgr(IMediaEvent* e);
    void onSwitchMute(IMediaEvent* e);
    void onNotifyJoinMediaStatus(IMediaEvent* e);
    void onLiveSendAudioExtraInfo(IMediaEvent* e);

    std::recursive_mutex m_requestsMutex;
    std::deque<IRequest*> m_requests;
    std::recursive_mutex m_poolRequestsMutex;
    std::deque<IRequest*> m_poolRequests;
    std::map<uint32_t, Converter> m_handlers;
};
