#pragma once
// The base of every service task: request id, options, result codes and a
// counted reference shared by the stages that carry it across threads.
#include "signalling/service/core/ServiceTypes.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace Service {

class ServiceChannel;

extern const char* OPT_NEEDBIND;
extern const char* OPT_NEVERBIND;
extern const char* OPT_TIMOUTTS;
extern const char* OPT_RETRYSTRATEGY;
extern const char* OPT_ONEWAY;

enum TaskKind : uint32_t {
    TASK_DEFAULT_ARGS = 1,
    TASK_OPEN = 2,
    TASK_CLOSE = 3,
    TASK_NETWORK_CHANGE = 4,
    TASK_COMPRESS_CHECK = 5,
    TASK_NOTIFY_STATUS = 6,
    TASK_RPC = 10,
    TASK_LOGIN = 11,
    TASK_LOGOUT = 12,
    TASK_BROAD_SUB = 13,
    TASK_BROAD_SUB_V2 = 14,
};

// SDK result codes of a task.
enum SdkResult : int32_t {
    SDK_NOT_HANDLED = -255,
    SDK_ANSWERED = 1,
    SDK_NOT_CONNECTED = -1,
    SDK_NEED_BIND = -2,
    SDK_TIMEOUT_SENT = -3,
    SDK_TIMEOUT_UNSENT = -4,
};

class TaskOption : public BaseNetMod::Marshallable {
public:
    class OptionObject : public BaseNetMod::Marshallable {
    public:
        std::vector<uint32_t> list;
        void marshal(BaseNetMod::Pack& p) const override { p << list; }
        void unmarshal(const BaseNetMod::Unpack& u) override { u >> list; }
    };
    std::map<std::string, bool> boolOpts;
    std::map<std::string, uint64_t> intOpts;
    std::map<std::string, std::string> strOpts;
    std::map<std::string, OptionObject> listOpts;

    void withCallOption(const CallOptions& o);
    void withCallRetryOption(const CallRetryOptions& o);
    void marshal(BaseNetMod::Pack& p) const override;
    void unmarshal(const BaseNetMod::Unpack& u) override;
};

class AbstractTask : public BaseNetMod::Marshallable {
public:
    AbstractTask() = default;
    ~AbstractTask() override = default;
    AbstractTask(const AbstractTask&) = delete;
    AbstractTask& operator=(const AbstractTask&) = delete;

    // Serialized result; the base writes nothing.
    void marshal(BaseNetMod::Pack&) const override {}
    // Serialized request: the request id, then the options.
    void unmarshal(const BaseNetMod::Unpack& u) override;

    virtual bool isNeedBind();
    virtual std::vector<uint32_t>& getRetryStrategy();
    virtual uint32_t uri() const = 0;
    virtual std::string RequestData(const StrMap& routes, const StrMap& headers, uint64_t uid, uint32_t sendNo,
                                    std::ostream& trace) = 0;
    // The response message and its decoded context; answers the result code.
    virtual uint32_t ResponseData(const BaseNetMod::Marshallable& response, const Context& ctx) = 0;
    virtual void HandleSuccess() = 0;
    virtual void HandleFail() = 0;
    // The server result code the response carried (-1 as u32 while none).
    virtual uint32_t srvResCode() const { return 0xFFFFFFFFu; }
    virtual std::string traceId() const { return std::string(); }
    // URI of the answer this task waits for; 0 for local tasks.
    virtual uint32_t responseUri() const { return 0; }

    uint32_t getTimeoutTs();
    bool timedOut() const { return sdkResCode == SDK_TIMEOUT_SENT || sdkResCode == SDK_TIMEOUT_UNSENT; }

    void addRef() { m_ref.fetch_add(1); }
    // Drops one reference and answers what is left; the caller deletes at 0.
    int decRef() { return m_ref.fetch_sub(1) - 1; }
    int refCount() const { return m_ref.load(); }
    // Drops one reference and deletes the task when it was the last.
    static void release(AbstractTask* t) {
        if (t && t->decRef() <= 0) delete t;
    }

    ServiceChannel* channel = nullptr;
    int32_t sdkResCode = SDK_NOT_HANDLED;
    bool fromApp = true;
    uint32_t cacheCount = 0;
    uint32_t reqId = 0;
    // When the task manager first took the task (0: not yet). A task handed
    // back to the channel after a reconnection keeps it, so that it still
    // fails at its own time-out: one whose answer breaks the link every time
    // would otherwise be sent again for ever.
    uint64_t firstQueuedTs = 0;
    bool everSent = false;  // on this link or an earlier one
    TaskOption options;

private:
    std::atomic<int> m_ref{0};
};

}  // namespace Service
