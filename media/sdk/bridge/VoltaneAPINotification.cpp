#include <atomic>
#include <memory>

#include "media/engine/base/PlatLog.h"
#include "media/engine/records/YPublishConfig.h"
#include "media/sdk/bridge/PublishStreamStatus.h"
#include "media/sdk/bridge/VoltaneAPI.h"
#include "media/sdk/bridge/VoltaneNotification.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"

const char* const kVoltaneAPINotification_PublishStatus = "kVoltaneAPINotification_PublishStatus";
const char* const kVoltaneAPINotification_PublishRunTimeInfo = "kVoltaneAPINotification_PublishRunTimeInfo";
const char* const kVoltaneAPINotification_PlayStatus = "kVoltaneAPINotification_PlayStatus";
const char* const kVoltaneAPINotification_PlayRunTimeInfo = "kVoltaneAPINotification_PlayRunTimeInfo";
const char* const kVoltaneAPINotification_AudioCaptureVolume = "kVoltaneAPINotification_AudioCaptureVolume";
const char* const kVoltaneAPINotification_AudioPlayVolume = "kVoltaneAPINotification_AudioPlayVolume";
const char* const kVoltaneAPINotification_BizAuthRes = "kVoltaneAPINotification_BizAuthRes";
const char* const kVoltaneAPINotification_SdkAuthRes = "kVoltaneAPINotification_SdkAuthRes";
const char* const kVoltaneAPINotification_StringUid = "kVoltaneAPINotification_StringUid";
const char* const kVoltaneAPINotification_AudioPlayData = "kVoltaneAPINotification_AudioPlayData";
const char* const kVoltaneAPINotification_AudioPlaySpectrumData = "kVoltaneAPINotification_AudioPlaySpectrumData";
const char* const kVoltaneAPINotification_AudioCapturePcmData = "kVoltaneAPINotification_AudioCapturePcmData";
const char* const kVoltaneAPINotification_AudioRenderPcmData = "kVoltaneAPINotification_AudioRenderPcmData";
const char* const kVoltaneAPINotification_PublishChannelStreamInfo = "kVoltaneAPINotification_PublishChannelStreamInfo";
const char* const kVoltaneAPINotification_StreamsNotify = "kVoltaneAPINotification_StreamsNotify";
const char* const kVoltaneAPINotification_UserJoined = "kVoltaneAPINotification_UserJoined";
const char* const kVoltaneAPINotification_UserOffline = "kVoltaneAPINotification_UserOffline";
const char* const kVoltaneAPINotification_JoinChannelStatus = "kVoltaneAPINotification_JoinChannelStatus";
const char* const kVoltaneAPINotification_StreamInfoStatus = "kVoltaneAPINotification_StreamInfoStatus";
const char* const kVoltaneAPINotification_RtmpPublishStatus = "kVoltaneAPINotification_RtmpPublishStatus";
const char* const kVoltaneAPINotification_ResolutionChangeInfo = "kVoltaneAPINotification_ResolutionChangeInfo";
const char* const kVoltaneAPINotification_UserAppMsgData = "kVoltaneAPINotification_UserAppMsgData";
const char* const kVoltaneAPINotification_AppMsgDataFailedStatus = "kVoltaneAPINotification_AppMsgDataFailedStatus";
const char* const kVoltaneAPINotification_PublisherLossResult = "kVoltaneAPINotification_PublisherLossResult";
const char* const kVoltaneAPINotification_PublishChannelStatus = "kVoltaneAPINotification_PublishChannelStatus";
const char* const kVoltaneAPINotification_InitiateHttpsRequest = "kVoltaneAPINotification_InitiateHttpsRequest";
const char* const kVoltaneAPINotification_NetworkStatusChangedNotify =
    "kVoltaneAPINotification_NetworkStatusChangedNotify";
const char* const kVoltaneAPINotification_UserMuteAudio = "kVoltaneAPINotification_UserMuteAudio";
const char* const kVoltaneAPINotification_NetworkQuality = "kVoltaneAPINotification_NetworkQuality";
const char* const kVoltaneAPINotification_RoomStatsNotify = "kVoltaneAPINotification_RoomStatsNotify";
const char* const kVoltaneAPINotification_TransLinkStatus = "kVoltaneAPINotification_TransLinkStatus";
const char* const kVoltaneAPINotification_RTMPStreamsStatusNotify = "kVoltaneAPINotification_RTMPStreamsStatusNotify";
const char* const kVoltaneAPINotification_ServiceLinkStatus = "kVoltaneAPINotification_ServiceLinkStatus";
const char* const kVoltaneAPINotification_AudioExtraInfo = "kVoltaneAPINotification_AudioExtraInfo";
const char* const kVoltaneAPINotification_SendAudioExtraInfoFailedStatus =
    "kVoltaneAPINotification_SendAudioExtraInfoFailedStatus";
const char* const kVoltaneAPINotification_VideoExtraInfo = "kVoltaneAPINotification_VideoExtraInfo";
const char* const kVoltaneAPINotification_MixVideoExtraInfo = "kVoltaneAPINotification_MixVideoExtraInfo";
const char* const kVoltaneAPINotification_MixAudioExtraInfo = "kVoltaneAPINotification_MixAudioExtraInfo";

namespace {

constexpr const char* kTag = "ycallback";

// Throttle counters of the frequent notifications: a line is logged when the
// counter, before it is raised, is a multiple of the interval.
std::atomic<uint32_t> g_publishRuntimeVideoCount{0};
std::atomic<uint32_t> g_publishRuntimeAudioCount{0};
std::atomic<uint32_t> g_playRuntimeCount{0};
std::atomic<uint32_t> g_captureVolumeCount{0};
std::atomic<uint32_t> g_playVolumeCount{0};
std::atomic<uint32_t> g_playDataCount{0};
std::atomic<uint32_t> g_spectrumCount{0};
std::atomic<uint32_t> g_appMsgCount{0};
std::atomic<uint32_t> g_roomStatsCount{0};
std::atomic<uint32_t> g_audioExtraCount{0};
std::atomic<uint32_t> g_videoExtraCount{0};
std::atomic<uint32_t> g_mixVideoCount{0};
std::atomic<uint32_t> g_mixAudioCount{0};

// Returns the counter value before the call and whether it is a logging turn.
bool logTurn(std::atomic<uint32_t>& counter, uint32_t every, uint32_t& value) {
    value = counter.fetch_add(1, std::memory_order_relaxed);
    return value % every == 0;
}

// A string property as the payload carries it: the record's text, or empty
// when the text is not UTF-8.
std::string textOf(const std::string& text) { return isUtf8Text(text) ? text : std::string(); }

std::shared_ptr<VoltaneStream> streamOf(const YStreamInfo& s) {
    auto stream = std::make_shared<VoltaneStream>();
    stream->streamName = textOf(s.streamName);
    stream->appId = s.appId;
    stream->speakerUid = s.uid;
    stream->bVideo = s.bVideo;
    stream->scaleMode = s.scaleMode;
    return stream;
}

std::vector<uint8_t> bytesOf(const uint8_t* data, uint32_t length) {
    return data == nullptr ? std::vector<uint8_t>() : std::vector<uint8_t>(data, data + length);
}

// One stream object per entry of a channel's stream list; a missing
// attribute reads as 0.
std::vector<std::shared_ptr<VoltaneStream>> streamsOf(const ZQNotificationStreamsNotify& n, bool withStrUid) {
    std::vector<std::shared_ptr<VoltaneStream>> out;
    for (const auto& [name, attrs] : n.streams) {
        auto stream = std::make_shared<VoltaneStream>();
        stream->appId = n.appId;
        stream->streamName = textOf(name);
        auto kind = attrs.find(kStreamAttrMediaKind);
        stream->bVideo = kind != attrs.end() && kind->second == 1;
        auto uid = attrs.find(kStreamAttrUid);
        stream->speakerUid = uid == attrs.end() ? 0 : uid->second;
        if (withStrUid) {
            auto text = n.uids.find(name);
            stream->strUid = text == n.uids.end() ? std::string() : textOf(text->second);
        }
        out.push_back(std::move(stream));
    }
    return out;
}

// Types 208 and 210: the channel id and one stream per list entry.
template <class Payload>
void postStreamList(const ZQNotificationStreamsNotify& r, bool withStrUid, const char* name) {
    auto p = std::make_shared<Payload>();
    p->channelId = textOf(r.channelId);
    p->streams = streamsOf(r, withStrUid);
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "%s:channelId: %s streams: %u", name, r.channelId.c_str(),
            static_cast<uint32_t>(p->streams.size()));
    VoltaneAPI::postNotification2MainThread(name, p);
}

// The runtime block as the payload carries it; play statistics carry only
// the first five values.
std::shared_ptr<VoltaneRunTimeInfo> runTimeInfoOf(const ZQRunTimeInfo& info, bool full) {
    auto out = std::make_shared<VoltaneRunTimeInfo>();
    out->bitRate = info.bitrate;
    out->audioBitRate = info.audioBitrate;
    out->fps = info.fps;
    out->resolution = {static_cast<double>(info.width), static_cast<double>(info.height)};
    out->quality = info.quality;
    if (full) {
        out->rtt = info.rtt;
        out->lossRate = info.lossRate;
        out->linkStatus = info.linkStatus;
        out->realBitrate = info.realBitrate;
    }
    return out;
}

}  // namespace

void ZQNotificationCallBackHandler(ZQNotification* n) {
    if (n == nullptr) return;
    switch (n->type) {
        case kZQNotifyPublishStatus:
            VoltaneAPI::sendNotificationPublishStatus(n);
            break;
        case kZQNotifyPublishRunTimeInfo:
            VoltaneAPI::sendNotificationPublishRuntimeInfo(n);
            break;
        case kZQNotifyPlayStatus:
            VoltaneAPI::sendNotificationPlayStatus(n);
            break;
        case kZQNotifyPlayRunTimeInfo:
            VoltaneAPI::sendNotificationPlayRuntimeInfo(n);
            break;
        case kZQNotifyCaptureVolume:
            VoltaneAPI::sendNotificationCaptureVolume(n);
            break;
        case kZQNotifyPlayVolume:
            VoltaneAPI::sendNotificationPlayVolume(n);
            break;
        case kZQNotifyBizAuthResult:
            VoltaneAPI::sendNotificationBizAuthResult(n);
            break;
        case kZQNotifySdkAuthResult:
            VoltaneAPI::sendNotificationSdkAuthResult(n);
            break;
        case kZQNotifyStringUidMap:
            VoltaneAPI::sendNotificationStringUidMap(n);
            break;
        case kZQNotifyAudioPlayData:
            VoltaneAPI::sendNotificationAudioPlayData(n);
            break;
        case kZQNotifyAudioPlaySpectrumData:
            VoltaneAPI::sendNotificationAudioPlaySpectrumData(n);
            break;
        case kZQNotifyAudioCapturePcmData:
            VoltaneAPI::sendNotificationAudioCapturePcmData(n);
            break;
        case kZQNotifyAudioRenderPcmData:
            VoltaneAPI::sendNotificationAudioRenderPcmData(n);
            break;
        case kZQNotifyPublishChannelStreamInfo:
            VoltaneAPI::sendNotificationPublishChannelStreamInfo(n);
            break;
        case kZQNotifyStreamsNotify:
            VoltaneAPI::sendNotificationStreamsNotify(n);
            break;
        case kZQNotifyUserJoined:
            VoltaneAPI::sendNotificationUserJoined(n);
            break;
        case kZQNotifyUserOffline:
            VoltaneAPI::sendNotificationUserOffline(n);
            break;
        case kZQNotifyJoinChannelStatus:
            VoltaneAPI::sendNotificationJoinChannelStatus(n);
            break;
        case kZQNotifyRtmpPublishStatus:
            VoltaneAPI::sendNotificationRtmpPublishStatus(n);
            break;
        case kZQNotifyResolutionChange:
            VoltaneAPI::sendNotificationResolutionChange(n);
            break;
        case kZQNotifyUserAppMsgData:
            VoltaneAPI::sendNotificationUserAppMsgData(n);
            break;
        case kZQNotifyAppMsgDataFailedStatus:
            VoltaneAPI::sendNotificationAppMsgDataFailedStatus(n);
            break;
        case kZQNotifyPublishLossResult:
            VoltaneAPI::sendNotificationPublishLossResult(n);
            break;
        case kZQNotifyPublishChannelStatus:
            VoltaneAPI::sendNotificationPublishChannelStatus(n);
            break;
        case kZQNotifyInitiateHttpsRequest:
            VoltaneAPI::sendNotificationInitiateHttpsRequest(n);
            break;
        case kZQNotifyNetworkStateChanged:
            VoltaneAPI::sendNotificationNetworkStateChangedNotify(n);
            break;
        case kZQNotifyUserMuteAudio:
            VoltaneAPI::sendNotificationUserMuteAudio(n);
            break;
        case kZQNotifyNetworkQuality:
            VoltaneAPI::sendNotificationNetworkQuality(n);
            break;
        case kZQNotifyRoomStats:
            VoltaneAPI::sendNotificationRoomStatsNotify(n);
            break;
        case kZQNotifyTransLinkStatus:
            VoltaneAPI::sendNotificationTransLinkStatusNotify(n);
            break;
        case kZQNotifyRTMPStreamsStatus:
            VoltaneAPI::sendNotificationRTMPStreamsStatusNotify(n);
            break;
        case kZQNotifyServiceLinkStatus:
            VoltaneAPI::sendNotificationServiceLinkStatusNotify(n);
            break;
        case kZQNotifyAudioExtraInfo:
            VoltaneAPI::sendNotificationAudioExtraInfo(n);
            break;
        case kZQNotifySendAudioExtraInfoFailedStatus:
            VoltaneAPI::sendNotificationSendAudioExtraInfoFailedStatus(n);
            break;
        case kZQNotifyVideoExtraInfo:
            VoltaneAPI::sendNotificationVideoExtraInfo(n);
            break;
        case kZQNotifyMixVideoExtraInfo:
            VoltaneAPI::sendNotificationMixVideoExtraInfo(n);
            break;
        case kZQNotifyMixAudioExtraInfo:
            VoltaneAPI::sendNotificationMixAudioExtraInfo(n);
            break;
        case kZQNotifyStreamInfoStatus:
            VoltaneAPI::sendNotificationStreamInfoStatus(n);
            break;
        default:
            break;  // 108 carries nothing; other types have no payload here
    }
}

void VoltaneAPI::postNotification2MainThread(const std::string& name, std::any object) {
    static platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    platform::Notification notification{name, std::move(object)};
    if (platform::DispatchQueue::isMainThread()) {
        center.post(notification);
        return;
    }
    platform::DispatchQueue::main()->async([notification = std::move(notification)] { center.post(notification); });
}

void VoltaneAPI::sendNotificationPublishStatus(ZQNotification* n) {
    auto* r = static_cast<ZQNotificationPublishStatus*>(n);
    auto p = std::make_shared<VoltaneNotificationPublishStatusInfo>();
    p->streamName = textOf(r->streamName);
    p->bVideo = r->bVideo;
    p->status = r->status;
    PlatLog(LOG_RELEASE, LOG_MODULE_SDK, kTag, "kVoltaneAPINotification_PublishStatus: status=%u, name=%s, bVideo=%hhu",
            static_cast<uint32_t>(r->status), r->streamName.c_str(), static_cast<unsigned char>(r->bVideo));
    postNotification2MainThread(kVoltaneAPINotification_PublishStatus, p);
}

void VoltaneAPI::sendNotificationPublishRuntimeInfo(ZQNotification* n) {
    auto* r = static_cast<ZQNotificationPublishRunTimeInfo*>(n);
    auto p = std::make_shared<VoltaneNotificationPublishRunTimeInfo>();
    p->streamName = textOf(r->streamName);
    p->bVideo = r->bVideo;
    p->info = runTimeInfoOf(r->info, true);
    uint32_t count = 0;
    if (r->bVideo) {
        if (logTurn(g_publishRuntimeVideoCount, 10, count)) {
            PlatLog(LOG_RELEASE, LOG_MODULE_SDK, kTag,
                    "kVoltaneAPINotification_PublishRunTimeInfo: video stream=%s %s count=%u", r->streamName.c_str(),
                    r->info.toString().c_str(), count);
        }
    } else if (logTurn(g_publishRuntimeAudioCount, 10, count)) {
        PlatLog(LOG_RELEASE, LOG_MODULE_SDK, kTag,
                "kVoltaneAPINotification_PublishRunTimeInfo: audio stream=%s, %s count=%u", r->streamName.c_str(),
                r->info.toString().c_str(), count);
    }
    postNotification2MainThread(kVoltaneAPINotification_PublishRunTimeInfo, p);
}

void VoltaneAPI::sendNotificationPlayStatus(ZQNotification* n) {
    auto* r = static_cast<ZQNotificationPlayStatus*>(n);
    auto p = std::make_shared<VoltaneNotificationPlayStatusInfo>();
    p->stream = std::make_shared<VoltaneStream>();
    p->stream->streamName = textOf(r->stream.streamName);
    p->stream->bVideo = r->stream.bVideo;
    p->stream->speakerUid = r->stream.uid;
    p->status = r->status;
    PlatLog(LOG_RELEASE, LOG_MODULE_SDK, kTag,
            "kVoltaneAPINotification_PlayStatus: status=%u, name=%s, bVideo=%d, uid=%u", r->status,
            r->stream.streamName.c_str(), r->stream.bVideo ? 1 : 0, r->stream.uid);
    postNotification2MainThread(kVoltaneAPINotification_PlayStatus, p);
}

void VoltaneAPI::sendNotificationPlayRuntimeInfo(ZQNotification* n) {
    auto* r = static_cast<ZQNotificationPlayRunTimeInfo*>(n);
    auto p = std::make_shared<VoltaneNotificationPlayRunTimeInfo>();
    p->info = runTimeInfoOf(r->info, false);
    p->stream = streamOf(r->stream);
    uint32_t count = 0;
    if (logTurn(g_playRuntimeCount, 10, count)) {
        PlatLog(LOG_RELEASE, LOG_MODULE_SDK, kTag,
                "kVoltaneAPINotification_PlayRunTimeInfo: stream=%s, bitrate=%u, audioBitrate=%u, fps=%u, "
                "resolution=%ux%u, quality=%u count=%u",
                r->stream.toString().c_str(), r->info.bitrate, r->info.audioBitrate, r->info.fps,
                static_cast<uint32_t>(r->info.width), r->info.height, r->info.quality, count);
    }
    postNotification2MainThread(kVoltaneAPINotification_PlayRunTimeInfo, p);
}

void VoltaneAPI::sendNotificationCaptureVolume(ZQNotification* n) {
    auto* r = static_cast<ZQNotificationCaptureVolume*>(n);
    auto p = std::make_shared<VoltaneNotificationAudioVolumeInfo>();
    p->volume = r->volume;
    p->pts = r->pts;
    p->micVolume = r->micVolume;
    uint32_t count = 0;
    if (logTurn(g_captureVolumeCount, 50, count)) {
        PlatLog(LOG_RELEASE, LOG_MODULE_SDK, kTag,
                "kVoltaneAPINotification_AudioCaptureVolume: volume=%u, count=%u, pts=%u, micVolume=%u", r->volume,
                count, r->pts, r->micVolume);
    }
    postNotification2MainThread(kVoltaneAPINotification_AudioCaptureVolume, p);
}

void VoltaneAPI::sendNotificationPlayVolume(ZQNotification* n) {
    auto* r = static_cast<ZQNotificationPlayVolume*>(n);
    auto array = std::make_shared<VoltaneAudioVolumeInfoArray>();
    std::string text;
    for (const auto& [uid, entry] : r->volumes) {
        auto info = std::make_shared<VoltaneNotificationAudioVolumeInfo>();
        info->volume = entry.volume;
        info->uid = uid;
        info->pts = entry.pts;
        info->actualSpeakerUidList = entry.speakers;
        array->push_back(std::move(info));
        std::string speakers;
        for (uint32_t s : entry.speakers) speakers += std::to_string(s) + ",";
        text += "{volume=" + std::to_string(entry.volume) + ", speakers=[" + speakers + "]}";
    }
    uint32_t count = 0;
    if (logTurn(g_playVolumeCount, 50, count)) {
        PlatLog(LOG_RELEASE, LOG_MODULE_SDK, kTag, "kVoltaneAPINotification_AudioPlayVolume: %s, count=%u",
                text.c_str(), count);
    }
    postNotification2MainThread(kVoltaneAPINotification_AudioPlayVolume, array);
}

void VoltaneAPI::sendNotificationBizAuthResult(ZQNotification* n) {
    auto* r = static_cast<ZQNotificationBizAuthResult*>(n);
    auto p = std::make_shared<VoltaneNotificationBizAuthResInfo>();
    p->stream = std::make_shared<VoltaneStream>();
    p->stream->appId = r->stream.appId;
    p->stream->streamName = textOf(r->stream.streamName);
    if (!r->group.groupName.empty()) {
        p->group = std::make_shared<VoltaneGroup>();
        p->group->appId = r->group.appId;
        p->group->groupName = textOf(r->group.groupName);
    }
    p->bPublish = r->bPublish;
    p->bizAuthResult = r->result;
    PlatLog(LOG_RELEASE, LOG_MODULE_SDK, kTag,
            "kVoltaneAPINotification_BizAuthRes: bPublish:%u, bizAuthResult:%u, %s %s", r->bPublish ? 1u : 0u,
            r->result, r->stream.toString().c_str(), r->group.toString().c_str());
    postNotification2MainThread(kVoltaneAPINotification_BizAuthRes, p);
}

void VoltaneAPI::sendNotificationSdkAuthResult(ZQNotification* n) {
    auto* r = static_cast<ZQNotificationSdkAuthResult*>(n);
    auto p = std::make_shared<VoltaneNotificationSdkAuthResInfo>();
    p->appId = r->appId;
    p->uid = r->uid;
    p->sdkAuthResult = r->result;
    PlatLog(LOG_RELEASE, LOG_MODULE_SDK, kTag, "kVoltaneAPINotification_SdkAuthRes: appid:%u uid: %u, sdkAuthResult:%u",
            r->appId, r->uid, r->result);
    postNotification2MainThread(kVoltaneAPINotification_SdkAuthRes, p);
}

void VoltaneAPI::sendNotificationStringUidMap(ZQNotification* n) {
    auto* r = static_cast<ZQNotificationStringUidMap*>(n);
    auto p = std::make_shared<VoltaneNotificationStringUidInfo>();
    p->uid = r->uid;
    p->strUid = textOf(r->strUid);
    p->bAdd = r->bAdd;
    PlatLog(LOG_RELEASE, LOG_MODULE_SDK, kTag, "kVoltaneAPINotification_StringUid: uid: %u, strUid:%s", r->uid,
            r->strUid.c_str());
    postNotification2MainThread(kVoltaneAPINotification_StringUid, p);
}

void VoltaneAPI::sendNotificationAudioPlayData(ZQNotification* n) {
    auto* r = static_cast<ZQNotificationAudioPlayData*>(n);
    auto p = std::make_shared<VoltaneNotificationAudioPlayDataInfo>();
    p->uid = r->uid;
    p->duration = r->duration;
    p->cpt = r->cpt;
    p->pts = r->pts;
    // The 16-bit prefix in memory order, then the record's bytes.
    uint16_t prefix = static_cast<uint16_t>(r->codec);
    p->data.push_back(static_cast<uint8_t>(prefix & 0xFF));
    p->data.push_back(static_cast<uint8_t>(prefix >> 8));
    std::vector<uint8_t> bytes = bytesOf(r->data, r->length);
    p->data.insert(p->data.end(), bytes.begin(), bytes.end());
    uint32_t count = 0;
    if (logTurn(g_playDataCount, 500, count)) {
        PlatLog(LOG_RELEASE, LOG_MODULE_SDK, kTag,
                "KZQLiveAPINotification_AudioPlayData: uid=%u,duration=%u, cpt=%u, pts=%u, len=%u", r->uid, r->duration,
                r->cpt, r->pts, static_cast<uint32_t>(p->data.size()));
    }
    postNotification2MainThread(kVoltaneAPINotification_AudioPlayData, p);
}

void VoltaneAPI::sendNotificationAudioPlaySpectrumData(ZQNotification* n) {
    auto* r = static_cast<ZQNotificationAudioPlaySpectrumData*>(n);
    auto p = std::make_shared<VoltaneNotificationAudioPlaySpectrumDataInfo>();
    p->data = bytesOf(r->data, r->length);
    uint32_t count = 0;
    if (logTurn(g_spectrumCount, 500, count)) {
        PlatLog(LOG_RELEASE, LOG_MODULE_SDK, kTag, "KZQLiveAPINotification_AudioPlaySpectrumData: len=%u", r->length);
    }
    postNotification2MainThread(kVoltaneAPINotification_AudioPlaySpectrumData, p);
}

void VoltaneAPI::sendNotificationAudioCapturePcmData(ZQNotification* n) {
    auto* r = static_cast<ZQNotificationAudioCapturePcmData*>(n);
    auto p = std::make_shared<VoltaneNotificationAudioCapturePcmDataInfo>();
    p->data = bytesOf(r->data, r->length);
    p->sampleRate = r->sampleRate;
    p->channel = r->channel;
    postNotification2MainThread(kVoltaneAPINotification_AudioCapturePcmData, p);
}

void VoltaneAPI::sendNotificationAudioRenderPcmData(ZQNotification* n) {
    auto* r = static_cast<ZQNotificationAudioRenderPcmData*>(n);
    auto p = std::make_shared<VoltaneNotificationAudioRenderPcmDataInfo>();
    p->data = bytesOf(r->data, r->length);
    p->sampleRate = r->sampleRate;
    p->duration = r->duration;
    p->channel = r->channel;
    postNotification2MainThread(kVoltaneAPINotification_AudioRenderPcmData, p);
}

void VoltaneAPI::sendNotificationPublishChannelStreamInfo(ZQNotification* n) {
    postStreamList<VoltaneNotificationPublishChannelStreamInfo>(*static_cast<ZQNotificationStreamsNotify*>(n), false,
                                                                kVoltaneAPINotification_PublishChannelStreamInfo);
}

void VoltaneAPI::sendNotificationStreamsNotify(ZQNotification* n) {
    postStreamList<VoltaneNotificationStreamNotify>(*static_cast<ZQNotificationStreamsNotify*>(n), true,
                                                    kVoltaneAPINotification_StreamsNotify);
}

void VoltaneAPI::sendNotificationUserJoined(ZQNotification* n) {
    auto* r = static_cast<ZQNotificationUserJoined*>(n);
    auto p = std::make_shared<VoltaneNotificationUserJoined>();
    p->uid = textOf(r->uid);
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "kZQLiveAPINotification_UserJoined:uid: %s", r->uid.c_str());
    postNotification2MainThread(kVoltaneAPINotification_UserJoined, p);
}

void VoltaneAPI::sendNotificationUserOffline(ZQNotification* n) {
    auto* r = static_cast<ZQNotificationUserOffline*>(n);
    auto p = std::make_shared<VoltaneNotificationUserOffline>();
    p->uid = textOf(r->uid);
    p->reason = r->reason;
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "kZQLiveAPINotification_UserOffline:uid: %s reason: %u", r->uid.c_str(),
            r->reason);
    postNotification2MainThread(kVoltaneAPINotification_UserOffline, p);
}

void VoltaneAPI::sendNotificationJoinChannelStatus(ZQNotification* n) {
    auto* r = static_cast<ZQNotificationChannelStatus*>(n);
    auto p = std::make_shared<VoltaneNotificationJoinChannelStatus>();
    p->channelId = textOf(r->channelId);
    p->status = r->status;
    PlatLog(LOG_RELEASE, LOG_MODULE_SDK, kTag, "kVoltaneAPINotification_JoinChannelStatus: channelId:%s status: %u",
            r->channelId.c_str(), r->status);
    postNotification2MainThread(kVoltaneAPINotification_JoinChannelStatus, p);
}

void VoltaneAPI::sendNotificationRtmpPublishStatus(ZQNotification* n) {
    auto* r = static_cast<ZQNotificationAppStatus*>(n);
    auto p = std::make_shared<VoltaneNotificationRtmpPublishStatusInfo>();
    p->appid = r->appId;
    p->status = r->status;
    PlatLog(LOG_RELEASE, LOG_MODULE_SDK, kTag, "kVoltaneAPINotification_RtmpPublishStatus: appid:%u status: %u",
            r->appId, r->status);
    postNotification2MainThread(kVoltaneAPINotification_RtmpPublishStatus, p);
}

void VoltaneAPI::sendNotificationResolutionChange(ZQNotification* n) {
    auto* r = static_cast<ZQNotificationResolutionChange*>(n);
    auto p = std::make_shared<VoltaneNotificationResolutionChangeInfo>();
    p->stream = streamOf(r->stream);
    p->resolution = {static_cast<double>(r->width), static_cast<double>(r->height)};
    PlatLog(LOG_RELEASE, LOG_MODULE_SDK, kTag,
            "kVoltaneAPINotification_ResolutionChangeInfo: stream:%s resolution:%ux%u", r->stream.toString().c_str(),
            r->width, r->height);
    postNotification2MainThread(kVoltaneAPINotification_ResolutionChangeInfo, p);
}

void VoltaneAPI::sendNotificationUserAppMsgData(ZQNotification* n) {
    auto* r = static_cast<ZQNotificationUserAppMsgData*>(n);
    auto p = std::make_shared<VoltaneNotificationUserAppMsgDataInfo>();
    p->msgData.assign(r->msg.begin(), r->msg.end());
    p->strUid = textOf(r->uid);
    uint32_t count = 0;
    if (logTurn(g_appMsgCount, 500, count)) {
        PlatLog(LOG_RELEASE, LOG_MODULE_SDK, kTag, "kVoltaneAPINotification_UserAppMsgData: uid %s msgsize %u",
                r->uid.c_str(), static_cast<uint32_t>(r->msg.size()));
    }
    postNotification2MainThread(kVoltaneAPINotification_UserAppMsgData, p);
}

void VoltaneAPI::sendNotificationAppMsgDataFailedStatus(ZQNotification* n) {
    auto* r = static_cast<ZQNotificationStatus*>(n);
    auto p = std::make_shared<VoltaneNotificationAppMsgDataFailedStatusInfo>();
    p->failedStatus = r->status;
    PlatLog(LOG_RELEASE, LOG_MODULE_SDK, kTag, "kVoltaneAPINotification_AppMsgDataFailedStatus: status %u", r->status);
    postNotification2MainThread(kVoltaneAPINotification_AppMsgDataFailedStatus, p);
}

void VoltaneAPI::sendNotificationPublishLossResult(ZQNotification* n) {
    auto* r = static_cast<ZQNotificationAppStatus*>(n);
    auto p = std::make_shared<VoltaneNotificationPublihserLossResult>();
    p->appid = r->appId;
    p->result = r->status;
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "kVoltaneAPINotification_PublisherLossResult: appid:%u result: %u",
            r->appId, r->status);
    postNotification2MainThread(kVoltaneAPINotification_PublisherLossResult, p);
}

void VoltaneAPI::sendNotificationPublishChannelStatus(ZQNotification* n) {
    auto* r = static_cast<ZQNotificationChannelStatus*>(n);
    auto p = std::make_shared<VoltaneNotificationPublishChannelStatus>();
    p->channelId = textOf(r->channelId);
    p->status = r->status;
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "kVoltaneAPINotification_PublishChannelStatus:channelId: %s status:%u",
            r->channelId.c_str(), r->status);
    postNotification2MainThread(kVoltaneAPINotification_PublishChannelStatus, p);
}

void VoltaneAPI::sendNotificationInitiateHttpsRequest(ZQNotification* n) {
    auto* r = static_cast<ZQNotificationInitiateHttpsRequest*>(n);
    auto p = std::make_shared<VoltaneNotificationInitiateHttpsRequest>();
    p->reqUrl = textOf(r->reqUrl);
    p->target = r->target;
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "kVoltaneAPINotification_InitiateHttpsRequest:reqUrl: %s target: %u",
            r->reqUrl.c_str(), r->target);
    postNotification2MainThread(kVoltaneAPINotification_InitiateHttpsRequest, p);
}

void VoltaneAPI::sendNotificationNetworkStateChangedNotify(ZQNotification* n) {
    auto* r = static_cast<ZQNotificationStatus*>(n);
    auto p = std::make_shared<VoltaneNotificationNetworkStateChangedNotify>();
    p->status = r->status;
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "kVoltaneAPINotification_NetworkStatusChangedNotify: %u", r->status);
    postNotification2MainThread(kVoltaneAPINotification_NetworkStatusChangedNotify, p);
}

void VoltaneAPI::sendNotificationUserMuteAudio(ZQNotification* n) {
    auto* r = static_cast<ZQNotificationUserMuteAudio*>(n);
    auto p = std::make_shared<VoltaneNotificationUserMuteAudio>();
    p->uid = textOf(r->uid);
    p->muted = r->muted;
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "kZQLiveAPINotification_UserMuteAudio:uid: %s muted: %u", r->uid.c_str(),
            r->muted);
    postNotification2MainThread(kVoltaneAPINotification_UserMuteAudio, p);
}

void VoltaneAPI::sendNotificationNetworkQuality(ZQNotification* n) {
    auto* r = static_cast<ZQNotificationNetworkQuality*>(n);
    auto p = std::make_shared<VoltaneNotificationNetworkQuality>();
    p->uid = textOf(r->uid);
    p->txQuality = r->txQuality;
    p->rxQuality = r->rxQuality;
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "kZQLiveAPINotification_NetworkQuality:uid: %s txQuality: %u rxQuality: %u",
            r->uid.c_str(), r->txQuality, r->rxQuality);
    postNotification2MainThread(kVoltaneAPINotification_NetworkQuality, p);
}

void VoltaneAPI::sendNotificationRoomStatsNotify(ZQNotification* n) {
    auto* r = static_cast<ZQNotificationRoomStats*>(n);
    auto p = std::make_shared<VoltaneNotificationRoomStatsNotify>();
    *p->stats = {r->txBitrate,      r->rxBitrate,      r->txAudioBitrate,
                 r->rxAudioBitrate, r->txVideoBitrate, r->rxVideoBitrate};
    uint32_t count = 0;
    if (logTurn(g_roomStatsCount, 10, count)) {
        PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag,
                "kVoltaneAPINotification_RoomStatsNotify: txBitrate %u, rxBitrate %u, txAudioBitrate %u, "
                "rxAudioBitrate %u, txVideoBitrate %u, rxVideoBitrate %u",
                r->txBitrate, r->rxBitrate, r->txAudioBitrate, r->rxAudioBitrate, r->txVideoBitrate, r->rxVideoBitrate);
    }
    postNotification2MainThread(kVoltaneAPINotification_RoomStatsNotify, p);
}

void VoltaneAPI::sendNotificationRTMPStreamsStatusNotify(ZQNotification* n) {
    auto* r = static_cast<ZQNotificationRTMPStreamsStatus*>(n);
    if (!PublishStreamStatus::change(r->url, r->status)) return;
    auto p = std::make_shared<VoltaneNotificationRTMPStreamsStatusNotify>();
    p->action = r->status;
    p->url = textOf(r->url);
    p->taskName = textOf(r->taskName);
    p->channelId = textOf(r->channelId);
    p->uid = r->uid;
    PlatLog(LOG_INFO, LOG_MODULE_SDK, "ycallback", "kVoltaneAPINotification_RTMPStreamsStatusNotify:%s status:%u.",
            r->url.c_str(), r->status);
    postNotification2MainThread(kVoltaneAPINotification_RTMPStreamsStatusNotify, p);
}

void VoltaneAPI::sendNotificationTransLinkStatusNotify(ZQNotification* n) {
    auto p = std::make_shared<VoltaneNotificationTransLinkStatus>();
    p->status = static_cast<ZQNotificationStatus*>(n)->status;
    postNotification2MainThread(kVoltaneAPINotification_TransLinkStatus, p);
}

void VoltaneAPI::sendNotificationServiceLinkStatusNotify(ZQNotification* n) {
    auto p = std::make_shared<VoltaneNotificationServiceLinkStatus>();
    p->status = static_cast<ZQNotificationStatus*>(n)->status;
    postNotification2MainThread(kVoltaneAPINotification_ServiceLinkStatus, p);
}

void VoltaneAPI::sendNotificationAudioExtraInfo(ZQNotification* n) {
    auto* r = static_cast<ZQNotificationAudioExtraInfo*>(n);
    auto p = std::make_shared<VoltaneNotificationAudioExtraInfo>();
    p->uid = r->uid;
    p->extraInfo.assign(r->extraInfo.begin(), r->extraInfo.end());
    uint32_t count = 0;
    if (logTurn(g_audioExtraCount, 500, count)) {
        PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag,
                "kVoltaneAPINotification_AudioExtraInfo:uid: %u extraInfo: %s count: %u", r->uid, r->extraInfo.c_str(),
                count);
    }
    postNotification2MainThread(kVoltaneAPINotification_AudioExtraInfo, p);
}

void VoltaneAPI::sendNotificationSendAudioExtraInfoFailedStatus(ZQNotification* n) {
    auto* r = static_cast<ZQNotificationStatus*>(n);
    auto p = std::make_shared<VoltaneNotificationSendAudioExtraInfoFailedStatus>();
    p->status = r->status;
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "kVoltaneAPINotification_SendAudioExtraInfoFailedStatus:%u", r->status);
    postNotification2MainThread(kVoltaneAPINotification_SendAudioExtraInfoFailedStatus, p);
}

void VoltaneAPI::sendNotificationVideoExtraInfo(ZQNotification* n) {
    auto* r = static_cast<ZQNotificationVideoExtraInfo*>(n);
    auto p = std::make_shared<VoltaneNotificationVideoExtraInfo>();
    p->uid = r->uid;
    p->strUid = textOf(r->strUid);
    p->extraInfo.assign(r->extraInfo.begin(), r->extraInfo.end());
    uint32_t count = 0;
    if (logTurn(g_videoExtraCount, 500, count)) {
        PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag,
                "kVoltaneAPINotification_VideoExtraInfo:uid: %u extraInfo: %s count: %u", r->uid, r->extraInfo.c_str(),
                count);
    }
    postNotification2MainThread(kVoltaneAPINotification_VideoExtraInfo, p);
}

void VoltaneAPI::sendNotificationMixVideoExtraInfo(ZQNotification* n) {
    auto* r = static_cast<ZQNotificationMixVideoExtraInfo*>(n);
    auto p = std::make_shared<VoltaneNotificationMixVideoExtraInfo>();
    p->uid = r->uid;
    for (const MixVideoExtraInfo& e : r->infos) {
        auto info = std::make_shared<VoltaneMixVideoInfo>();
        info->uid = textOf(e.uid);
        info->size = {static_cast<double>(e.width), static_cast<double>(e.height)};
        info->crop = {static_cast<double>(e.cropX), static_cast<double>(e.cropY), static_cast<double>(e.cropWidth),
                      static_cast<double>(e.cropHeight)};
        info->layout = {static_cast<double>(e.layoutX), static_cast<double>(e.layoutY),
                        static_cast<double>(e.layoutWidth), static_cast<double>(e.layoutHeight)};
        info->zOrder = static_cast<int32_t>(e.zOrder);
        info->alpha = e.alpha;
        p->infos.push_back(std::move(info));
    }
    uint32_t count = 0;
    if (logTurn(g_mixVideoCount, 500, count)) {
        PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "kVoltaneAPINotification_MixVideoExtraInfo:uid: %u count: %u", r->uid,
                count);
    }
    postNotification2MainThread(kVoltaneAPINotification_MixVideoExtraInfo, p);
}

void VoltaneAPI::sendNotificationMixAudioExtraInfo(ZQNotification* n) {
    auto* r = static_cast<ZQNotificationMixAudioExtraInfo*>(n);
    auto p = std::make_shared<VoltaneNotificationMixAudioExtraInfo>();
    p->uid = r->uid;
    for (const MixAudioExtraInfo& e : r->infos) {
        auto info = std::make_shared<VoltaneMixAudioInfo>();
        info->uid = textOf(e.uid);
        info->volume = static_cast<int32_t>(e.volume);
        p->infos.push_back(std::move(info));
    }
    uint32_t count = 0;
    if (logTurn(g_mixAudioCount, 500, count)) {
        PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "kVoltaneAPINotification_MixAudioExtraInfo:uid: %u count: %u", r->uid,
                count);
    }
    postNotification2MainThread(kVoltaneAPINotification_MixAudioExtraInfo, p);
}

void VoltaneAPI::sendNotificationStreamInfoStatus(ZQNotification* n) {
    auto* r = static_cast<ZQNotificationStreamInfoStatus*>(n);
    auto p = std::make_shared<VoltaneNotificationStreamInfoStatus>();
    p->curLine = r->curLine;
    p->channelId = textOf(r->channelId);
    p->status = r->status;
    for (const auto& [level, levelInfo] : r->levels) {
        auto levelOut = std::make_shared<VoltaneStreamLevelInfo>();
        for (const auto& [lineKey, line] : levelInfo.lines) {
            auto lineOut = std::make_shared<VoltaneStreamLineInfo>();
            lineOut->lineSeq = line.lineSeq;
            lineOut->isCdn = line.isCdn;
            for (const YStreamDetailInfo& detail : line.streams) {
                auto info = std::make_shared<VoltaneStreamInfo>();
                info->streamName = textOf(detail.streamName);
                info->spkUid = detail.uid;
                info->appId = r->appId;
                info->streamConfig = detail.config;
                lineOut->streamInfo.push_back(std::move(info));
            }
            levelOut->streamLine[lineKey] = std::move(lineOut);
        }
        p->streamLevel[level] = std::move(levelOut);
    }
    PlatLog(LOG_RELEASE, LOG_MODULE_SDK, kTag, "kVoltaneAPINotification_StreamInfoStatus: curLine:%u ", r->curLine);
    postNotification2MainThread(kVoltaneAPINotification_StreamInfoStatus, p);
}
