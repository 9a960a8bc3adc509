#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <strings.h>
#include <vector>

#include "media/transport/links/base/LinkBase.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

// Plain HTTP/1.x over a raw TCP link: received bytes are cut into lines
// (the response head) or handed through raw (the body).
class HttpLink : public ILinkHandler, public IProtocolHandler {
public:
    static constexpr uint32_t kLineBufferSize = 8192;
    static constexpr uint32_t kMaxPiece = 1048576;

    HttpLink();
    ~HttpLink() override;
    HttpLink(const HttpLink&) = delete;
    HttpLink& operator=(const HttpLink&) = delete;

    // ILinkHandler
    void onChannelClosed(ILinkBase* link) override;
    void onChannelConnected(ILinkBase* link) override;
    void onChannelPing(ILinkBase* link) override {}
    void onOpenTcpChannel(ILinkBase* link, uint32_t errorCode) override {}
    void onThreeShakeHands(ILinkBase* link) override {}
    bool findFailPort(uint16_t port) override { return false; }
    void addFailPort(uint16_t port) override {}
    // IProtocolHandler
    void handle(const char* data, uint32_t length, uint32_t recvTime, ILinkBase* link, uint32_t now) override;

    virtual void onConnect() {}
    virtual void onDisconnect() {}
    virtual bool OnLine(const std::string& line) { return true; }
    virtual void OnRawData(const char* data, uint32_t len) {}

    bool openTcpChannel(uint32_t ip, const std::vector<uint16_t>& ports);
    void closeTcpChannel();
    void send(const char* data, uint32_t len);
    bool isTcpConnected() const { return m_tcpConnected; }
    bool isLineProtocol() const { return m_lineMode; }
    void setLineProtocol(bool on) { m_lineMode = on; }
    void setNeedPrintNative(bool on) { m_tcpLink->setNeedPrintLog(on); }
    void resetHttpLink();
    void resetHistoryStatus();
    TcpLinkDirect* tcpLink() { return m_tcpLink; }

    // Runs the line splitter on one received piece (also the fuzzing entry).
    void onBinData(const char* data, uint32_t len);

private:
    bool appendToLine(const char* data, uint32_t len, int which);

protected:
    // Raised by every reset, so that a caller learns the exchange ended.
    uint64_t m_generation = 0;

private:
    TcpLinkDirect* m_tcpLink;
    bool m_tcpConnected = false;
    bool m_lineMode = false;
    bool m_pendingLineEnd = false;
    char m_lastLineEnd = 0;
    uint64_t m_lineLength = 0;
    std::vector<char> m_line;
};

// Reads HTTP responses (status line, headers, body by length, by chunks or,
// when the owner asks for it, up to the close) and writes requests.
class HTTPSocket : public HttpLink {
public:
    static constexpr uint32_t kMaxHeaderCount = 200;
    static constexpr uint32_t kMaxChunkLine = 8191;

    struct NoCase {
        bool operator()(const std::string& a, const std::string& b) const {
            return ::strcasecmp(a.c_str(), b.c_str()) < 0;
        }
    };

    HTTPSocket();

    bool OnLine(const std::string& line) override;
    void OnRawData(const char* data, uint32_t len) override;
    virtual void OnFirst() = 0;
    virtual void OnHeader(const std::string& name, const std::string& value) = 0;
    virtual void OnHeaderComplete() = 0;
    virtual void OnData(const char* data, uint32_t len) = 0;
    virtual bool OnDataComplete() { return true; }
    virtual std::string MyUseragent() { return "OrvaneMedia/"; }
    virtual void Reset();

    void resetHTTPSocket();
    void resetResponseHeader() { m_headers.clear(); }

    const std::string& GetMethod() const { return m_method; }
    const std::string& GetUrl() const { return m_url; }
    const std::string& GetUri() const { return m_uri; }
    const std::string& GetQueryString() const { return m_queryString; }
    const std::string& GetHttpVersion() const { return m_version; }
    const std::string& GetStatus() const { return m_status; }
    const std::string& GetStatusText() const { return m_statusText; }
    bool IsRequest() const { return m_isRequest; }
    bool IsResponse() const { return m_isResponse; }
    void SetMethod(const std::string& v) { m_method = v; }
    void SetUrl(const std::string& v) { m_url = v; }
    void SetUri(const std::string& v) { m_uri = v; }
    void SetHttpVersion(const std::string& v) { m_version = v; }
    void SetStatus(const std::string& v) { m_status = v; }
    void SetStatusText(const std::string& v) { m_statusText = v; }

    void AddResponseHeader(const std::string& name, const std::string& value) { m_headers[name] = value; }
    void AddResponseHeader(const std::string& name, const char* format, ...) __attribute__((format(printf, 3, 4)));
    bool ResponseHeaderIsSet(const std::string& name) const { return m_headers.count(name) != 0; }
    void SendRequest();
    // The request text SendRequest writes.
    std::string requestText() const;

    void url_this(const std::string& url, std::string& protocol, std::string& host, uint16_t& port, std::string& path,
                  std::string& file);

    // A response that announces neither a length nor chunked coding is read
    // up to the close when this is set; otherwise it ends at its empty line.
    void setBodyUntilClose(bool on) { m_bodyUntilClose = on; }
    bool readingUntilClose() const { return m_untilClose; }

protected:
    void finishChunkedBody(const char* rest, uint32_t len);

    bool m_firstLine = true;
    bool m_headerSection = true;
    std::string m_method, m_url, m_uri, m_queryString;
    std::string m_version = "HTTP/1.0";
    std::string m_status, m_statusText;
    bool m_isRequest = false;
    bool m_isResponse = false;
    std::map<std::string, std::string, NoCase> m_headers;
    uint64_t m_remaining = 0;
    bool m_lengthSeen = false;
    bool m_chunked = false;
    uint64_t m_chunkSize = 0;
    uint32_t m_chunkState = 0;
    std::string m_chunkLine;
    uint32_t m_headerCount = 0;
    uint32_t m_maxHeaderCount = kMaxHeaderCount;
    bool m_bodyUntilClose = false;
    bool m_untilClose = false;
    std::vector<char> m_scratch;
};

// The client half: GET requests, URL splitting, the response head and body.
class HttpClientSocket : public HTTPSocket {
public:
    static constexpr uint64_t kMaxGrownBody = 4u * 1024u * 1024u;

    HttpClientSocket() = default;
    ~HttpClientSocket() override;

    virtual void OnContent() {}
    void OnFirst() override;
    void OnHeader(const std::string& name, const std::string& value) override;
    void OnHeaderComplete() override;
    void OnData(const char* data, uint32_t len) override;

    void sendGetRequest(bool http10) { sendRequest(http10, "GET"); }
    void sendRequest(bool http10, const std::string& method);
    void Url(const std::string& url, std::string& host, uint16_t& port);
    static void parseUrl(const std::string& url, std::string& host, uint16_t& port, std::string& path);
    void resetHttpClientSocket();
    // Closes the connection and forgets the exchange: splitter, parser, response.
    void closeAndReset();

    const std::string& GetContent() const { return m_content; }
    uint64_t GetContentLength() const { return m_contentLength; }
    uint64_t GetFileLength() const { return m_fileLength; }
    const char* GetContentPtr() const { return m_data; }
    uint64_t GetPos() const { return m_pos; }
    bool Complete() const { return m_complete; }
    const char* GetDataPtr() const { return m_data; }
    const std::string& GetUrlProtocol() const { return m_protocol; }
    const std::string& GetUrlHost() const { return m_host; }
    uint16_t GetUrlPort() const { return m_port; }
    const std::string& GetUrlFilename() const { return m_file; }
    const std::string& GetContentType() const { return m_contentType; }
    const std::string& GetLocation() const { return m_location; }
    const std::string& GetZQSType() const { return m_zqsType; }
    const std::string& GetContentEncoding() const { return m_contentEncoding; }
    bool contentLengthSeen() const { return m_contentLengthSeen; }
    void SetDataPtr(char* buffer, uint64_t size);
    void SetCloseOnComplete(bool on) { m_closeOnComplete = on; }

protected:
    void markComplete();

    char* m_data = nullptr;
    uint64_t m_dataSize = 0;
    uint64_t m_contentLength = 0;
    uint64_t m_fileLength = 0;
    bool m_contentLengthSeen = false;
    std::string m_content;
    bool m_callerBuffer = false;
    uint64_t m_pos = 0;
    bool m_complete = false;
    bool m_closeOnComplete = false;
    std::string m_protocol, m_host;
    uint16_t m_port = 80;
    std::string m_file, m_contentType, m_location, m_zqsType, m_contentEncoding;
};

#pragma GCC diagnostic pop
