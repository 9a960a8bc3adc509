#include "media/transport/links/module/AsyHttpClient.h"

#include <zlib.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "media/transport/bridge/BridgeModule.h"
#include "media/transport/bridge/NotifyEvent.h"
#include "media/transport/common/log/Logger.h"
#include "media/transport/common/net/MediaUtils.h"
#include "media/transport/extend/handle/StatModule.h"
#include "media/transport/links/module/LinkSupport.h"

using linkSupport::nowMs;

namespace {
constexpr const char* kTag = "[asyHttpClient]";
constexpr const char* kFetchTag = "[httpFetcher]";

bool isUp(uint32_t state) { return state == 1 || state == 3 || state == 4 || state == 5; }

// The body as the server meant it. Requests accept gzip and deflate, so an
// answer may come compressed: gzip, or deflate in its zlib wrapping or raw.
// False when the encoding is one of these and the bytes do not inflate.
bool decodeBody(const std::string& encoding, const char* data, uint64_t size, std::vector<char>& out) {
    std::string e;
    for (char c : encoding)
        if (c != ' ' && c != '\t') e += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    int windowBits;
    if (e == "gzip" || e == "x-gzip")
        windowBits = 16 + MAX_WBITS;
    else if (e == "deflate")
        windowBits = 32 + MAX_WBITS;  // zlib wrapping, read by its header
    else
        return false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        z_stream z;
        std::memset(&z, 0, sizeof z);
        if (inflateInit2(&z, windowBits) != Z_OK) return false;
        out.clear();
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        z.avail_in = static_cast<uInt>(size);
        int r = Z_OK;
        char chunk[16384];
        while (r == Z_OK) {
            z.next_out = reinterpret_cast<Bytef*>(chunk);
            z.avail_out = sizeof chunk;
            r = inflate(&z, Z_NO_FLUSH);
            out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
        }
        inflateEnd(&z);
        if (r == Z_STREAM_END) return true;
        if (e != "deflate" || attempt > 0) return false;
        windowBits = -MAX_WBITS;  // some servers send deflate without its wrapping
    }
    return false;
}

std::string ipText(uint32_t ip) { return MediaUtils::ipToString(ip); }
}  // namespace

AsyHttpClient::AsyHttpClient(IHttpRequestCallBack* callback) : m_callback(callback) {
    m_timer.init(this, &AsyHttpClient::onTimeOut);
    // A directory that sends no length ends its body by closing.
    setBodyUntilClose(true);
}

AsyHttpClient::~AsyHttpClient() {
    if (DnsManager* d = DnsManager::instance()) d->removeHandler(this);
    m_timer.stop();
    m_queue.clear();
}

void AsyHttpClient::startResolve() {
    if (m_curReq == nullptr || m_curReq->host.empty()) return;
    DnsManager* d = DnsManager::instance();
    if (d == nullptr) return;
    d->registerHandler(this);
    d->addDnsResolveTask(m_curReq->host);
}

void AsyHttpClient::lookup(std::deque<uint32_t>& out, bool& isDefault) {
    out.clear();
    isDefault = false;
    if (DnsManager* d = DnsManager::instance()) d->getHostIps(m_curReq->host, out, isDefault);
}

void AsyHttpClient::checkNetState(const std::string& host) {
    UserInfo* u = linkSupport::user();
    if (u == nullptr) return;
    uint32_t next = u->getNetState();
    if (m_netState != 127 && ((isUp(m_netState) && next == 0) || (m_netState == 0 && isUp(next)))) {
        if (DnsManager* d = DnsManager::instance()) {
            d->registerHandler(this);
            d->deleteHostIpInfo(host);
            d->addDnsResolveTask(host);
        }
    }
    if (next != m_netState) {
        Logger::m_instance.logger(2, "%s HttpClient host:%s, setNetState change from (%u->%u)", kTag, host.c_str(),
                                  m_netState, next);
        m_netState = next;
    }
}

void AsyHttpClient::sendAsyRequest(HttpRequest* request) {
    if (request == nullptr) return;
    if (!request->url.empty()) HttpClientSocket::parseUrl(request->url, request->host, request->port, request->path);
    checkNetState(request->host);
    if (request->ip == 0) {
        HttpRequest* saved = m_curReq;
        m_curReq = request;
        std::deque<uint32_t> ips;
        bool isDefault = false;
        lookup(ips, isDefault);
        Logger::m_instance.logger(2, "%s sendAsyRequest get host:%s, ips size:%u, bUsingDefaultIp:%hhu", kTag,
                                  request->host.c_str(), static_cast<unsigned>(ips.size()),
                                  static_cast<unsigned char>(isDefault));
        if (!request->host.empty() && (isDefault || ips.empty())) {
            m_dnsStart = nowMs();
            startResolve();
        }
        m_curReq = saved;
    }
    request->queueTime = nowMs();
    m_queue.push_back(request);
    doRequest();
}

void AsyHttpClient::doRequest() {
    if (m_busy || m_queue.empty()) return;
    m_curReq = m_queue.front();
    m_queue.pop_front();
    m_retries = 0;
    m_curReq->connectDefaultIpStamp = 0;
    if (!m_curReq->bNextFetchAVPUrl) {
        m_defaults.clear();
        m_curReq->ip = 0;
        m_curReq->bUsingDefaultIp = false;
    }
    m_timer.start(m_curReq->timeout);
    m_busy = true;
    if (m_curReq->ip == 0) {
        std::deque<uint32_t> ips;
        bool isDefault = false;
        lookup(ips, isDefault);
        if (!ips.empty()) {
            if (isDefault) {
                m_defaults = ips;
                m_curReq->ip = m_defaults.front();
                m_defaults.pop_front();
                m_curReq->bUsingDefaultIp = true;
                uint32_t now = nowMs();
                DnsManager* d = DnsManager::instance();
                uint32_t running = d != nullptr ? d->getRunningTime(now) : 0;
                if (running > 0 && running <= 1000) {
                    Logger::m_instance.logger(2,
                                              "%s doRequest host:%s, ip:%s, bUsingDefaultIp:%hhu, now:%u, "
                                              "dnsRunning:%ums less than 1s.",
                                              kTag, m_curReq->host.c_str(), ipText(m_curReq->ip).c_str(),
                                              static_cast<unsigned char>(1), now, running);
                    m_curReq->connectDefaultIpStamp = now - running + 1000;
                    return;
                }
            } else {
                m_curReq->ip = ips.front();
            }
        }
        Logger::m_instance.logger(2, "%s doRequest host:%s, ip:%s, bUsingDefaultIp:%hhu", kTag, m_curReq->host.c_str(),
                                  ipText(m_curReq->ip).c_str(), static_cast<unsigned char>(m_curReq->bUsingDefaultIp));
        if (m_curReq->ip == 0) {
            m_sameIpRetries = 0;
            return;
        }
    }
    Logger::m_instance.logger(2, "%s doRequest connect to Host:%s ip[%s]", kTag, m_curReq->host.c_str(),
                              ipText(m_curReq->ip).c_str());
    connectHost();
    m_sameIpRetries = 0;
}

void AsyHttpClient::connectHost() {
    if (m_curReq->bFetchAVPUrl)
        Logger::m_instance.logger(10, "%s open tcp channel ip %s port %u bFetchAVPUrl %u bNextFetchAVPUrl %u",
                                  kFetchTag, ipText(m_curReq->ip).c_str(), m_curReq->port,
                                  static_cast<unsigned>(m_curReq->bFetchAVPUrl),
                                  static_cast<unsigned>(m_curReq->bNextFetchAVPUrl));
    Url(m_curReq->url, m_curReq->host, m_curReq->port);
    openTcpChannel(m_curReq->ip, {m_curReq->port});
    m_headerReceived = false;
}

// How far a directory fetch got, for both first-play measurements.
void AsyHttpClient::markFetchStep(uint32_t first, uint32_t followUp) {
    if (m_curReq == nullptr || !m_curReq->bFetchAVPUrl) return;
    const uint32_t code = m_curReq->bNextFetchAVPUrl ? followUp : first;
    forEachFirstPlay([code](FirstPlayLinkHooks& s) { s.updateProxyFetchResult(code); });
}

void AsyHttpClient::onConnect() {
    if (m_curReq == nullptr) return;
    markFetchStep(10, 15);
    sendGetRequest(true);
}

void AsyHttpClient::OnHeader(const std::string& name, const std::string& value) {
    markFetchStep(11, 16);
    HttpClientSocket::OnHeader(name, value);
    if (m_curReq != nullptr && m_callback != nullptr) m_callback->onHttpHeader(m_curReq, name, value);
}

void AsyHttpClient::OnHeaderComplete() {
    if (m_curReq == nullptr) {
        Logger::m_instance.logger(2, "%s OnHeaderComplete m_curReq null", kTag);
        return;
    }
    HttpClientSocket::OnHeaderComplete();
    if (GetStatus() == "302" && m_curReq->followRedirect) {
        if (m_curReq->redirects < kMaxRedirects) {
            ++m_curReq->redirects;
            m_curReq->url = GetLocation();
            m_curReq->ip = 0;
            m_curReq->host.clear();
            m_curReq->port = 0;
            // The built-in addresses found so far are the old host's: a
            // follow-up fetch keeps its addresses across the next dispatch.
            m_defaults.clear();
            m_curReq->bUsingDefaultIp = false;
            sendAsyRequest(m_curReq);
        } else {
            Logger::m_instance.logger(2, "%s too many redirects, host:%s", kTag, m_curReq->host.c_str());
        }
    }
    m_headerReceived = true;
    // The body gets its own time-out: a server that stalls after its
    // header must not hold the queue for ever.
    m_timer.start(m_curReq->timeout);
}

void AsyHttpClient::OnData(const char* data, uint32_t len) {
    HttpClientSocket::OnData(data, len);
    if (m_curReq != nullptr && m_callback != nullptr) m_callback->onHttpData(m_curReq, data, len);
}

bool AsyHttpClient::OnDataComplete() {
    if (m_curReq == nullptr) return true;
    HttpResponse response;
    response.statusCode = static_cast<uint32_t>(std::strtoul(GetStatus().c_str(), nullptr, 10));
    response.data = GetDataPtr();
    response.dataLength = static_cast<uint32_t>(GetPos());
    response.contentLength = static_cast<uint32_t>(GetContentLength());
    std::vector<char> decoded;
    if (!GetContentEncoding().empty() && response.data != nullptr && response.dataLength > 0) {
        const bool inflated = decodeBody(GetContentEncoding(), response.data, response.dataLength, decoded);
        if (!inflated) {
            Logger::m_instance.logger(2, "%s OnDataComplete body of encoding %s could not be decoded", kTag,
                                      GetContentEncoding().c_str());
            decoded.clear();
        }
        // A body that cannot be read is reported as no body.
        response.data = decoded.empty() ? nullptr : decoded.data();
        response.dataLength = static_cast<uint32_t>(decoded.size());
    }
    HttpRequest* request = m_curReq;
    if (m_callback != nullptr) m_callback->onHttpResponse(request, &response, HTTP_OK);
    m_timer.stop();
    // A directory fetch moves on at once; any other request keeps its
    // connection until the server closes it.
    if (request->bFetchAVPUrl) finishCurrent();
    return false;
}

void AsyHttpClient::finishCurrent() {
    closeAndReset();
    m_timer.stop();
    m_busy = false;
    m_curReq = nullptr;
    m_headerReceived = false;
    doRequest();
}

void AsyHttpClient::fail(int code) {
    HttpRequest* request = m_curReq;
    if (m_callback != nullptr) m_callback->onHttpResponse(request, nullptr, code);
    finishCurrent();
}

void AsyHttpClient::onTimeOut() {
    if (m_curReq == nullptr) {
        Logger::m_instance.logger(2, "%s onTimeOut m_curReq null", kTag);
        return;
    }
    if (m_headerReceived) {
        Logger::m_instance.logger(2, "%s body time-out, host:%s", kTag, m_curReq->host.c_str());
        fail(HTTP_ERR_TIMEOUT_CONNECTED);
        return;
    }
    if (m_curReq->ip == 0) {
        fail(HTTP_ERR_NO_ADDRESS);
        return;
    }
    int code = isTcpConnected() ? HTTP_ERR_TIMEOUT_CONNECTED : HTTP_ERR_TIMEOUT_UNCONNECTED;
    Logger::m_instance.logger(2, "%s timeout error %u, change ip retry request host:%s.", kTag,
                              static_cast<unsigned>(code), m_curReq->host.c_str());
    if (DnsManager* d = DnsManager::instance()) d->eraseCurrentHostIp(m_curReq->host, m_curReq->ip);
    m_curReq->ip = 0;
    m_curReq->connectDefaultIpStamp = 0;
    m_sameIpRetries = 0;
    if (m_retries <= kMaxRetries - 1) {
        retryRequest();
        return;
    }
    Logger::m_instance.logger(2, "%s onTimeOut discard cur request, host:%s, since has retry 8 times", kTag,
                              m_curReq->host.c_str());
    fail(code);
}

void AsyHttpClient::onDisconnect() {
    if (m_curReq == nullptr) return;
    if (!m_headerReceived) {
        if (m_retries <= kMaxRetries - 1) {
            retryRequest();
            return;
        }
        Logger::m_instance.logger(2, "%s onDisconnect discard cur request, host:%s, since has retry 8 times", kTag,
                                  m_curReq->host.c_str());
        fail(HTTP_ERR_CLOSED);
        return;
    }
    // A body without a length ends with the connection.
    if (readingUntilClose()) {
        HttpRequest* request = m_curReq;
        OnDataComplete();
        // The connection is gone: a request that would have waited for its
        // close ends here too.
        if (!request->bFetchAVPUrl) finishCurrent();
        return;
    }
    // A close after the header ends the request without an outcome: the
    // directory's users fetch again by their own timers.
    Logger::m_instance.logger(2, "%s connection closed inside the body, host:%s", kTag, m_curReq->host.c_str());
    finishCurrent();
}

void AsyHttpClient::retryRequest() {
    ++m_retries;
    if (m_curReq == nullptr) {
        Logger::m_instance.logger(2, "%s retryRequest m_curReq null", kTag);
        return;
    }
    closeAndReset();
    bool switchIp = false;
    if (m_curReq->bUsingDefaultIp) {
        m_sameIpRetries = 0;
        if (!m_defaults.empty()) {
            m_curReq->ip = m_defaults.front();
            m_defaults.pop_front();
        } else {
            switchIp = true;
        }
    } else if (m_sameIpRetries > 3 || m_curReq->ip == 0) {
        m_sameIpRetries = 0;
        switchIp = true;
    } else {
        ++m_sameIpRetries;
    }
    if (switchIp) {
        DnsManager* d = DnsManager::instance();
        if (d != nullptr && m_curReq->ip != 0) d->eraseCurrentHostIp(m_curReq->host, m_curReq->ip);
        m_defaults.clear();
        std::deque<uint32_t> ips;
        bool isDefault = false;
        lookup(ips, isDefault);
        if (!ips.empty()) {
            m_curReq->bUsingDefaultIp = isDefault;
            if (isDefault) {
                m_defaults = ips;
                m_defaults.pop_front();
            }
            m_curReq->ip = ips.front();
        }
    }
    Logger::m_instance.logger(2,
                              "%s retryRequest retryIpTimes:%d, curReqReTryTimes:%u, reqQueueSize:%u, host:%s, "
                              "bUsingDefaultIp:%hhu, ip:%s",
                              kTag, static_cast<int>(m_sameIpRetries), m_retries, static_cast<unsigned>(m_queue.size()),
                              m_curReq->host.c_str(), static_cast<unsigned char>(m_curReq->bUsingDefaultIp),
                              ipText(m_curReq->ip).c_str());
    if (m_curReq->ip != 0) {
        connectHost();
        m_headerReceived = false;
    }
    if ((m_curReq->bUsingDefaultIp || m_curReq->ip == 0) && !m_curReq->host.empty()) startResolve();
}

void AsyHttpClient::onTimeout(uint32_t, uint32_t now) {
    if (!m_busy || m_curReq == nullptr || m_curReq->ip == 0 || !m_curReq->bUsingDefaultIp) return;
    uint32_t stamp = m_curReq->connectDefaultIpStamp;
    if (stamp == 0 || static_cast<int32_t>(now - stamp) < 0) return;
    Logger::m_instance.logger(2, "%s onTimeout host:%s, ip:%s, bUsingDefaultIp:%hhu, now:%u, connectDefaultIpStamp:%u",
                              kTag, m_curReq->host.c_str(), ipText(m_curReq->ip).c_str(), static_cast<unsigned char>(1),
                              now, stamp);
    m_curReq->connectDefaultIpStamp = 0;
    connectHost();
}

void AsyHttpClient::onDnsResolved(const std::string& host, const std::deque<uint32_t>& addresses) {
    uint32_t cost = m_dnsStart == 0 ? 0 : nowMs() - m_dnsStart;
    if (cost >= 0x7FFFFFFFu) cost = 0;
    Logger::m_instance.logger(2, "%s dns resolved %s cost %ums, ips size %u", kFetchTag, host.c_str(), cost,
                              static_cast<unsigned>(addresses.size()));
    if (m_curReq == nullptr || host != m_curReq->host || addresses.empty() || tcpLink()->isLinkReady()) return;
    m_defaults.clear();
    m_curReq->bUsingDefaultIp = false;
    m_curReq->connectDefaultIpStamp = 0;
    m_curReq->ip = addresses.front();
    connectHost();
}

void AsyHttpClient::resetAsyHttpClient() {
    closeAndReset();
    m_timer.stop();
    m_queue.clear();
    m_curReq = nullptr;
    m_busy = false;
    m_headerReceived = false;
    m_dnsStart = 0;
    m_sameIpRetries = 0;
    m_retries = 0;
}

// ---- URLProxyFetcher ----

URLProxyFetcher::URLProxyFetcher(IURLPoxyFetcherCallBack* callback)
    : m_callback(callback), m_httpClient(new AsyHttpClient(this)) {
    m_request.kind = 1;
    m_request.followRedirect = true;
    m_request.timeout = 15000;
}

URLProxyFetcher::~URLProxyFetcher() { delete m_httpClient; }

void URLProxyFetcher::fetchProxy(const std::string& url, bool bFetchAVPUrl, bool bNextFetchAVPUrl) {
    // The one request takes every fetch, also one the media engine runs.
    m_request.url = url;
    m_request.bFetchAVPUrl = bFetchAVPUrl;
    m_request.bNextFetchAVPUrl = bNextFetchAVPUrl;
    m_request.followRedirect = true;
    m_request.timeout = 5000;
    m_request.redirects = 0;
    if (MediaUtils::isUsingHttps(url)) {
        Logger::m_instance.logger(3, "URLProxyFetcher::fetchProxy using https. url:%s", url.c_str());
        if (BridgeModule* b = BridgeModule::instance())
            if (b->notify() != nullptr) b->notify()->notifyInitiateHttpsRequest(url, 1);
        return;
    }
    Logger::m_instance.logger(3, "URLProxyFetcher::fetchProxy using http. url:%s", url.c_str());
    m_httpClient->sendAsyRequest(&m_request);
}

void URLProxyFetcher::onHttpResponse(HttpRequest* request, HttpResponse* response, int error) {
    if (request != &m_request || m_callback == nullptr) return;
    if (error != 0) {
        Logger::m_instance.logger(2, "URLProxyFetcher::onHttpResponse err:%u, url:%s", static_cast<unsigned>(error),
                                  request->url.c_str());
        m_callback->onURLPoxyFetchFailed(request->url, 0, error);
        return;
    }
    if (response != nullptr && response->statusCode == 200 && response->data != nullptr && response->dataLength != 0) {
        std::string body(response->data, response->dataLength);
        Logger::m_instance.logger(2, "URLProxyFetcher::onHttpResponse statuscode:%u, url:%s", response->statusCode,
                                  request->url.c_str());
        m_callback->onURLPoxyFetched(request->url, body);
        return;
    }
    uint32_t status = response != nullptr ? response->statusCode : 0;
    uint32_t length = response != nullptr ? response->dataLength : 0;
    Logger::m_instance.logger(2, "URLProxyFetcher::onHttpResponse statuscode:%u, datalen=%u, url:%s", status, length,
                              request->url.c_str());
    m_callback->onURLPoxyFetchFailed(request->url, status, 0);
}
