#pragma once
// The HTTP sender: delivers one report at a time over a TCP connection of
// its own to the report URL's host and port (port 80 when the URL names
// none), as a hand-made HTTP/1.1 GET carrying the query text or as the
// encrypted POST form, and judges the attempt by the response's status line
// (status 200). It refuses to start while the application is not active,
// while there is no network, and for a growing back-off after four failures
// in a row (10, 30, 70, 150, then 310 s; cleared by a fresh start).
//
// It knows nothing of the queue: the transport gives it four callbacks that
// supply the next report and receive the outcome. Socket events arrive on
// the main queue.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "analytics/base/EcryptHelper.h"
#include "analytics/delivery/PersistencePipeHelper.h"
#include "analytics/delivery/StatvoAsyncSocket.h"
#include "platform/foundation/NotificationCenter.h"

namespace statvo {

inline constexpr const char* kSessionManagerSendDataNotification = "SessionManager_sendData";

class SessionManager : public StatvoAsyncSocketDelegate, public std::enable_shared_from_this<SessionManager> {
public:
    using Record = std::shared_ptr<PersistencePipeObject>;
    // Fills URL, query text, host and retry count; returns the record to send or nothing.
    using DataBlock = std::function<Record(const Record& given, std::string& url, std::string& body, std::string& host,
                                           std::int64_t& retry)>;
    using RecordBlock = std::function<void(const Record&)>;
    using ExceptionBlock = std::function<void(const StatvoException&)>;

    struct Timeouts {
        std::chrono::milliseconds connect{30000};
        std::chrono::milliseconds write{30000};
        std::chrono::milliseconds read{60000};
    };

    static std::shared_ptr<SessionManager> create();
    ~SessionManager() override;

    void setBlockData(DataBlock data, RecordBlock success, RecordBlock fail, ExceptionBlock exception);
    void setSendMode(bool usePost);
    void sureStart(bool fresh, const Record& record);
    bool isRuning() const { return running_.load(); }
    void unlockerTag();
    bool comCheckByName(const std::string& name);
    void sendData(const platform::Notification& notification);
    void startSocket();
    void sendBack(bool success, const std::string& reason);
    bool checkSecKeyRef();

    // Value of a query parameter; raises StatvoException when it runs to the end of the text.
    static std::string subStringByKey(const std::string& key, const std::string& query);
    // True when the response head's status line says 200.
    static bool isSuccessHead(const std::string& head);
    // The request text for one attempt (the POST form falls back to GET).
    std::string buildRequest();

    void setTimeouts(Timeouts t);
    double backOffInterval() const;
    std::int64_t failCount() const;

    // Socket delegate.
    void socketDidConnectToHost(const std::string& host, unsigned port) override;
    void socketDidReadData(const std::string& data, long tag) override;
    void socketDidDisconnect(int error) override;

private:
    SessionManager() = default;
    void init();

    mutable std::mutex theLock;
    Record idtag;
    double lastFailTime = 0;
    double intervalFailTime = 0;
    std::int64_t iFailCount = 0;
    DataBlock Block_Data;
    RecordBlock Block_Succes;
    RecordBlock Block_Fail;
    ExceptionBlock Block_Exception;
    std::shared_ptr<StatvoAsyncSocket> asyncSocket;
    std::string strURL;
    std::string strBody;
    std::string strHost;
    std::int64_t curRetry = 0;
    std::string httpResponse;  // main queue only
    StatvoPublicKey SecKeyRef;
    bool usePost = true;
    std::atomic<bool> running_{false};
    Timeouts timeouts;
    platform::ScopedObserver observer;
};

}  // namespace statvo
