#include "media/transport/links/module/StatvoLinkModule.h"

#include <arpa/inet.h>

#include <mutex>

#include "media/transport/common/log/Logger.h"
#include "media/transport/links/dns/DnsManager.h"
#include "media/transport/links/module/LinkSupport.h"

namespace {
constexpr const char* kTag = "[http]";

std::mutex s_settingsLock;
StatvoHostSettings s_settings;

// A dotted IPv4 host is used as it is; names go through the DNS manager.
uint32_t addressOf(const std::string& host) {
    in_addr literal{};
    if (inet_pton(AF_INET, host.c_str(), &literal) == 1) return literal.s_addr;
    DnsManager* d = DnsManager::instance();
    return d != nullptr ? d->getHostIp(host) : 0;
}

void dropFirstAddress(const std::string& host) {
    if (DnsManager* d = DnsManager::instance()) d->eraseFrontHostIp(host);
}
}  // namespace

StatvoHostSettings StatvoHostSettings::current() {
    std::lock_guard<std::mutex> g(s_settingsLock);
    return s_settings;
}

void StatvoHostSettings::set(const StatvoHostSettings& settings) {
    std::lock_guard<std::mutex> g(s_settingsLock);
    s_settings = settings;
}

// ---- long link ----

StatvoLongHttpLink::StatvoLongHttpLink(bool alive) : m_alive(alive), m_host(StatvoHostSettings::current().longHost) {
    m_checkTimer.init(this, &StatvoLongHttpLink::onLinkCheck);
    m_responseTimer.init(this, &StatvoLongHttpLink::onResponseTimeout);
    if (m_alive) m_checkTimer.start(1000);
}

StatvoLongHttpLink::~StatvoLongHttpLink() { stopStatvoLongHttpLink(); }

void StatvoLongHttpLink::reset() { closeAndReset(); }

void StatvoLongHttpLink::stopStatvoLongHttpLink() {
    reset();
    m_checkTimer.stop();
    m_responseTimer.stop();
    m_queue.clear();
    m_busy = false;
}

void StatvoLongHttpLink::addRequest(const std::string& url) {
    m_queue.push_back(url);
    if (m_queue.size() > kMaxQueue) m_queue.pop_front();
    handleRequest();
}

void StatvoLongHttpLink::sendHeartbeat() { addRequest("http://" + m_host + "/c.gif?act=vsdkviewer20sec"); }

void StatvoLongHttpLink::handleRequest() {
    if (m_queue.empty() || !isTcpConnected() || m_busy) return;
    m_busy = true;
    m_headers.clear();
    std::string url = m_queue.front();
    m_queue.pop_front();
    std::string host, path;
    uint16_t port = 0;
    parseUrl(url, host, port, path);
    Url(url, host, port);
    sendGetRequest(false);
    m_responseTimer.start(kResponseTimeout);
}

void StatvoLongHttpLink::onConnect() { handleRequest(); }

// The report was accepted: the answer's body is not awaited (the parser's
// search for the status line skips what of it reaches the next answer).
void StatvoLongHttpLink::OnHeaderComplete() { finishReport(); }

void StatvoLongHttpLink::finishReport() {
    m_responseTimer.stop();
    // The connection stays for the next report.
    resetHttpLink();
    resetHTTPSocket();
    resetHttpClientSocket();
    m_busy = false;
    handleRequest();
}

void StatvoLongHttpLink::onResponseTimeout() {
    Logger::m_instance.logger(2, "%s on response timeout", kTag);
    closeTcpChannel();
    finishReport();
}

void StatvoLongHttpLink::onDisconnect() {
    Logger::m_instance.logger(2, "%s on disconnect", kTag);
    m_responseTimer.stop();
    dropFirstAddress(m_host);
    reset();
    m_busy = false;
}

void StatvoLongHttpLink::connectHost() {
    uint32_t ip = addressOf(m_host);
    if (ip == 0) {
        Logger::m_instance.logger(2, "%s long statvo no ip use", kTag);
        return;
    }
    openTcpChannel(ip, {StatvoHostSettings::current().longPort});
}

void StatvoLongHttpLink::onLinkCheck() {
    if ((!m_queue.empty() || m_alive) && !isTcpConnected()) connectHost();
    if (m_alive) {
        uint32_t now = linkSupport::nowMs();
        if (m_lastHeartbeat == 0 || now - m_lastHeartbeat > kHeartbeatGap) {
            m_lastHeartbeat = now == 0 ? 1 : now;
            sendHeartbeat();
        }
    } else if (m_queue.empty()) {
        m_checkTimer.stop();
        reset();
    }
}

void StatvoLongHttpLink::setStatvoHost(const std::string& host) {
    if (host == m_host) return;
    Logger::m_instance.logger(2, "%s set Long Statvo Host from %s to %s", kTag, m_host.c_str(), host.c_str());
    // A report still waiting for its answer keeps the link busy until its
    // response time-out ends it.
    reset();
    m_host = host;
    connectHost();
}

void StatvoLongHttpLink::ChangeAliveStatus(bool alive) {
    m_alive = alive;
    if (alive) m_checkTimer.start(1000);
}

void StatvoLongHttpLink::onJoinMedia() {
    if (m_alive) m_checkTimer.start(1000);
}

// ---- short link ----

StatvoShortHttpLink::StatvoShortHttpLink() { m_responseTimer.init(this, &StatvoShortHttpLink::onResponseTimeout); }

StatvoShortHttpLink::~StatvoShortHttpLink() { stopStatvoShortHttpLink(); }

void StatvoShortHttpLink::reset() { closeAndReset(); }

void StatvoShortHttpLink::stopStatvoShortHttpLink() {
    reset();
    m_responseTimer.stop();
    m_queue.clear();
    m_busy = false;
}

void StatvoShortHttpLink::addRequest(const std::string& url) {
    if (m_queue.size() > kMaxQueue) {
        Logger::m_instance.logger(2, "%s bug !!! in %s, size %u", kTag, "addRequest",
                                  static_cast<unsigned>(m_queue.size()));
        return;
    }
    m_queue.push_back(url);
    handleRequest();
}

void StatvoShortHttpLink::handleRequest() {
    if (m_queue.empty() || m_busy) return;
    m_busy = true;
    std::string url = m_queue.front();
    m_queue.pop_front();
    std::string host, path;
    uint16_t port = 0;
    parseUrl(url, host, port, path);
    Url(url, host, port);
    uint32_t ip = addressOf(host);
    if (ip == 0) {
        Logger::m_instance.logger(2, "%s shrot statvo no ip use", kTag);
        m_busy = false;
        return;
    }
    m_host = host;
    m_responseTimer.start(kResponseTimeout);
    openTcpChannel(ip, {port});
}

void StatvoShortHttpLink::onConnect() { sendGetRequest(true); }

// The report was accepted; its answer's body is not read.
void StatvoShortHttpLink::OnHeaderComplete() { finishReport(); }

void StatvoShortHttpLink::finishReport() {
    m_responseTimer.stop();
    reset();
    m_busy = false;
    handleRequest();
}

void StatvoShortHttpLink::onResponseTimeout() {
    Logger::m_instance.logger(2, "%s on response timeout", kTag);
    finishReport();
}

void StatvoShortHttpLink::onDisconnect() {
    Logger::m_instance.logger(2, "%s on disconnect", kTag);
    dropFirstAddress(m_host);
    finishReport();
}

// ---- module ----

StatvoLinkModule::StatvoLinkModule(bool shortConnection)
    : m_longLink(new StatvoLongHttpLink(!shortConnection)),
      m_shortLink(new StatvoShortHttpLink()),
      m_short(shortConnection),
      m_longHost(StatvoHostSettings::current().longHost),
      m_shortHost(StatvoHostSettings::current().shortHost) {
    m_shortLink->setNeedPrintNative(false);
    Logger::m_instance.logger(2, "%s SET StatvoLinkModule to %s", kTag,
                              shortConnection ? "short connection" : "long connection");
}

StatvoLinkModule::~StatvoLinkModule() {
    delete m_longLink;
    delete m_shortLink;
}

void StatvoLinkModule::sendMsg2Statvo(const std::string& path) {
    if (m_short)
        m_shortLink->addRequest("http://" + m_shortHost + path);
    else
        m_longLink->addRequest("http://" + m_longHost + path);
}

void StatvoLinkModule::switchArea(uint32_t area) {
    const StatvoHostSettings s = StatvoHostSettings::current();
    if (area == 1 || area == 2 || area == 100) {
        m_longHost = s.regionalHost;
        m_shortHost = s.regionalHost;
    } else {
        m_longHost = s.longHost;
        m_shortHost = s.shortHost;
    }
    m_longLink->setStatvoHost(m_longHost);
}

void StatvoLinkModule::changeConnectionType(bool shortConnection) {
    if (shortConnection == m_short) return;
    m_short = shortConnection;
    m_longLink->ChangeAliveStatus(!shortConnection);
    Logger::m_instance.logger(2, "%s Statvo Http change to %s", kTag,
                              shortConnection ? "short connection" : "long connection!");
}
