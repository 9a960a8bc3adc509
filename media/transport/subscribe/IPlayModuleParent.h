#pragma once
// What the subscriber calls on the play module that owns it. It lives with
// the subscriber, so that the play module (downlink/) depends on the
// subscriber and the subscriber on nothing of the play module.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "media/transport/config/ConfigHelper.h"

class ISubscribeModule;
class IVideoStreamHandler;
class MediaSyncerModule;
struct VideoRenderNotify;
struct SyncRenderInfo;
struct VideoStreamStatInfo;
class AudioVideoConnector;
class AudioStreamHandler;
class ILinkBase;
class IAudioStreamHandler;

namespace protocol::media {
struct PStreamData3;
struct PLiveNotifyAVPDlBweStatusRes;
struct PLiveVideoFastAccess;
struct PLiveVideoSyncSpeakerTime;
struct PLiveP2PVideoPing;
struct PLiveVideoSimpStreamDataDown;
struct PLiveVideoSimpFastAccess;
struct PLiveResendStreamDataFailAck;
struct PLiveSimpResendStreamDataFailAck;
struct PLiveVideoBroadcast2;
}  // namespace protocol::media

// What the subscription and the connector ask of the audio half of the
// downlink.
class IAudioDownlink {
public:
    virtual ~IAudioDownlink() = default;
    virtual void updateAudioReceiverStreamIndex() = 0;
    virtual void deleteAudioReceiverByStreamid(uint64_t streamId) = 0;
    virtual void addAudioReceiverByStreamId(uint64_t streamId, uint32_t appId) = 0;
    // The speakers whose audio plays, for the media syncer.
    virtual void getAudioSpeakerList(std::set<uint32_t>& /*out*/) {}
    // A counted reference the caller releases, or null.
    virtual IAudioStreamHandler* getAudioStreamHandler(uint32_t uid) = 0;
    // The same for the speaker whose audio is synchronised with the video
    // stream; null when none is.
    virtual IAudioStreamHandler* getSyncAudioStreamHandler(uint64_t /*videoStreamId*/) { return nullptr; }
};

// What the root, the subscription, the connector and the audio half ask of
// the video half of the downlink. The root uses the video downlink when one
// is installed (PlayModuleImp::setVideoDownlinkFactory); otherwise this
// stand-in keeps no streams, answers with nothing and gives received
// records back to their pool.
class IVideoDownlink {
public:
    // A stream's view for the syncer, given back when the last holder drops it.
    using SyncVideoRef = std::shared_ptr<IVideoStreamHandler>;

    virtual ~IVideoDownlink() = default;
    // The root restarts the video half when the inner transport mode
    // changes: every stream stops, then the start is counted anew (reason 3).
    virtual void startVideoPlayModule(bool /*fetch*/, bool /*join*/, uint32_t /*startReason*/) {}
    virtual void stopVideoPlayModule() {}
    // A speaker's own round trip to his proxy, for his streams' buffers.
    virtual void setSpeakerRtt(uint32_t /*uid*/, uint32_t /*rtt*/) {}
    virtual void setPacketLossStatus(bool /*lost*/, uint32_t /*value*/) {}
    // The subscribed streams as the syncer reads them, each handed to
    // `take` in stream-id order.
    using SyncVideoTake = std::function<void(uint64_t streamId, SyncVideoRef&& ref)>;
    virtual void getSyncVideoStreams(const SyncVideoTake& /*take*/) {}
    virtual SyncVideoRef getSyncVideoStream(uint64_t) { return nullptr; }
    virtual void onTimeout(uint32_t, uint32_t) {}
    virtual void onTaskRun(uint32_t) {}
    virtual void onTransRun(uint32_t) {}
    virtual void onTransStop() {}
    // Ends every stream's decode thread (joined on return). The downlink
    // root does it first when it goes: those threads ask it for the stream
    // count while they run.
    virtual void stopDecodeThreads() {}
    // Loss samples of the link-statistics exchange with the proxy.
    virtual void onUplinkLossInfo(uint32_t, uint32_t, uint32_t) {}
    virtual void onDownlinkLossInfo(uint32_t, uint32_t, uint32_t) {}
    virtual void onRecvSpeakerUplinkStatics(uint64_t, uint32_t, uint32_t, uint32_t) {}
    virtual bool isStreamIdSubscribed(uint64_t) { return false; }
    virtual bool checkSubscribedStreamsLossResult(uint32_t& result) {
        result = 0;
        return false;
    }
    // Takes the record and gives it back to its pool when done.
    virtual void onRecvPacket3(protocol::media::PStreamData3* record, ILinkBase* link);
    virtual void onLiveNotifyAVPDlBweStatusRes(protocol::media::PLiveNotifyAVPDlBweStatusRes&) {}
    // A pushed fast-access message, lent for the call.
    virtual void onLiveVideoFastAccess(protocol::media::PLiveVideoFastAccess*, ILinkBase*) {}
    // The compact forms (streams named by index), lent for the call.
    virtual void onLiveVideoSimpStreamDataDown(protocol::media::PLiveVideoSimpStreamDataDown*, ILinkBase*) {}
    virtual void onLiveVideoSimpFastAccess(protocol::media::PLiveVideoSimpFastAccess*, ILinkBase*) {}
    // The proxy could not resend the listed packets.
    virtual void onLiveResendStreamDataFailAck(protocol::media::PLiveResendStreamDataFailAck&) {}
    virtual void onLiveSimpResendStreamDataFailAck(protocol::media::PLiveSimpResendStreamDataFailAck&) {}
    // A viewer-loss broadcast for one stream.
    virtual void onLiveVideoBroadcast2(protocol::media::PLiveVideoBroadcast2&) {}
    virtual void deleteStreamIdsInLive(const std::set<uint64_t>&) {}
    virtual void onStreamIdToStatusInLive(const std::map<uint64_t, std::map<uint16_t, uint32_t>>&,
                                          const std::set<uint64_t>&, const std::set<uint64_t>&) {}
    virtual void setStreamFastAccessInfoInLive(const std::set<uint64_t>&,
                                               std::map<uint64_t, std::map<uint16_t, uint32_t>>&) {}
    virtual void subscribeStreamByApp(uint64_t, bool, bool) {}
    virtual void updateStreamKey(uint64_t, const std::string&) {}
    // The play state of a subscribed video stream, for lip sync; false when
    // the stream has no handler.
    virtual bool getStreamSyncInfo(uint64_t, uint32_t& minBuffer, bool& partnerFastPlayHQ) {
        minBuffer = 0;
        partnerFastPlayHQ = false;
        return false;
    }
    // The buffered play time of the uid's video, for the fast-access
    // interval of his audio; false when he has none.
    virtual bool getBufferPlayTimeByUid(uint32_t, uint32_t now, uint32_t& ms) {
        (void)now;
        ms = 0;
        return false;
    }
    virtual uint32_t getVideoPacketNum() { return 0; }
    virtual void updatePartnerJitterBufferInfo(uint32_t, uint64_t, uint32_t) {}
    virtual void setAVSync(uint32_t, uint64_t, bool) {}
    // The stream's partner audio receiver went: its video stops waiting for it.
    virtual void onDeleteAudioReceiver(uint64_t) {}
    virtual void accelerateUpdataExtJitter(uint32_t, uint32_t, uint64_t) {}
    virtual bool hasSubscribed() { return false; }
    // Lifecycle, round trips and configuration from the root.
    virtual void onJoinMedia() {}
    virtual void onLeaveMedia() {}
    virtual void onMediaDelete() {}
    virtual void onVideoConfigChange(const ConfigChangeMap&) {}
    virtual void enableMediaFastHighQualityMode(bool) {}
    // A downlink round-trip sample for every stream; true when taken.
    virtual bool checkInvalidDownlinkRtt(uint32_t, uint32_t) { return false; }
    virtual void setViewerRtt(uint32_t) {}
    // Speaker notices and what the engine rendered.
    virtual void onLiveVideoSyncSpeakerTime(protocol::media::PLiveVideoSyncSpeakerTime&) {}
    virtual void onLiveP2pVideoPing(protocol::media::PLiveP2PVideoPing&) {}
    virtual void notifrIvoduRenderEvent(std::vector<VideoRenderNotify>&) {}
    virtual void getSyncRenderInfos(std::map<uint64_t, SyncRenderInfo>&) {}
    // Application and decoder switches, and the stream set as the engine asks.
    virtual void onAppBackground(bool) {}
    virtual void onSwitchAppLowLate(bool) {}
    virtual void onFastPlayModeChannge() {}
    virtual void switchDecoderType() {}
    virtual void onCheckThreadJoinChanged(bool) {}
    virtual void prepareReopen() {}
    virtual void onCallBackPlayStart() {}
    virtual void resetVideoFastAccessHandler() {}
    virtual void handlePublisherMetaDataInLive(uint64_t, uint32_t, const std::map<uint16_t, uint32_t>&) {}
    virtual uint32_t getVideoStreamSize() { return 0; }
    virtual bool hasSubscribeStreams() { return false; }
    virtual bool hasSubscribeByApp() { return false; }
    virtual bool isStillInFastAccessStatus() { return false; }
    // What the video statistics read: the played streams, the publishers'
    // announced values and the most resends of one second since the last read.
    virtual void getVideoStreams(std::vector<VideoStreamStatInfo>&) {}
    // One played stream (the first in stream-id order), or the given one;
    // false when there is none.
    virtual bool getOneVideoStream(VideoStreamStatInfo&) { return false; }
    virtual bool getVideoStream(uint64_t, VideoStreamStatInfo&) { return false; }
    virtual uint32_t assambleStreamErrorType(uint64_t, std::map<uint32_t, uint32_t>&, std::map<uint32_t, uint32_t>&) {
        return 0;
    }
    virtual uint32_t getPublisherResolution(uint32_t) { return (320u << 16) | 240u; }
    virtual uint32_t getPublisherCurBitRate(uint32_t) { return 0; }
    virtual uint32_t getPublisherClientType(uint32_t) { return 0; }
    virtual uint32_t regetOneSecondMaxResendTimes() { return 0; }
};

// The downlink root as its children see it: siblings are reached only
// through it.
class IPlayModuleParent {
public:
    virtual ~IPlayModuleParent() = default;
    virtual void setIsSaveCallBack(bool value) = 0;
    virtual void checkChattingStateOnDownload(bool a, bool b) = 0;
    virtual void onDeleteAudioReceiver(uint64_t streamId) = 0;
    // The video half's streams came or went, and each video packet taken
    // in: the syncer follows both.
    virtual void onVideoStreamChange(const std::set<uint64_t>& /*streamIds*/, bool /*added*/) {}
    virtual void onRecvVideoPacket(uint64_t /*streamId*/, uint32_t /*now*/, uint32_t /*seq*/, bool /*resent*/) {}
    virtual void checkInvalidDownlinkRtt(uint32_t rttMs, uint32_t nowMs) = 0;
    virtual void onDuplicatedUid(uint32_t reason) = 0;
    // Bytes of a video data acknowledgement just sent: they count in the
    // uplink's bandwidth estimate.
    virtual void onSendVideoStreamDownAck(uint32_t /*bytes*/, uint32_t /*now*/) {}
    // Whether the uplink's estimated bandwidth suffices for what is published.
    virtual bool isBandWidthEnough() { return true; }
    // The uid whose video sets the render reference; 0 when none.
    virtual uint32_t getBaseLineUid() { return 0; }
    virtual ISubscribeModule* subscribe() = 0;
    virtual IAudioDownlink* audioPlay() = 0;
    virtual IVideoDownlink* videoPlay() = 0;
    virtual MediaSyncerModule* mediaSyncer() { return nullptr; }
    virtual AudioVideoConnector* audioVideoConnector() = 0;
};
