// The transport's notifications and questions, as the media engine handles
// them.
#include <algorithm>
#include <list>

#include "media/engine/base/LiveEngineLogger.h"
#include "media/engine/base/LiveEngineUtils.h"
#include "media/engine/base/PlatLog.h"
#include "media/engine/engine/LiveEngine.h"
#include "media/engine/engine/VideoStreamProcessor.h"
#include "media/engine/nimbo/INimboServiceManager.h"
#include "media/transport/bridge/MediaDecoders.h"
#include "media/transport/bridge/TransNotifyEvents.h"

namespace {

constexpr const char* kTag = "ysdk$$";
constexpr uint32_t kAllOnes = 0xFFFFFFFFu;

YStreamInfo notifiedStream(uint32_t appId, const std::string& name, uint32_t uid, bool video) {
    YStreamInfo s;
    s.appId = appId;
    s.streamName = name;
    s.uid = uid;
    s.bVideo = video;
    s.lineSeq = kAllOnes;
    return s;
}

template <class T>
T& as(IMediaEvent* e) {
    return *static_cast<T*>(e);
}

}  // namespace

int32_t LiveEngine::onTransEvent(IMediaEvent* event) {
    if (!event) return 0;
    switch (event->code) {
        case QTransCallZQSdkLogText::kCode: {
            auto& e = as<QTransCallZQSdkLogText>(event);
            LiveEngineLogger::instance()->putLog(static_cast<LogLevel>(e.level), LOG_MODULE_TRANS, "ytrans",
                                                 e.text ? e.text : "", true);
            break;
        }
        case QTransCallZQSdkLinkLossRate::kCode: {
            auto& e = as<QTransCallZQSdkLinkLossRate>(event);
            if (e.direction == 1) {
                // Fifth value the loss rate, sixth the round trip.
                m_linkLossRate = e.lossRate;
                m_linkRtt = e.uplinkValue;
            }
            break;
        }
        case QTransCallZQSdkLinkStatus::kCode: {
            auto& e = as<QTransCallZQSdkLinkStatus>(event);
            m_linkStatus = e.linkStatus;
            PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "onTransLinkStatus %u", e.linkStatus);
            ZQNotificationStatus r(kZQNotifyTransLinkStatus);
            r.status = e.linkStatus;
            raise(r);
            break;
        }
        case QTransCallZQSdkDynamicBitrate::kCode: {
            auto& e = as<QTransCallZQSdkDynamicBitrate>(event);
            PlatLog(LOG_DEBUG, LOG_MODULE_SDK, kTag, "dynamic bitrate to %u", e.bitrate);
            if (m_pVideoEngine) m_pVideoEngine->onDynamicBitrate(e.bitrate);
            break;
        }
        case QTransCallZQSdkVideoStatToApp::kCode:
            onTransVideoStatToApp(event);
            break;
        case QTransCallZQSdkRtmpPublishStatus::kCode: {
            auto& e = as<QTransCallZQSdkRtmpPublishStatus>(event);
            ZQNotificationAppStatus r(kZQNotifyRtmpPublishStatus);
            r.appId = e.value1;
            r.status = e.value2;
            raise(r);
            break;
        }
        case QTransCallZQSdkVideoRequestIFrame::kCode:
            if (m_pVideoEngine) m_pVideoEngine->onRequestIFrame();
            break;
        case QTransCallZQSdkLowDelayEncodeMode::kCode: {
            auto& e = as<QTransCallZQSdkLowDelayEncodeMode>(event);
            PlatLog(LOG_DEBUG, LOG_MODULE_SDK, kTag, "onTransLowDelayEncodeMode %u", e.mode);
            if (m_pVideoEngine) m_pVideoEngine->setLowDelayMode(e.mode != 0);
            break;
        }
        case QTransCallZQSdkAudioChatting::kCode: {
            auto& e = as<QTransCallZQSdkAudioChatting>(event);
            PlatLog(LOG_DEBUG, LOG_MODULE_SDK, kTag, "trans notify audio chating %u",
                    static_cast<uint32_t>(e.bChatting));
            m_bLowLatency = e.bChatting;
            if (m_commutMode != 2 && m_pAudioEngine) m_pAudioEngine->notifyAudioChatting(e.bChatting);
            break;
        }
        case QTransCallZQSdkUninstallSDK::kCode: {
            ZQNotification r(kZQNotifyNoPayload);
            raise(r);
            break;
        }
        case QTransCallZQSdkPublisherPtsAdjustVal::kCode:
            if (m_pVideoEngine)
                m_pVideoEngine->setPublisherPtsAdjustVal(as<QTransCallZQSdkPublisherPtsAdjustVal>(event).adjustValue);
            break;
        case QTransCallZQSdkLiveSubscribeStatus::kCode: {
            auto& e = as<QTransCallZQSdkLiveSubscribeStatus>(event);
            static const int32_t kMap[] = {0, -1, 1, 2};
            if (e.status >= 4) {
                PlatLog(LOG_WARN, LOG_MODULE_SDK, kTag, "stream %s unknown subscribe status %u", e.streamName.c_str(),
                        e.status);
                break;
            }
            ZQNotificationPlayStatus r;
            r.stream = notifiedStream(e.appId, e.streamName, 0, false);
            r.status = static_cast<uint32_t>(kMap[e.status]);
            raise(r);
            break;
        }
        case QTransCallZQSdkLivePublishStatus::kCode: {
            auto& e = as<QTransCallZQSdkLivePublishStatus>(event);
            static const int32_t kMap[] = {0, -1, 1, 2, 3};
            if (e.status >= 5) {
                PlatLog(LOG_WARN, LOG_MODULE_SDK, kTag, "stream %s unknown publish status %u", e.streamName.c_str(),
                        e.status);
                break;
            }
            ZQNotificationPublishStatus r;
            r.streamName = e.streamName;
            {
                MutexStackLock lock(m_videoStreamNameMutex);
                r.bVideo = e.streamName == m_videoStreamName;
            }
            r.status = kMap[e.status];
            raise(r);
            break;
        }
        case QTransCallZQSdkLiveAudioStreamStatus::kCode:
            onAudioStreamStatus(event);
            break;
        case QTransCallZQSdkLiveVideoStreamStatus::kCode:
            onVideoStreamStatus(event);
            break;
        case QTransCallZQSdkBizAuthResNotify::kCode: {
            auto& e = as<QTransCallZQSdkBizAuthResNotify>(event);
            ZQNotificationBizAuthResult r;
            r.stream = notifiedStream(e.value1, e.text1, 0, false);
            r.group.appId = e.value1;
            r.group.groupName = e.text2;
            r.bPublish = e.bPublish;
            r.result = e.bizAuthResult;
            raise(r);
            break;
        }
        case QTransCallZQSdkSDKAuthResNotify::kCode: {
            auto& e = as<QTransCallZQSdkSDKAuthResNotify>(event);
            ZQNotificationSdkAuthResult r;
            r.appId = e.value1;
            r.uid = e.value2;
            r.result = e.value3;
            raise(r);
            break;
        }
        case QTransCallZQSdkLiveStrUidMap::kCode: {
            auto& e = as<QTransCallZQSdkLiveStrUidMap>(event);
            ZQNotificationStringUidMap r;
            r.uid = e.uid;
            r.strUid = e.strUid;
            r.bAdd = e.bAdd;
            raise(r);
            break;
        }
        case QTransCallZQSdkJoinChannelStatus::kCode: {
            auto& e = as<QTransCallZQSdkJoinChannelStatus>(event);
            ZQNotificationChannelStatus r(kZQNotifyJoinChannelStatus);
            r.channelId = e.channel;
            r.status = e.status;
            raise(r);
            break;
        }
        case QTransCallZQSdkStreamInfoStatus::kCode:
            onStreamInfoStatus(event);
            break;
        case QTransCallZQSdkUserAppMsgData::kCode: {
            auto& e = as<QTransCallZQSdkUserAppMsgData>(event);
            ZQNotificationUserAppMsgData r;
            r.msg = e.data;
            r.uid = e.uid;
            raise(r);
            break;
        }
        case QTransCallZQSdkAppMsgDataFailedStatus::kCode: {
            auto& e = as<QTransCallZQSdkAppMsgDataFailedStatus>(event);
            PlatLog(LOG_DEBUG, LOG_MODULE_SDK, kTag, "onTransAppMsgDataFailedStatus status %u", e.status);
            ZQNotificationStatus r(kZQNotifyAppMsgDataFailedStatus);
            r.status = e.status;
            raise(r);
            break;
        }
        case QTransCallZQSdkPublisherLossNotify::kCode: {
            auto& e = as<QTransCallZQSdkPublisherLossNotify>(event);
            ZQNotificationAppStatus r(kZQNotifyPublishLossResult);
            r.appId = e.value1;
            r.status = e.value2;
            raise(r);
            break;
        }
        case QTransCallZQSdkPublishChannelStatus::kCode: {
            auto& e = as<QTransCallZQSdkPublishChannelStatus>(event);
            ZQNotificationChannelStatus r(kZQNotifyPublishChannelStatus);
            r.channelId = e.channel;
            r.status = e.status;
            raise(r);
            break;
        }
        case QTransCallZQSdkPublishChannelStreamInfo::kCode: {
            auto& e = as<QTransCallZQSdkPublishChannelStreamInfo>(event);
            ZQNotificationStreamsNotify r(kZQNotifyPublishChannelStreamInfo);
            r.appId = e.appId;
            r.channelId = e.channel;
            r.streams = std::move(e.streams);
            if (!r.streams.empty()) getVideoEncodeType(r.streams);
            raise(r);
            break;
        }
        case QTransCallZQSdkPublishRealBitrate::kCode:
            m_publishRealBitrate = as<QTransCallZQSdkPublishRealBitrate>(event).bitrate;
            break;
        case QTransCallZQSdkInitiateHttpsRequest::kCode: {
            auto& e = as<QTransCallZQSdkInitiateHttpsRequest>(event);
            ZQNotificationInitiateHttpsRequest r;
            r.reqUrl = e.url;
            r.target = e.kind;
            raise(r);
            break;
        }
        case QTransCallZQSdkServiceStreamsNotify::kCode: {
            auto& e = as<QTransCallZQSdkServiceStreamsNotify>(event);
            ZQNotificationStreamsNotify r(kZQNotifyStreamsNotify);
            r.appId = e.appId;
            r.channelId = e.channel;
            r.streams = std::move(e.streams);
            r.uids = std::move(e.extra);
            if (!r.streams.empty()) getVideoEncodeType(r.streams);
            updateQuerySubscribeStreamNotify(r);
            raise(r);
            break;
        }
        case QTransCallZQSdkRoomStatsNotify::kCode: {
            auto& e = as<QTransCallZQSdkRoomStatsNotify>(event);
            ZQNotificationRoomStats r;
            r.txBitrate = e.stats.values[0];
            r.rxBitrate = e.stats.values[1];
            r.txAudioBitrate = e.stats.values[2];
            r.rxAudioBitrate = e.stats.values[3];
            r.txVideoBitrate = e.stats.values[4];
            r.rxVideoBitrate = e.stats.values[5];
            raise(r);
            break;
        }
        case QTransCallZQSdkSendAudioExtraInfoFailedStatus::kCode: {
            ZQNotificationStatus r(kZQNotifySendAudioExtraInfoFailedStatus);
            r.status = as<QTransCallZQSdkSendAudioExtraInfoFailedStatus>(event).status;
            raise(r);
            break;
        }
        case QTransCallZQSdkAudioExtraInfo::kCode: {
            auto& e = as<QTransCallZQSdkAudioExtraInfo>(event);
            ZQNotificationAudioExtraInfo r;
            r.uid = e.uid;
            r.extraInfo = e.data;
            raise(r);
            break;
        }
        case QTransCallZQSdkVideoExtraInfo::kCode: {
            auto& e = as<QTransCallZQSdkVideoExtraInfo>(event);
            ZQNotificationVideoExtraInfo r;
            r.uid = e.uid;
            r.strUid = e.text;
            r.extraInfo = e.data;
            raise(r);
            break;
        }
        case QTransCallZQSdkMixVideoExtraInfo::kCode: {
            auto& e = as<QTransCallZQSdkMixVideoExtraInfo>(event);
            ZQNotificationMixVideoExtraInfo r;
            r.uid = e.uid;
            r.infos = std::move(e.layouts);
            raise(r);
            break;
        }
        case QTransCallZQSdkMixAudioExtraInfo::kCode: {
            auto& e = as<QTransCallZQSdkMixAudioExtraInfo>(event);
            ZQNotificationMixAudioExtraInfo r;
            r.uid = e.uid;
            r.infos = std::move(e.infos);
            raise(r);
            break;
        }
        case QTransCallZQSdkUserMuteAudio::kCode: {
            auto& e = as<QTransCallZQSdkUserMuteAudio>(event);
            ZQNotificationUserMuteAudio r;
            r.uid = e.uid;
            r.muted = e.mute;
            raise(r);
            break;
        }
        case QTransCallZQSdkUserJoined::kCode: {
            ZQNotificationUserJoined r;
            r.uid = as<QTransCallZQSdkUserJoined>(event).uid;
            raise(r);
            break;
        }
        case QTransCallZQSdkUserOffline::kCode: {
            auto& e = as<QTransCallZQSdkUserOffline>(event);
            ZQNotificationUserOffline r;
            r.uid = e.uid;
            r.reason = e.reason;
            raise(r);
            break;
        }
        case QTransCallZQSdkNetworkQuality::kCode: {
            auto& e = as<QTransCallZQSdkNetworkQuality>(event);
            ZQNotificationNetworkQuality r;
            r.uid = e.uid;
            r.txQuality = e.txQuality;
            r.rxQuality = e.rxQuality;
            raise(r);
            break;
        }
        default:
            break;
    }
    return 0;
}

void LiveEngine::onTransVideoStatToApp(IMediaEvent* event) {
    auto& e = as<QTransCallZQSdkVideoStatToApp>(event);
    switch (e.kind) {
        case 0: {
            const uint32_t frames = LiveEngineUtils::getMapValue(e.stats, 528, 0);
            // Bytes × 8000 overflows 32 bits past about 537 kB: worked out wide,
            // held at the largest rate the field can carry.
            if (frames != 0) {
                const uint64_t rate = uint64_t(LiveEngineUtils::getMapValue(e.stats, 311, 0)) * 8000u / frames;
                m_playBitrate = static_cast<uint32_t>(std::min<uint64_t>(rate, UINT32_MAX));
            }
            break;
        }
        case 2:
            m_playQuality = LiveEngineUtils::getMapValue(e.stats, 0, 0) != 0 ? 4 : 2;
            break;
        case 3:
            m_publishQuality = LiveEngineUtils::getMapValue(e.stats, 0, 0) != 0 ? 4 : 2;
            break;
        default:
            break;
    }
}

void LiveEngine::onAudioStreamStatus(IMediaEvent* event) {
    auto& e = as<QTransCallZQSdkLiveAudioStreamStatus>(event);
    const YStreamInfo stream = notifiedStream(e.appId, e.streamName, e.uid, false);
    uint32_t status = 0;
    switch (e.status) {
        case 1:
            if (m_pAudioEngine) m_pAudioEngine->startPlayAudio(stream);
            return;
        case 2:
            if (m_pAudioEngine) m_pAudioEngine->startPlayRuntimeStatics(stream);
            status = 3;
            if (e.actualUids.empty()) e.actualUids.push_back(e.uid);
            break;
        case 3:
            if (m_pAudioEngine) {
                m_pAudioEngine->stopPlayAudio(stream);
                m_pAudioEngine->stopPlayRuntimeStatics(stream);
            }
            status = 5;
            e.actualUids.clear();
            break;
        default:
            status = 0;
            break;
    }
    if (m_pAudioEngine) m_pAudioEngine->updateActualSpeakers(stream, e.actualUids);
    ZQNotificationPlayStatus r;
    r.stream = stream;
    r.status = status;
    raise(r);
}

void LiveEngine::onVideoStreamStatus(IMediaEvent* event) {
    auto& e = as<QTransCallZQSdkLiveVideoStreamStatus>(event);
    const YStreamInfo stream = notifiedStream(e.appId, e.streamName, uidOfStreamId(e.streamId), true);
    uint32_t status = 0;
    switch (e.status) {
        case 1:
            status = 3;
            if (m_pVideoEngine) m_pVideoEngine->onVideoStreamArrive(stream, e.streamId);
            break;
        case 2:
            status = 4;
            break;
        case 3:
            status = 5;
            if (m_pVideoEngine) m_pVideoEngine->onVideoStreamStop(stream, e.streamId);
            break;
        default:
            break;
    }
    ZQNotificationPlayStatus r;
    r.stream = stream;
    r.status = status;
    raise(r);
}

void LiveEngine::onStreamInfoStatus(IMediaEvent* event) {
    auto& e = as<QTransCallZQSdkStreamInfoStatus>(event);
    ZQNotificationStreamInfoStatus r;
    r.curLine = e.value1;
    r.appId = e.value2;
    r.channelId = e.name;
    r.status = e.value3;
    INimboServiceManager* nimbo = INimboServiceManager::instance();
    for (const auto& [level, levelInfo] : e.levels) {
        const int32_t translated = nimbo ? nimbo->getVideoDecodeTranscoding(level) : level;
        YStreamLevelInfo& entry = r.levels[static_cast<uint16_t>(translated)];
        std::map<uint32_t, YStreamLineInfo> lines;
        for (const auto& [line, lineInfo] : levelInfo.lines) {
            YStreamLineInfo& out = lines[line];
            const auto basic = e.lines.find(line);
            if (basic != e.lines.end()) {
                out.lineSeq = basic->second.value1;
                out.extra1 = basic->second.value2;
                out.extra2 = basic->second.value3;
                out.isCdn = basic->second.value4 != 0;
                out.extraFlag = basic->second.value5;
            }
            for (const QTransStreamInfo& s : lineInfo.streams) {
                YStreamDetailInfo d;
                d.streamName = s.name;
                d.uid = s.index;
                d.strUid = s.text1;
                d.config = s.values;
                out.streams.insert(d);
            }
        }
        entry.lines = std::move(lines);
    }
    raise(r);
}

uint32_t LiveEngine::audioDataDuration(int32_t codec, const uint8_t* data, uint32_t length) {
    if (!m_pAudioEngine || !data || length == 0) return 0;
    const uint32_t c = static_cast<uint32_t>(codec);
    uint32_t count = 0;
    uint32_t position = 0;
    while (position < length) {
        const uint32_t remaining = length - position;
        const uint32_t frame = m_pAudioEngine->getAudioFrameLength(c, data + position, remaining);
        if (frame == 0 || frame > remaining) {
            PlatLog(LOG_ERROR, LOG_MODULE_SDK, kTag,
                    "get data frame count err, dataLen=%u, len=%u, framelen=%u, framecnt=%u", length, remaining, frame,
                    count);
            count = 0;
            break;
        }
        ++count;
        if (frame == remaining) break;
        position += frame;
    }
    return count * static_cast<uint32_t>(m_pAudioEngine->getAudioFrameDuration(c));
}

int32_t LiveEngine::onTransInvokeSdk(IMediaEvent* event) {
    if (!event) return 0;
    switch (event->code) {
        case QTransCallZQSdkInvokeGetAudioFrameDuration::kCode: {
            auto& e = as<QTransCallZQSdkInvokeGetAudioFrameDuration>(event);
            e.durationMs =
                m_pAudioEngine
                    ? static_cast<uint32_t>(m_pAudioEngine->getAudioFrameDuration(static_cast<uint32_t>(e.netCodec)))
                    : 0;
            return 0;
        }
        case QTransCallZQSdkInvokeGetAudioDataDuration::kCode: {
            auto& e = as<QTransCallZQSdkInvokeGetAudioDataDuration>(event);
            e.durationMs = audioDataDuration(e.netCodec, static_cast<const uint8_t*>(e.data), e.dataLen);
            return 0;
        }
        case QTransCallZQSdkInvokeGetAudioDataFrameLen::kCode: {
            auto& e = as<QTransCallZQSdkInvokeGetAudioDataFrameLen>(event);
            e.frameLen = m_pAudioEngine
                             ? m_pAudioEngine->getAudioFrameLength(static_cast<uint32_t>(e.netCodec),
                                                                   static_cast<const uint8_t*>(e.data), e.dataLen)
                             : 0;
            return 0;
        }
        case QTransCallZQSdkInvokeGetAudioSupportCodec::kCode: {
            auto& e = as<QTransCallZQSdkInvokeGetAudioSupportCodec>(event);
            if (!m_pAudioEngine) return 0;
            uint32_t codecs[50] = {};
            const uint32_t n = m_pAudioEngine->getAllSupportedAudioCodec(codecs, 50);
            for (uint32_t i = 0; i < n && i < 50; ++i) e.codecs.push_back(codecs[i]);
            return 0;
        }
        case QTransCallZQSdkInvokeIsSupportCodec::kCode: {
            auto& e = as<QTransCallZQSdkInvokeIsSupportCodec>(event);
            e.supported =
                e.answerYes || (m_pAudioEngine && m_pAudioEngine->IsSupportCodec(static_cast<uint32_t>(e.netCodec)));
            return 0;
        }
        case QTransCallZQSdkInvokeGetLogFileInfo::kCode: {
            auto& e = as<QTransCallZQSdkInvokeGetLogFileInfo>(event);
            LiveEngineLogger* logger = LiveEngineLogger::instance();
            logger->getFileList(e.logFiles);
            e.logPath = logger->getLogPath();
            e.logFileName = logger->getLogFileName();
            return 0;
        }
        case QTransCallZQSdkInvokeCreateVideoDecoder::kCode: {
            auto& e = as<QTransCallZQSdkInvokeCreateVideoDecoder>(event);
            e.decoder = createVideoStreamProcessor(e.name, e.streamId);
            return 0;
        }
        case QTransCallZQSdkInvokeDeleteVideoDecoder::kCode: {
            auto& e = as<QTransCallZQSdkInvokeDeleteVideoDecoder>(event);
            releaseVideoStreamProcessor(e.decoder);
            e.decoder = nullptr;
            return 0;
        }
        case QTransCallZQSdkInvokeGetAudioStatvoStatInfo::kCode: {
            auto& e = as<QTransCallZQSdkInvokeGetAudioStatvoStatInfo>(event);
            if (!m_pAudioEngine) return 0;
            switch (e.kind) {
                case 1:
                    return m_pAudioEngine->getAudioCaptureAndEncodeStatvoStatInfo(e.text, e.textLen) ? 1 : 0;
                case 2:
                    return m_pAudioEngine->getAudioRenderStatvoStatInfo(e.text, e.textLen) ? 1 : 0;
                case 3:
                    return m_pAudioEngine->getAudioStreamDecodeStatvoStatInfo(e.streamKey, e.text, e.textLen) ? 1 : 0;
                default:
                    return 0;
            }
        }
        case QTransCallZQSdkInvokeGetVideoStatvoStatInfo::kCode: {
            auto& e = as<QTransCallZQSdkInvokeGetVideoStatvoStatInfo>(event);
            if (!m_pVideoEngine || !e.len) return 0;
            switch (e.kind) {
                case 1:
                    return static_cast<int32_t>(m_pVideoEngine->getAnchorStatvoStatInfo(e.buffer, *e.len, e.streamId));
                case 2:
                    return static_cast<int32_t>(m_pVideoEngine->getAudienceStatvoStatInfo(e.buffer, e.len, e.streamId));
                default:
                    return 0;
            }
        }
        default:
            return 0;
    }
}
