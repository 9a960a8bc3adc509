#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "media/transport/bridge/TransRequests.h"
#include "media/transport/common/protocol/AvpControlMsgs.h"
#include "media/transport/common/protocol/StreamLineMsgs.h"
#include "media/transport/common/protocol/StreamStatusMsgs.h"
#include "media/transport/subscribe/ISubscribeModuleParent.h"
#include "media/transport/subscribe/SubscribeTables.h"

// Single audio and video streams: like the groups, plus the line sequence
// of the video streams (a change resubscribes everything), pairing of
// audio and video by pair id, and the fast-access settings.
class StreamSubscriber {
public:
    explicit StreamSubscriber(ISubscribeModuleParent* parent) : m_parent(parent) {}
    virtual ~StreamSubscriber() = default;

    void setSubscribeInfo(bool anchor, QLiveStreamMap& anchorStreams, QLiveStreamMap& audienceStreams);
    void setSubscribe(QLiveStreamMap& streams, bool anchorTable, bool active);
    void subscribeStreamByStreamKey(const std::string& key);
    void onLiveSubscribeRes(protocol::media::PLiveSubscribeRes& res, uint32_t recvStamp);
    void onLiveLoginAndSubscribeRes(protocol::media::PLiveLoginAndSubscribeTogetherRes& res, bool fromUdp,
                                    uint32_t recvStamp);
    void onLiveNotifyStreamStatus(protocol::media::PLiveNotifyStreamStatus& msg);
    void onLiveStopStream(protocol::media::PLiveStopStream& msg);
    void onLoginProxySuccess() { resubscribeAfterLoginSucc(); }
    void resubscribeAfterLoginSucc();
    void removeSubscribe(bool send);
    void resetMediaSubscriber();
    bool isVideoSubscribed() const { return m_videoSubscribed; }
    uint32_t getFastAccessInterval(uint32_t uid);
    StreamSubscribeInfo& table();
    StreamSubscribeInfo& table(bool anchor) { return anchor ? m_anchor : m_audience; }

private:
    void recvSubscribeRes(bool subscribe, const std::map<std::string, protocol::media::PLiveStreamResInfo>& results);
    void trySubscribeInLive(KeyCfgMap& streams, bool reset);
    void tryRemoveSubscribeInLive(const KeyCfgMap& streams);
    void onRemoveStreams(const KeyCfgMap& streams, uint32_t source, StreamSubscribeInfo& t);

    ISubscribeModuleParent* m_parent;
    StreamSubscribeInfo m_anchor;
    StreamSubscribeInfo m_audience;
    bool m_lineSeqChanged = false;
    bool m_videoSubscribed = false;
    uint32_t m_lastLineSeq = 0xFFFFFFFEu;
    std::set<std::string> m_notifiedNames;
};
