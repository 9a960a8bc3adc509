#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "media/transport/common/timer/TimerPool.h"
#include "media/transport/links/module/HttpLink.h"

// Where the statistics reports go. Real hosts are configured; the defaults
// are reserved names that never resolve.
struct StatvoHostSettings {
    std::string longHost = "report-long.invalid";
    std::string shortHost = "report-short.invalid";
    std::string regionalHost = "report-regional.invalid";
    uint16_t longPort = 80;  // the keep-alive link's port

    static StatvoHostSettings current();
    static void set(const StatvoHostSettings& settings);
};

// One keep-alive connection for every report, with a heartbeat report while
// alive. Reports are dropped, never re-sent, on a close or a time-out.
class StatvoLongHttpLink : public HttpClientSocket {
public:
    static constexpr size_t kMaxQueue = 30;
    static constexpr uint32_t kResponseTimeout = 6000;
    static constexpr uint32_t kHeartbeatGap = 10000;

    explicit StatvoLongHttpLink(bool alive);
    ~StatvoLongHttpLink() override;

    void addRequest(const std::string& url);
    void setStatvoHost(const std::string& host);
    void ChangeAliveStatus(bool alive);
    void onJoinMedia();
    void stopStatvoLongHttpLink();
    void reset();
    void setBusyStatus(bool busy) { m_busy = busy; }
    void sendHeartbeat();
    size_t queued() const { return m_queue.size(); }
    bool alive() const { return m_alive; }
    const std::string& host() const { return m_host; }

    void onConnect() override;
    void onDisconnect() override;
    void OnHeaderComplete() override;

private:
    void handleRequest();
    void connectHost();
    void finishReport();
    void onLinkCheck();
    void onResponseTimeout();

    bool m_busy = false;
    bool m_alive;
    uint32_t m_lastHeartbeat = 0;
    std::string m_host;
    std::deque<std::string> m_queue;
    TimerHandler<StatvoLongHttpLink> m_checkTimer;
    TimerHandler<StatvoLongHttpLink> m_responseTimer;
};

// One connection per report, HTTP/1.0; a report counts as delivered at the
// response header.
class StatvoShortHttpLink : public HttpClientSocket {
public:
    static constexpr size_t kMaxQueue = 30;
    static constexpr uint32_t kResponseTimeout = 6000;

    StatvoShortHttpLink();
    ~StatvoShortHttpLink() override;

    void addRequest(const std::string& url);
    void stopStatvoShortHttpLink();
    void reset();
    void setBusyStatus(bool busy) { m_busy = busy; }
    size_t queued() const { return m_queue.size(); }

    void onConnect() override;
    void onDisconnect() override;
    void OnHeaderComplete() override;

private:
    void handleRequest();
    void finishReport();
    void onResponseTimeout();

    bool m_busy = false;
    std::deque<std::string> m_queue;
    std::string m_host;
    TimerHandler<StatvoShortHttpLink> m_responseTimer;
};

// Puts the report host in front of each report path and hands the URL to
// the short or the long sender.
class StatvoLinkModule {
public:
    explicit StatvoLinkModule(bool shortConnection);
    virtual ~StatvoLinkModule();

    void sendMsg2Statvo(const std::string& path);
    void switchArea(uint32_t area);
    void changeConnectionType(bool shortConnection);
    bool isShortConnection() const { return m_short; }
    void onJoinMedia() { m_longLink->onJoinMedia(); }
    void stopStatvoHttpStat() { m_longLink->stopStatvoLongHttpLink(); }
    StatvoLongHttpLink* longLink() { return m_longLink; }
    StatvoShortHttpLink* shortLink() { return m_shortLink; }

private:
    StatvoLongHttpLink* m_longLink;
    StatvoShortHttpLink* m_shortLink;
    bool m_short;
    std::string m_longHost;
    std::string m_shortHost;
};
