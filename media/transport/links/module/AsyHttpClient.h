#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "media/transport/common/timer/TimerPool.h"
#include "media/transport/links/dns/DnsManager.h"
#include "media/transport/links/module/HttpLink.h"

// One request of the asynchronous HTTP client; owned by the caller, who
// keeps it alive until its outcome is reported.
struct HttpRequest {
    uint32_t kind = 0;
    bool followRedirect = false;
    uint32_t timeout = 5000;  // ms
    std::string url;
    bool bFetchAVPUrl = false;
    bool bNextFetchAVPUrl = false;
    bool bUsingDefaultIp = false;
    std::string host;
    uint32_t ip = 0;  // network order
    uint16_t port = 0;
    std::string path;
    uint32_t queueTime = 0;
    uint32_t connectDefaultIpStamp = 0;
    uint32_t redirects = 0;
};

struct HttpResponse {
    uint32_t statusCode = 0;
    const char* data = nullptr;
    uint32_t dataLength = 0;
    uint32_t contentLength = 0;
};

enum HTTP_ERR_CODE : int {
    HTTP_OK = 0,
    HTTP_ERR_NO_ADDRESS = 1,
    HTTP_ERR_CLOSED = 2,
    HTTP_ERR_TIMEOUT_UNCONNECTED = 3,
    HTTP_ERR_TIMEOUT_CONNECTED = 4,
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
class IHttpRequestCallBack {
public:
    virtual void onHttpHeader(HttpRequest* request, const std::string& name, const std::string& value) {}
    virtual void onHttpData(HttpRequest* request, const char* data, uint32_t length) {}
    virtual void onHttpResponse(HttpRequest* request, HttpResponse* response, int error) = 0;
    virtual void onHttpStatIntValue(uint8_t kind, uint32_t value) {}
    virtual void onHttpStatStringValue(uint8_t kind, const std::string& value) {}
    virtual ~IHttpRequestCallBack() = default;
};
#pragma GCC diagnostic pop

// Fetches HTTP resources one at a time from a queue on the transport
// thread: DNS or built-in addresses, connect, GET, response, with address
// switches and retries on time-outs and early closes.
class AsyHttpClient : public HttpClientSocket, public IDnsResolveCallBack {
public:
    static constexpr uint32_t kMaxRetries = 8;
    static constexpr uint32_t kMaxRedirects = 10;

    explicit AsyHttpClient(IHttpRequestCallBack* callback);
    ~AsyHttpClient() override;

    void sendAsyRequest(HttpRequest* request);
    void onTimeout(uint32_t count, uint32_t now);
    void resetAsyHttpClient();
    void onDnsResolved(const std::string& host, const std::deque<uint32_t>& addresses) override;

    bool busy() const { return m_busy; }
    size_t queued() const { return m_queue.size(); }

    void onConnect() override;
    void onDisconnect() override;
    void OnHeader(const std::string& name, const std::string& value) override;
    void OnHeaderComplete() override;
    void OnData(const char* data, uint32_t len) override;
    bool OnDataComplete() override;

private:
    void doRequest();
    void connectHost();
    void markFetchStep(uint32_t first, uint32_t followUp);
    void retryRequest();
    void onTimeOut();
    void fail(int code);
    void finishCurrent();
    void lookup(std::deque<uint32_t>& out, bool& isDefault);
    void startResolve();
    void checkNetState(const std::string& host);

    IHttpRequestCallBack* m_callback;
    TimerHandler<AsyHttpClient> m_timer;
    std::deque<HttpRequest*> m_queue;
    HttpRequest* m_curReq = nullptr;
    bool m_busy = false;
    bool m_headerReceived = false;
    uint32_t m_dnsStart = 0;
    uint32_t m_netState = 127;
    uint32_t m_sameIpRetries = 0;
    uint32_t m_retries = 0;
    std::deque<uint32_t> m_defaults;
};

// Receives the outcome of a directory fetch.
class IURLPoxyFetcherCallBack {
public:
    virtual void onURLPoxyFetched(const std::string& url, const std::string& body) = 0;
    virtual void onURLPoxyFetchFailed(const std::string& url, uint32_t statusCode, int err) = 0;
    virtual ~IURLPoxyFetcherCallBack() = default;
};

// Moves one directory URL to a body: plain HTTP through the client above,
// HTTPS through the media engine, whose answer comes back on its own path.
class URLProxyFetcher : public IHttpRequestCallBack {
public:
    explicit URLProxyFetcher(IURLPoxyFetcherCallBack* callback);
    ~URLProxyFetcher() override;

    void fetchProxy(const std::string& url, bool bFetchAVPUrl, bool bNextFetchAVPUrl);
    void onHttpResponse(HttpRequest* request, HttpResponse* response, int error) override;
    void onTimeout(uint32_t count, uint32_t now) { m_httpClient->onTimeout(count, now); }
    void resetUrlProxyFetcher() { m_httpClient->resetAsyHttpClient(); }
    AsyHttpClient* client() { return m_httpClient; }
    const HttpRequest& request() const { return m_request; }

private:
    IURLPoxyFetcherCallBack* m_callback;
    AsyHttpClient* m_httpClient;
    HttpRequest m_request;
};
