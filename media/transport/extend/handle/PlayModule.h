#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "media/transport/common/protocol/AnchorMsgs.h"
#include "media/transport/common/protocol/ApProtocolMsgs.h"
#include "media/transport/common/protocol/AudioStreamMsgs.h"
#include "media/transport/common/protocol/AvpControlMsgs.h"
#include "media/transport/common/protocol/LinkStatMsgs.h"
#include "media/transport/common/protocol/StreamLineMsgs.h"
#include "media/transport/common/protocol/StreamStatusMsgs.h"
#include "media/transport/common/protocol/VideoStreamMsgs.h"

class ILinkBase;

// The downlink side (audio and video play, subscriptions) as the protocol
// handlers call it. Messages are lent for the call; the module copies what
// it keeps. The one exception is onRecvPacket3, which takes the record and
// gives it back to its pool when done.
class PlayModule {
public:
    virtual ~PlayModule() = default;

    virtual void onLiveAudioStreamDataDown(protocol::media::PLiveAudioStreamDataDown&, uint32_t tick) = 0;
    virtual void onLiveAudioSimpStreamDataDown(protocol::media::PLiveAudioSimpStreamDataDown&, uint32_t tick) = 0;
    virtual void onLiveAudioFastAccess(protocol::media::PLiveAudioFastAccess&, uint32_t tick) = 0;
    virtual void onLiveAudioSimpFastAccess(protocol::media::PLiveAudioSimpFastAccess&, uint32_t tick) = 0;
    virtual void onLiveAudioPacketSet(protocol::media::PLiveAudioPacketSet&, uint32_t tick) = 0;
    virtual void onLiveAudioSimpPacketSet(protocol::media::PLiveAudioSimpPacketSet&, uint32_t tick) = 0;
    virtual void onLiveAudioFastAccessSet(protocol::media::PLiveAudioFastAccessSet&, uint32_t tick) = 0;
    virtual void onLiveAudioSimpFastAccessSet(protocol::media::PLiveAudioSimpFastAccessSet&, uint32_t tick) = 0;
    virtual void onLiveAudioRSFecData(protocol::media::PLiveAudioRSFecData&, uint32_t tick) = 0;
    virtual void onLiveAudioSimpRSFecData(protocol::media::PLiveAudioSimpRSFecData&, uint32_t tick) = 0;
    virtual void onLiveBroadcastVoice(protocol::media::PLiveBroadcastAudio&, uint32_t tick) = 0;

    virtual void onLiveSubscribeRes(protocol::media::PLiveSubscribeRes&, uint32_t tick) = 0;
    virtual void onLiveNotifyStreamStatus(protocol::media::PLiveNotifyStreamStatus&) = 0;
    virtual void onLiveStopStream(protocol::media::PLiveStopStream&) = 0;
    virtual void onLiveStreamLineInfoNotify(protocol::media::PLiveStreamLineInfoNotify&) = 0;
    virtual void onLiveVideoSyncSpeakerTime(protocol::media::PLiveVideoSyncSpeakerTime&, bool fromProxy) = 0;
    virtual void onLiveP2pVideoPing(protocol::media::PLiveP2PVideoPing&) = 0;
    virtual void onLiveNotifyAVPDlBweStatusRes(protocol::media::PLiveNotifyAVPDlBweStatusRes&) = 0;
    virtual void onLiveLoginAndSubscribeRes(protocol::media::PLiveLoginAndSubscribeTogetherRes&, bool udp,
                                            uint32_t tick) = 0;
    virtual void onLoginProxySuccess() = 0;

    virtual void onRecvPacket3(protocol::media::PStreamData3* record, ILinkBase* link) = 0;
    virtual void onLiveVideoFastAccess(protocol::media::PLiveVideoFastAccess*, ILinkBase*) = 0;
    virtual void onLiveVideoSimpFastAccess(protocol::media::PLiveVideoSimpFastAccess*, ILinkBase*) = 0;
    virtual void onLiveVideoSimpStreamDataDown(protocol::media::PLiveVideoSimpStreamDataDown*, ILinkBase*) = 0;
    virtual void onLiveResendStreamDataFailAck(protocol::media::PLiveResendStreamDataFailAck&) = 0;
    virtual void onLiveSimpResendStreamDataFailAck(protocol::media::PLiveSimpResendStreamDataFailAck&) = 0;
    virtual void onLiveVideoBroadcast2(protocol::media::PLiveVideoBroadcast2&) = 0;

    virtual void checkInvalidDownlinkRtt(uint32_t rtt, uint32_t tick) = 0;
    virtual void setAudioExtraInfoWithStamp(uint32_t stamp, uint32_t uid, const std::string& info) = 0;

    virtual void getSubscribeStreams(std::set<std::string>& streams) = 0;
    virtual void onLiveLineInfoAvpResNotify(const std::map<std::string, StreamLineInfos>& lineInfos) = 0;
    virtual void onQueryChannelStreamsRes(protocol::media::PLiveQueryChannelStreamsRes&) = 0;
};
