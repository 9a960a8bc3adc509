// The media engine's side of the service channel: its link status and the
// pushes of the channels the engine is in.
#include <cstdlib>

#include "media/engine/base/PlatLog.h"
#include "media/engine/engine/LiveEngine.h"
#include "media/engine/records/YPublishConfig.h"
#include "media/engine/service/LiveServiceChannel.h"
#include "media/engine/service/LiveServiceMsgs.h"
#include "media/transport/engine/ITransEngine.h"

namespace {

constexpr const char* kTag = "ycall";

// A stream attribute of a push, read as a decimal number; a missing one
// reads as 0.
uint32_t attributeNumber(const std::map<uint32_t, std::string>& attributes, uint32_t key) {
    const auto it = attributes.find(key);
    return it == attributes.end() ? 0 : static_cast<uint32_t>(std::strtoul(it->second.c_str(), nullptr, 10));
}

constexpr uint32_t kPushAttrFrameRate = 4;
constexpr uint32_t kPushAttrHeight = 6;
constexpr uint32_t kPushAttrWidth = 7;
constexpr uint32_t kPushAttrCodec = 8;
constexpr uint32_t kPushAttrStringUid = 12;

}  // namespace

void LiveEngine::subscribeBroadcast(const std::string& channelId, const std::string& uid, bool subscribe) {
    LiveServiceChannel* channel = LiveServiceChannel::instance();
    if (!channel) return;
    if (subscribe) {
        channel->subscribeBroadcast(channelId, uid);
    } else {
        channel->unSubscribeBroadcast(channelId);
    }
}

void LiveEngine::onServiceLinkStatus(int status) {
    ZQNotificationStatus record(kZQNotifyServiceLinkStatus);
    record.status = static_cast<uint32_t>(status);
    raise(record);
}

void LiveEngine::onPS3ChannelPushMsg(PS3ChannelPushMsg& msg) {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag,
            "recv PS3ChannelPushMsg chanid = %s appid = %lld, timestamp = %lld, userStreams.size = %d, "
            "speakers.size = %d",
            msg.chanid.c_str(), static_cast<long long>(msg.appid), static_cast<long long>(msg.timestamp),
            static_cast<int>(msg.userStreams.size()), static_cast<int>(msg.speakers.size()));
    ZQNotificationStreamsNotify record(kZQNotifyStreamsNotify);
    record.appId = static_cast<uint32_t>(msg.appid);
    record.channelId = msg.chanid;
    ITransEngine* trans = ITransEngine::instance();
    const uint64_t localUid = trans ? trans->getUid() : 0;
    const std::string localStrUid = trans ? trans->getStringUid() : std::string();

    for (const auto& [name, stream] : msg.userStreams) {
        const auto strUid = stream.extend.find(kPushAttrStringUid);
        if (stream.uid == localUid) {
            // The local user's own streams are never listed; one of the local
            // number under another text uid is a second user with our uid.
            if (strUid != stream.extend.end() && strUid->second != localStrUid) {
                onDuplicatedUid(static_cast<uint32_t>(stream.uid), strUid->second);
            }
            continue;
        }
        std::map<uint32_t, uint32_t> attrs{
            {kStreamAttrUid, static_cast<uint32_t>(stream.uid)},
            {kStreamAttrMediaKind, stream.streamType},
            {kStreamAttrBitrate, stream.codeRate},
            {kStreamAttrCodec, attributeNumber(stream.extend, kPushAttrCodec)},
        };
        if (stream.streamType == kStreamMediaVideo) {
            attrs[kStreamAttrFrameRate] = attributeNumber(stream.extend, kPushAttrFrameRate);
            attrs[kStreamAttrWidth] = attributeNumber(stream.extend, kPushAttrWidth);
            attrs[kStreamAttrHeight] = attributeNumber(stream.extend, kPushAttrHeight);
        }
        if (strUid != stream.extend.end()) {
            record.uids[name] = strUid->second;
            PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "notify-strUid: %s, %s", name.c_str(), strUid->second.c_str());
        } else {
            PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "notify-strUid: %s, null", name.c_str());
        }
        record.streams[name] = std::move(attrs);
    }
    updateQuerySubscribeStreamNotify(record);
    updateUidMapToTrans(record);
    raise(record);
}

void LiveEngine::onPRTMPStreamNotify2Service(PRTMPStreamNotify2Service& msg) {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag,
            "resolveServiceData action= %d url = %s taskName = %s channelId = %s, uid = %lld",
            static_cast<int>(msg.action), msg.url.c_str(), msg.taskName.c_str(), msg.channelId.c_str(),
            static_cast<long long>(msg.uid));
    ZQNotificationRTMPStreamsStatus record;
    record.status = msg.action;
    record.url = msg.url;
    record.taskName = msg.taskName;
    record.channelId = msg.channelId;
    record.uid = msg.uid;
    raise(record);
}
