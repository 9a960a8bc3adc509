#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "media/engine/base/MediaMutex.h"
#include "media/engine/service/LiveServiceMsgHandler.h"
#include "signalling/service/core/ChannelImpl.h"

class ILiveServiceChannelSink;

// The media engine's own use of the signalling service channel: one broadcast
// group per channel the engine is in, whose pushes (the channel's stream list,
// RTMP task status) and the channel's link status reach the sink.
//
// The signalling library calls back with its own lock held, and the sink
// takes the engine lock, which the engine holds while it subscribes and
// stops (and so takes the library's lock after its own). To keep the two
// locks in one order, every callback that reaches the sink is queued here
// and delivered by the channel's own thread.
class LiveServiceChannel : public Service::IServiceLog,
                           public Service::IServiceStatusNotify,
                           public Service::IScribeBroadcastCallback,
                           public Service::IRPCCallback,
                           public Service::IBroadcastNotify {
public:
    static constexpr uint64_t kGroupType = 0x80000026u;

    static void create();
    static LiveServiceChannel* instance();
    static void destory();

    // The hash of a channel's group id: from 0xF1E2D3C4, hash = byte (as a
    // signed char) + 2 * hash per byte, modulo 2^32.
    static uint32_t hashString(const std::string& text);
    // The group of a channel: the hash of "<application id>-<channel id>".
    static Service::BroadcastGroup channelGroup(uint32_t appId, const std::string& channelId);

    void setSink(ILiveServiceChannelSink* sink);

    void startServiceChannel(uint32_t appId);
    // Tests that play the service link's statuses themselves keep the
    // channel closed, so the real core's statuses do not mix in.
    static void setEnabledForTesting(bool enabled);
    void stopServiceChannel();
    bool isStarted();
    void subscribeBroadcast(const std::string& channelId, const std::string& uid);
    void unSubscribeBroadcast(const std::string& channelId);
    void unSubscribeAllBroadcast();
    std::set<Service::BroadcastGroup> subscribedGroups();
    // Waits (bounded) until every callback queued so far has been delivered.
    bool waitDelivered(std::chrono::milliseconds timeout);

    void OnLog(const char* line) override;
    int OnStatus(int status) override;
    void OnSyncServiceTime(uint64_t serverTime) override;
    void OnSuccess(const Service::ScribeRequest& req, uint32_t reqId, const Service::ScribeResponse& res) override;
    void OnFail(const Service::ScribeRequest& req, uint32_t reqId, int code, Service::CString desc) override;
    void OnRequestSuccess(const Service::RPCRequestParam& req, Service::CString traceId,
                          const Service::RPCResponseParam& res) override;
    void OnRequestFail(const Service::RPCRequestParam& req, Service::CString traceId, int code,
                       Service::CString desc) override;
    void OnBroadcast(const Service::BroadcastMsg& msg) override;

    // The link status reported for a channel status: connected (3) and
    // bound (6) are 1; connect time-out (2), disconnected (4) and closed (5)
    // are 2; anything else (initial, connecting, reconnecting) is 0.
    static int mapLinkStatus(int channelStatus);

private:
    LiveServiceChannel();
    ~LiveServiceChannel() override;
    void post(std::function<void()> work);
    void deliveryLoop();
    void sendScribe(bool subscribe, std::vector<Service::BroadcastGroup> groups);
    void sendSvcLogRpc();

    LiveServiceMsgHandler m_msgHandler;
    Service::ICoreChannel* m_pChannel = nullptr;
    std::set<Service::BroadcastGroup> m_groups;

    static LiveServiceChannel* m_instance;
    static MediaMutex m_lock;

    // Guards m_pChannel against the library's threads and the stop.
    std::mutex m_channelMu;
    // The delivery queue; a stop drops what is still queued.
    std::mutex m_queueMu;
    std::condition_variable m_queueCv;
    std::deque<std::function<void()>> m_queue;
    uint64_t m_posted = 0;
    uint64_t m_delivered = 0;
    bool m_exit = false;
    // Held while a callback reaches the sink, so that a sink is never called
    // after setSink has replaced it.
    std::mutex m_deliverMu;
    ILiveServiceChannelSink* m_sink = nullptr;
    std::thread m_thread;
};
