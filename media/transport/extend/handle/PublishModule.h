#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "media/transport/common/protocol/AnchorMsgs.h"
#include "media/transport/common/protocol/ApProtocolMsgs.h"
#include "media/transport/common/protocol/AudioStreamMsgs.h"
#include "media/transport/common/protocol/AvpControlMsgs.h"
#include "media/transport/common/protocol/VideoStreamMsgs.h"

// The uplink side (audio and video publishing) as the protocol handlers
// call it. Messages are lent for the call.
class PublishModule {
public:
    virtual ~PublishModule() = default;

    virtual void onCanForwardSpeak(protocol::media::PCanForwdSpeak&) = 0;
    virtual void onCanSpeak(bool canSpeak) = 0;
    virtual void onSpeakerStreamCfgsRes(protocol::media::PSpeakerStreamConfigRes&) = 0;
    virtual void onLiveVoiceAck(protocol::media::PLiveAudioSAck&) = 0;
    virtual void onLiveVoiceSimpAck(protocol::media::PLiveAudioSimpSAck&) = 0;
    virtual void onLiveStreamDataAck(protocol::media::PLiveVideoStreamDataAck&) = 0;
    virtual void onLiveVideoSimpStreamDataUpAck(protocol::media::PLiveVideoSimpStreamDataUpAck&) = 0;
    virtual void onLiveVideoSimpRSFecDataAck(protocol::media::PLiveVideoSimpRSFECDataAck&, uint32_t tick) = 0;
    virtual void onLiveStartPublishRes(protocol::media::PLiveStartPublishRes&) = 0;
    virtual void onLiveNotifyPublishStatusRes(protocol::media::PLiveNotifyPublishStatusRes&) = 0;
    virtual void onLiveNotifyFullPathBandWidth(protocol::media::PLiveNotifyFullPathBandWidth&) = 0;
    virtual void onLoginProxySuccess() = 0;
    virtual void checkInvalidUplinkRtt(uint32_t rtt, uint32_t tick) = 0;

    // May erase entries of proxyInfos that no request of this member asked for.
    virtual void checkAvpProxyLists(protocol::media::PLiveGetAccessProxyRes&, const std::set<std::string>& streams) = 0;
    virtual void onLiveAnchorStartPublishRes(protocol::media::PLiveAnchorStartLiveRes&) = 0;
    virtual void onLiveAnchorStopPublishRes(protocol::media::PLiveAnchorStopLiveRes&) = 0;
};
