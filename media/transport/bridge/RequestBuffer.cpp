#include "media/transport/bridge/RequestBuffer.h"

#include <cstring>
#include <utility>

#include "media/transport/bridge/RequestPools.h"
#include "media/transport/common/log/Logger.h"
#include "media/transport/common/utils/FrameUtils.h"

namespace request_pools {

namespace {
// The pools this module made itself. The audio upload and render notice
// pools are the transport's shared ones, made before the bridge when the
// engine runs (and released after it): the bridge leaves those alone.
bool g_ownsAudio = false;
bool g_ownsVideo = false;
bool g_ownsRender = false;

template <class T>
bool makeIfAbsent() {
    if (MemPacketPool<T>::m_pInstance != nullptr) return false;
    MemPacketPool<T>::m_pInstance = new MemPacketPool<T>(kMinFrequentRecords, kMaxFrequentRecords);
    return true;
}

template <class T>
void dropIfOwned(bool& owned) {
    if (!owned) return;
    owned = false;
    delete MemPacketPool<T>::m_pInstance;
    MemPacketPool<T>::m_pInstance = nullptr;
}
}  // namespace

void create() {
    g_ownsAudio = makeIfAbsent<QAudioUploadData>() || g_ownsAudio;
    g_ownsVideo = makeIfAbsent<QVideoUploadData>() || g_ownsVideo;
    g_ownsRender = makeIfAbsent<QVideoRenderInfo>() || g_ownsRender;
}

void release() {
    dropIfOwned<QVideoRenderInfo>(g_ownsRender);
    dropIfOwned<QVideoUploadData>(g_ownsVideo);
    dropIfOwned<QAudioUploadData>(g_ownsAudio);
}

}  // namespace request_pools

namespace {

// A copy of the caller's media bytes in a frame buffer; the uplink takes it
// over when it handles the record. A frame of no bytes (an encoder pass that
// gave nothing) still gets a buffer of its own, which the uplink frees like
// any other.
uint8_t* copyMedia(const uint8_t* data, uint32_t length) {
    FrameUtils* f = FrameUtils::instance();
    uint8_t* buf = f != nullptr ? f->allocBuffer(length, false, false, 0) : new uint8_t[length];
    if (buf != nullptr && length != 0) std::memcpy(buf, data, length);
    return buf;
}

void freeMedia(uint8_t* buf) {
    if (buf == nullptr) return;
    if (FrameUtils* f = FrameUtils::instance()) {
        f->freeBuffer(buf, false, false);
    } else {
        delete[] buf;
    }
}

template <class R>
void freeOwnMedia(IRequest* r) {
    auto* rec = static_cast<R*>(r);
    freeMedia(rec->data);
    rec->data = nullptr;
    rec->length = 0;
}

}  // namespace

RequestBuffer::RequestBuffer() { initHandler(); }

RequestBuffer::~RequestBuffer() {
    clearRequestsForTransThread();
    clearRequestsForTaskThread();
}

// Filled once, at construction; only read afterwards.
void RequestBuffer::initHandler() {
    m_handlers = {
        {500, &RequestBuffer::onLiveSetAppInfo},
        {36, &RequestBuffer::onSetAppConfig},
        {38, &RequestBuffer::onNetworkTypeChange},
        {516, &RequestBuffer::onLiveSetChannelProfile},
        {515, &RequestBuffer::onLiveSetAreaType},
        {503, &RequestBuffer::onLiveSwitchAnchorSys},
        {513, &RequestBuffer::onLiveUpdateToken},
        {601, &RequestBuffer::onLiveSendUserAppMsgData},
        {501, &RequestBuffer::onLiveSetSubscribeInfo},
        {505, &RequestBuffer::onLiveStartAudioPublish},
        {508, &RequestBuffer::onLiveStopAudioPublish},
        {2, &RequestBuffer::onMediaStatus},
        {15, &RequestBuffer::onUploadAudioData},
        {39, &RequestBuffer::onAppBackground},
        {605, &RequestBuffer::onLiveSetNimboConfig},
        {607, &RequestBuffer::onLiveTransformStringUid},
        {65, &RequestBuffer::onEnableVad},
        {602, &RequestBuffer::onLiveSetHttpsResponse},
        {606, &RequestBuffer::onLiveSetChannelName},
        {600, &RequestBuffer::onLiveJoinChannel},
        {46, &RequestBuffer::onNotifrIvoduRenderEvent},
        {21, &RequestBuffer::onUploadVideoData},
        {608, &RequestBuffer::onLiveUpdatePublishStreamUrl},
        {609, &RequestBuffer::onLiveUpdateTranscodingParams},
        {610, &RequestBuffer::onLiveSetQuerySubscribeStream},
        {611, &RequestBuffer::onLiveQueryChannelStreams},
        {53, &RequestBuffer::onUpdateEncoderInfo},
        {45, &RequestBuffer::onNotifyRtmpStream},
        {504, &RequestBuffer::onLiveStartVideoPublish},
        {507, &RequestBuffer::onLiveStopVideoPublish},
        {506, &RequestBuffer::onLiveSetPublishConfig},
        {520, &RequestBuffer::onLiveStartPublish},
        {521, &RequestBuffer::onLiveStopPublish},
        {612, &RequestBuffer::onLiveUpdateChannelUidMap},
        {613, &RequestBuffer::onLiveDuplicatedUidFromStreamMgr},
        {6, &RequestBuffer::onSwitchMute},
        {42, &RequestBuffer::onNotifyJoinMediaStatus},
        {614, &RequestBuffer::onLiveSendAudioExtraInfo},
    };
}

void RequestBuffer::addEventForTransThread(IMediaEvent* event) { addEvent(event); }

void RequestBuffer::addEventForTaskThread(IMediaEvent* event) { addEvent(event); }

void RequestBuffer::addEvent(IMediaEvent* event) {
    if (event == nullptr) return;
    auto it = m_handlers.find(event->code);
    if (it == m_handlers.end()) {
        Logger::m_instance.logger(2, "%s RequestBuffer::handle UNKNOWN request [%u]", "[call]", event->code);
        return;
    }
    (this->*(it->second))(event);
}

void RequestBuffer::getRequestsForTransThread(std::deque<IRequest*>& out) {
    std::lock_guard<std::recursive_mutex> g(m_requestsMutex);
    out.swap(m_requests);
    m_requests.clear();
}

void RequestBuffer::getRequestsForTaskThread(std::deque<IRequest*>& out) {
    std::lock_guard<std::recursive_mutex> g(m_poolRequestsMutex);
    out.swap(m_poolRequests);
    m_poolRequests.clear();
}

void RequestBuffer::clearRequestsForTransThread() {
    std::lock_guard<std::recursive_mutex> g(m_requestsMutex);
    size_t n = m_requests.size();
    for (IRequest* r : m_requests) delete r;
    Logger::m_instance.logger(2, "RequestBuffer::clearRequestsForTransThread clear m_requests size %u",
                              static_cast<unsigned>(n));
    m_requests.clear();
}

void RequestBuffer::clearRequestsForTaskThread() {
    std::lock_guard<std::recursive_mutex> g(m_poolRequestsMutex);
    size_t n = m_poolRequests.size();
    for (IRequest* r : m_poolRequests) dropRecord(r);
    Logger::m_instance.logger(2, "RequestBuffer::clearRequestsForTaskThread clear m_poolRequests size %u",
                              static_cast<unsigned>(n));
    m_poolRequests.clear();
}

void RequestBuffer::dropRecord(IRequest* r) {
    if (r == nullptr) return;
    // Records dropped unhandled still hold the copy of their media bytes.
    if (r->requestCode == QAudioUploadData::kCode) freeOwnMedia<QAudioUploadData>(r);
    if (r->requestCode == QVideoUploadData::kCode) freeOwnMedia<QVideoUploadData>(r);
    delete r;
}

bool RequestBuffer::isRequestEmpty() {
    std::lock_guard<std::recursive_mutex> g(m_requestsMutex);
    return m_requests.empty();
}

void RequestBuffer::pushToTransQue(IRequest* request) {
    std::lock_guard<std::recursive_mutex> g(m_requestsMutex);
    m_requests.push_back(request);
}

void RequestBuffer::pushToTaskQue(IRequest* request) {
    std::lock_guard<std::recursive_mutex> g(m_poolRequestsMutex);
    m_poolRequests.push_back(request);
}

void RequestBuffer::appIdToStreamsTransToQ(const std::map<uint32_t, std::set<QTransLiveStreamInfo>>& from,
                                           QLiveStreamMap& to) {
    for (const auto& [appId, streams] : from) {
        auto& set = to[appId];
        for (const QTransLiveStreamInfo& s : streams) {
            QLiveStreamInfo q;
            q.channelId = s.channelId;
            q.streamName = s.streamName;
            for (const auto& kv : s.config) q.config.insert(kv);
            set.insert(std::move(q));  // an equal name already there wins
        }
    }
}

void RequestBuffer::appIdToGroupsTransToQ(const std::map<uint32_t, std::set<QTransLiveGroupInfo>>& from,
                                          QLiveGroupMap& to) {
    for (const auto& [appId, groups] : from) {
        auto& set = to[appId];
        for (const QTransLiveGroupInfo& g : groups) {
            QLiveloginGroupInfo q;
            q.loginGroup = g.loginGroup;
            for (const auto& kv : g.config) q.config.insert(kv);
            set.insert(std::move(q));
        }
    }
}

// ---- converters ----

void RequestBuffer::onLiveSetAppInfo(IMediaEvent* e) {
    auto* ev = static_cast<QZQSdkCallTransLiveSetAppInfo*>(e);
    auto* r = new QLiveSetAppInfo();
    r->appId = ev->appId;
    r->sceneId = ev->sceneId;
    pushToTransQue(r);
}

void RequestBuffer::onSetAppConfig(IMediaEvent* e) {
    auto* ev = static_cast<QZQSdkCallTransSetAppConfig*>(e);
    auto* r = new QSetAppConfig();
    r->configKey = ev->configKey;
    r->configValue = ev->configValue;
    pushToTransQue(r);
}

void RequestBuffer::onNetworkTypeChange(IMediaEvent* e) {
    auto* r = new QNetworkStateChange();
    r->netState = static_cast<QZQSdkCallTransNetworkStateChange*>(e)->netState;
    pushToTransQue(r);
}

void RequestBuffer::onLiveSetChannelProfile(IMediaEvent* e) {
    auto* r = new QLiveSetChannelProfile();
    r->channelProfile = static_cast<QZQSdkCallTransLiveSetChannelProfile*>(e)->channelProfile;
    pushToTransQue(r);
}

void RequestBuffer::onLiveSetAreaType(IMediaEvent* e) {
    auto* r = new QLiveSetAreaType();
    r->areaType = static_cast<QZQSdkCallTransLiveSetAreaType*>(e)->areaType;
    pushToTransQue(r);
}

void RequestBuffer::onLiveSwitchAnchorSys(IMediaEvent* e) {
    auto* r = new QLiveSwitchAnchorSys();
    r->isAnchor = static_cast<QZQSdkCallTransLiveSwitchAnchorSys*>(e)->isAnchor;
    pushToTransQue(r);
}

void RequestBuffer::onLiveUpdateToken(IMediaEvent* e) {
    auto* ev = static_cast<QZQSdkCallTransLiveUpdateToken*>(e);
    auto* r = new QLiveUpdateToken();
    r->token = ev->token;
    r->extra = ev->extra;
    pushToTransQue(r);
}

void RequestBuffer::onLiveSendUserAppMsgData(IMediaEvent* e) {
    auto* r = new QLiveUserAppMsgData();
    r->userData = static_cast<QZQSdkCallTransUserAppMsgData*>(e)->userData;
    pushToTransQue(r);
}

void RequestBuffer::onLiveSetSubscribeInfo(IMediaEvent* e) {
    auto* ev = static_cast<QZQSdkCallTransLiveSetSubscribeInfo*>(e);
    QLiveGroupMap anchorGroups, audienceGroups;
    QLiveStreamMap anchorStreams, audienceStreams;
    appIdToGroupsTransToQ(ev->anchorGroups, anchorGroups);
    appIdToStreamsTransToQ(ev->anchorStreams, anchorStreams);
    appIdToGroupsTransToQ(ev->audienceGroups, audienceGroups);
    appIdToStreamsTransToQ(ev->audienceStreams, audienceStreams);
    auto* r = new QLiveSetSubscribeInfo();
    r->anchorStreams = std::move(anchorStreams);
    r->anchorGroups = std::move(anchorGroups);
    r->audienceStreams = std::move(audienceStreams);
    r->audienceGroups = std::move(audienceGroups);
    pushToTransQue(r);
}

namespace {
template <class R, class E>
R* startPublishRecord(IMediaEvent* e) {
    auto* ev = static_cast<E*>(e);
    auto* r = new R();
    r->appId = ev->appId;
    r->streamName = ev->streamName;
    r->publishAsStreamName = ev->publishAsStreamName;
    r->groups.swap(ev->groups);
    r->configs.swap(ev->configs);
    return r;
}

template <class R, class E>
R* stopPublishRecord(IMediaEvent* e) {
    auto* ev = static_cast<E*>(e);
    auto* r = new R();
    r->appId = ev->appId;
    r->streamName = ev->streamName;
    return r;
}
}  // namespace

void RequestBuffer::onLiveStartAudioPublish(IMediaEvent* e) {
    pushToTransQue(startPublishRecord<QLiveStartAudioPublish, QZQSdkCallTransLiveStartAudioPublish>(e));
}

void RequestBuffer::onLiveStartVideoPublish(IMediaEvent* e) {
    pushToTransQue(startPublishRecord<QLiveStartVideoPublish, QZQSdkCallTransLiveStartVideoPublish>(e));
}

void RequestBuffer::onLiveStopAudioPublish(IMediaEvent* e) {
    pushToTransQue(stopPublishRecord<QLiveStopAudioPublish, QZQSdkCallTransLiveStopAudioPublish>(e));
}

void RequestBuffer::onLiveStopVideoPublish(IMediaEvent* e) {
    pushToTransQue(stopPublishRecord<QLiveStopVideoPublish, QZQSdkCallTransLiveStopVideoPublish>(e));
}

void RequestBuffer::onMediaStatus(IMediaEvent* e) {
    auto* ev = static_cast<QZQSdkCallOnMediaStatus*>(e);
    auto* r = new QMediaUploadStatus();
    r->isAudio = ev->isAudio;
    r->isStart = ev->isStart;
    pushToTransQue(r);
}

void RequestBuffer::onUploadAudioData(IMediaEvent* e) {
    auto* ev = static_cast<QZQSdkCallTransUploadAudioData*>(e);
    uint8_t* copy = copyMedia(ev->data, ev->length);
    auto* r = request_pools::take<QAudioUploadData>();
    r->data = copy;
    r->length = copy != nullptr ? ev->length : 0;
    r->codecType = ev->codecType;
    r->ssrc = ev->ssrc;
    r->encodeTick = ev->encodeTick;
    r->captureStamp = ev->captureStamp;
    r->active = ev->active;
    r->bitrate = ev->bitrate;
    pushToTaskQue(r);
}

void RequestBuffer::onUploadVideoData(IMediaEvent* e) {
    auto* ev = static_cast<QZQSdkCallTransUploadVideoData*>(e);
    uint8_t* copy = copyMedia(ev->data, ev->length);
    auto* r = request_pools::take<QVideoUploadData>();
    r->appId = ev->appId;
    r->data = copy;
    r->length = copy != nullptr ? ev->length : 0;
    r->frameType = ev->frameType;
    r->pts = ev->pts;
    r->dts = ev->dts;
    r->svcTid = ev->svcTid;
    r->svcSid = ev->svcSid;
    pushToTaskQue(r);
}

void RequestBuffer::onNotifrIvoduRenderEvent(IMediaEvent* e) {
    auto* ev = static_cast<QZQSdkCallTransNotifrIvoduRenderEvent*>(e);
    auto* r = request_pools::take<QVideoRenderInfo>();
    r->renderNotifies.swap(ev->renderNotifies);
    pushToTaskQue(r);
}

void RequestBuffer::onAppBackground(IMediaEvent* e) {
    auto* r = new QAppBackground();
    r->inBackground = static_cast<QZQSdkCallTransAppBackground*>(e)->inBackground;
    pushToTransQue(r);
}

void RequestBuffer::onLiveSetNimboConfig(IMediaEvent* e) {
    auto* ev = static_cast<QZQSdkCallTransLiveSetNimboConfig*>(e);
    auto* r = new QLiveSetNimboConfig();
    r->configType = ev->configType;
    r->configs = ev->configs;
    pushToTransQue(r);
}

void RequestBuffer::onLiveTransformStringUid(IMediaEvent* e) {
    auto* r = new QLiveTransformStringUid();
    r->strUid = static_cast<QZQSdkCallTransLiveTransformStringUid*>(e)->strUid;
    pushToTransQue(r);
}

void RequestBuffer::onEnableVad(IMediaEvent* e) {
    auto* r = new QEnableVad();
    r->enable = static_cast<QZQSdkCallTransEnableVad*>(e)->enable;
    pushToTransQue(r);
}

void RequestBuffer::onLiveSetHttpsResponse(IMediaEvent* e) {
    auto* ev = static_cast<QZQSdkCallTransLiveSetHttpsResponse*>(e);
    auto* r = new QLiveSetHttpsResponse();
    r->reqUrl = ev->reqUrl;
    r->response = ev->response;
    r->statusCode = ev->statusCode;
    r->errCode = ev->errCode;
    r->target = ev->target;
    pushToTransQue(r);
}

void RequestBuffer::onLiveSetChannelName(IMediaEvent* e) {
    auto* r = new QLiveSetChannelName();
    r->channelName = static_cast<QZQSdkCallTransLiveSetChannelName*>(e)->channelName;
    pushToTransQue(r);
}

void RequestBuffer::onLiveJoinChannel(IMediaEvent* e) {
    auto* ev = static_cast<QZQSdkCallTransLiveJoinChannel*>(e);
    auto* r = new QLiveJoinChannel();
    r->join = ev->join;
    r->channelId = ev->channelId;
    pushToTransQue(r);
}

void RequestBuffer::onLiveUpdatePublishStreamUrl(IMediaEvent* e) {
    auto* r = new QLiveUpdatePublishStreamUrl();
    r->srcUrls = static_cast<QZQSdkCallTransUpdatePublishStreamUrl*>(e)->srcUrls;
    pushToTransQue(r);
}

void RequestBuffer::onLiveUpdateTranscodingParams(IMediaEvent* e) {
    auto* r = new QLiveUpdateTranscodingParams();
    r->transcodingParams = static_cast<QZQSdkCallTransUpdateTranscodingParams*>(e)->transcodingParams;
    pushToTransQue(r);
}

void RequestBuffer::onLiveSetQuerySubscribeStream(IMediaEvent* e) {
    QLiveStreamMap streams;
    appIdToStreamsTransToQ(static_cast<QZQSdkCallTransSetQuerySubscribeStream*>(e)->streams, streams);
    auto* r = new QLiveSetQuerySubscribeStream();
    r->streams = std::move(streams);
    pushToTransQue(r);
}

void RequestBuffer::onLiveQueryChannelStreams(IMediaEvent* e) {
    auto* r = new QLiveQueryChannelStreams();
    r->channels.swap(static_cast<QZQSdkCallTransQueryChannelStreams*>(e)->channels);
    pushToTransQue(r);
}

void RequestBuffer::onUpdateEncoderInfo(IMediaEvent* e) {
    auto* ev = static_cast<QZQSdkCallTransUpdateEncoderInfo*>(e);
    auto* r = new QUpdateEncoderInfo();
    r->encoderTag = ev->encoderTag;
    r->bitRate = ev->bitRate;
    r->frameRate = ev->frameRate;
    r->width = ev->width;
    r->height = ev->height;
    pushToTransQue(r);
}

void RequestBuffer::onNotifyRtmpStream(IMediaEvent* e) {
    auto* ev = static_cast<QZQSdkCallTransNotifyRtmpStream*>(e);
    auto* r = new QNotifyRtmpStream();
    r->appId = ev->appId;
    r->rtmpStream = ev->rtmpStream;
    r->rtmpParams = ev->rtmpParams;
    pushToTransQue(r);
}

void RequestBuffer::onLiveSetPublishConfig(IMediaEvent* e) {
    auto* ev = static_cast<QZQSdkCallTransLiveSetPublishConfig*>(e);
    auto* r = new QLiveSetPublishConfig();
    r->appId = ev->appId;
    r->streamName = ev->streamName;
    r->configs.swap(ev->configs);
    pushToTransQue(r);
}

void RequestBuffer::onLiveStartPublish(IMediaEvent* e) {
    auto* ev = static_cast<QZQSdkCallTransLiveStartPublish*>(e);
    auto* r = new QLiveStartPublish();
    r->appid = ev->appid;
    r->channelid = ev->channelid;
    r->userInfos = ev->userInfos;
    r->m_streams.swap(ev->m_streams);
    r->m_speakers.swap(ev->m_speakers);
    pushToTransQue(r);
}

void RequestBuffer::onLiveStopPublish(IMediaEvent* e) {
    auto* ev = static_cast<QZQSdkCallTransLiveStopPublish*>(e);
    auto* r = new QLiveStopPublish();
    r->appId = ev->appId;
    r->channelId = ev->channelId;
    r->streamNames.swap(ev->streamNames);
    pushToTransQue(r);
}

void RequestBuffer::onLiveUpdateChannelUidMap(IMediaEvent* e) {
    auto* r = new QLiveUpdateChannelUidMap();
    r->channelUidMap.swap(static_cast<QZQSdkCallTransUpdateChannelUidMapping*>(e)->channelUidMap);
    pushToTransQue(r);
}

void RequestBuffer::onLiveDuplicatedUidFromStreamMgr(IMediaEvent* e) {
    auto* r = new QLiveDuplicatedUidFromStreamMgr();
    r->strUid = static_cast<QZQSdkCallTransDuplicatedUidFromStreamMgr*>(e)->strUid;
    pushToTransQue(r);
}

void RequestBuffer::onSwitchMute(IMediaEvent* e) {
    auto* ev = static_cast<QZQSdkCallTransSwitchMute*>(e);
    auto* r = new QSwitchVoice();
    r->mute = ev->mute;
    r->fromApp = ev->reason != 1;
    pushToTransQue(r);
}

void RequestBuffer::onNotifyJoinMediaStatus(IMediaEvent* e) {
    auto* r = new QJoinMediaStatus();
    r->joined = static_cast<QZQSdkCallTransNofiyJoinMeidaStatus*>(e)->joined;
    pushToTransQue(r);
}

void RequestBuffer::onLiveSendAudioExtraInfo(IMediaEvent* e) {
    auto* r = new QLiveSendAudioExtraInfo();
    r->extraInfo = static_cast<QZQSdkCallTransSendAudioExtraInfo*>(e)->extraInfo;
    pushToTransQue(r);
}
