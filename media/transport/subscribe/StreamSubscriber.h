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
    StreamSubscribeInfo& getStreamSubscribeInfo() { return table(); }
    StreamSubscribeInfo& getStreamSubscribeInfo(bool anchor) { return table(anchor); }
    // Steps of a request, also usable on their own: the request's streams
    // by key (and whether any is video); a line sequence that differs from
    // the current one becomes current; which keys are new, kept, dropped;
    // the kept and new records, paired by pair id, into the named table.
    void checkStreamNameChange(const QLiveStreamMap& streams, KeyCfgMap& fresh);
    bool checkStreamLineSeqChange(uint32_t seq);
    void compareStreamKeys(const KeyCfgMap& fresh, KeyCfgMap& old, KeyCfgMap& added, KeyCfgMap& remain,
                           KeyCfgMap& deleted);
    void updateSubscribeInfo(const KeyCfgMap& remain, KeyCfgMap& added, bool anchorTable);
    // The audio receivers of streams that came or went in a status push;
    // the video streams a push named first, subscribed with their keys.
    void deleteAudioReceiverByStreamIdInLive(const std::set<uint64_t>& ids);
    void addAudioReceiverByStreamIdInLive(const std::set<uint64_t>& ids);
    void subscribeAllVideoByAppInLive(const std::map<uint64_t, std::string>& ids);

private:
    void recvSubscribeRes(bool subscribe, const std::map<std::string, protocol::media::PLiveStreamResInfo>& results,
                          uint32_t recvStamp);
    void trySubscribeInLive(KeyCfgMap& streams, bool reset);
    void tryRemoveSubscribeInLive(const KeyCfgMap& streams);
    void onRemoveStreams(const KeyCfgMap& streams, uint32_t source, StreamSubscribeInfo& t);
    void getStreamKeyToInfos(StreamSubscribeInfo& t, const KeyCfgMap& remain, KeyCfgMap& added,
                             std::map<std::string, LiveStreamInfo>& records);

    ISubscribeModuleParent* m_parent;
    StreamSubscribeInfo m_anchor;
    StreamSubscribeInfo m_audience;
    bool m_lineSeqChanged = false;
    bool m_videoSubscribed = false;
    uint32_t m_lastLineSeq = 0xFFFFFFFEu;
    std::set<std::string> m_notifiedNames;
};
