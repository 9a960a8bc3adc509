#pragma once
// Carries finished reports from the facade to the sender, one at a time:
// turns an event into its query text, stores it in the persistent queue,
// feeds the sender with the head record, the address to use and the text,
// and applies the retry and drop rules to each outcome:
//
//   - retry counts 0..3 are sent back to back, 4..9 wait for a later trigger,
//     the tenth failure drops the record;
//   - counts 3, 5, 6, 8 and 9 go to a fallback address (the Host header
//     keeps the server's name);
//   - a network change to reachable restarts sending with the sender's
//     back-off cleared.
//
// StatvoUploaderInQueue is the facade's handle on it.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "analytics/base/StatvoAppInfo.h"
#include "analytics/base/StatvoBaseEvent.h"
#include "analytics/delivery/PersistencePipeHelper.h"
#include "analytics/delivery/SessionManager.h"
#include "platform/foundation/NotificationCenter.h"

namespace platform {
class DispatchQueue;
}

namespace statvo {

class Transport : public std::enable_shared_from_this<Transport> {
public:
    static constexpr std::int32_t kMaxRetry = 10;

    static std::shared_ptr<Transport> sharedObject();
    // Drops the process's transport (its queue and sender stop), as the end
    // of the process would; the next sharedObject() makes a new one over the
    // queue stored on disk.
    static void resetSharedObject();
    // A transport over a given queue (tools and tests).
    static std::shared_ptr<Transport> create(std::shared_ptr<PersistencePipeHelper> pipe);
    ~Transport();

    std::shared_ptr<platform::DispatchQueue> getQueue() const { return TransportQueue; }
    void setServerInfo(std::shared_ptr<StatvoServerInfo> info);
    void addEvent(StatvoBaseEvent& event, const StatvoAppInfo& appInfo, bool isFirst);
    void addOneString(const std::string& text, bool isFirst);
    void dispatch_available(bool start, bool fresh);
    void setSendMode(bool usePost);
    void sendNextEvent();
    void statrNetWork();
    void sendDataOK(const SessionManager::Record& record);
    void sendDatafinally(const SessionManager::Record& record);
    std::string getUrl(const std::shared_ptr<StatvoServerInfo>& info, std::int32_t retryCount);
    void handleReachabilityChangedNotification();

    // Waits until the work handed to the transport queue so far has run
    // (bounded); false when the bound passed first.
    bool flush(std::chrono::milliseconds bound);

    std::shared_ptr<PersistencePipeHelper> pipe() const { return pipe_; }
    std::shared_ptr<SessionManager> manager() const { return manager_; }

    // Which fallback entry an attempt takes (tests make it predictable).
    void setRandomSource(std::function<std::uint32_t()> source);

private:
    explicit Transport(std::shared_ptr<PersistencePipeHelper> pipe);
    void init();
    void onOutcome(const SessionManager::Record& record, std::function<void(Transport&)> step);

    std::shared_ptr<platform::DispatchQueue> TransportQueue;
    std::shared_ptr<PersistencePipeHelper> pipe_;
    std::shared_ptr<SessionManager> manager_;
    std::mutex QueueLock;
    std::shared_ptr<StatvoServerInfo> serverInfo_;
    std::function<std::uint32_t()> random_;
    platform::ScopedObserver reachabilityObserver_;
};

class StatvoUploaderInQueue {
public:
    StatvoUploaderInQueue(std::shared_ptr<StatvoAppInfo> appInfo, std::shared_ptr<StatvoServerInfo> sevInfo);
    static std::shared_ptr<StatvoUploaderInQueue> initByappInfo(std::shared_ptr<StatvoAppInfo> appInfo,
                                                                std::shared_ptr<StatvoServerInfo> sevInfo);

    void addEventIntoQueue(StatvoBaseEvent& event);
    void addEventIntoQueueAtFirstPosition(StatvoBaseEvent& event);
    void addEventIntoQueue(StatvoBaseEvent& event, bool isFirst);
    void setSendMode(bool usePost);
    std::shared_ptr<Transport> getTransport() const { return transport; }

private:
    std::shared_ptr<StatvoAppInfo> AppInfo;
    std::shared_ptr<StatvoServerInfo> SevInfo;
    std::shared_ptr<Transport> transport;
};

}  // namespace statvo
