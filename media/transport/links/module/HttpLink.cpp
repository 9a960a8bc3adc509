#include "media/transport/links/module/HttpLink.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/net/Base64.h"
#include "media/transport/common/net/Utility.h"

namespace {

bool isLineEnd(char c) { return c == '\r' || c == '\n'; }

// Digits only, no overflow; anything else is not a number.
bool parseUnsigned(const std::string& text, int base, uint64_t& out) {
    size_t b = text.find_first_not_of(" \t");
    size_t e = text.find_last_not_of(" \t");
    if (b == std::string::npos) return false;
    uint64_t v = 0;
    for (size_t i = b; i <= e; ++i) {
        char c = text[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        if (v > (UINT64_MAX - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) return false;
        v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    }
    out = v;
    return true;
}

}  // namespace

// ---- HttpLink ----

HttpLink::HttpLink() : m_tcpLink(new TcpLinkDirect(this, this)), m_line(kLineBufferSize, 0) {
    m_tcpLink->setLinkName("httpLink");
}

HttpLink::~HttpLink() {
    m_tcpLink->close();
    delete m_tcpLink;
}

bool HttpLink::openTcpChannel(uint32_t ip, const std::vector<uint16_t>& ports) {
    if (m_tcpLink->isLinkReady()) return true;
    return m_tcpLink->open(ip, ports);
}

void HttpLink::closeTcpChannel() {
    m_tcpConnected = false;
    m_tcpLink->close();
}

void HttpLink::send(const char* data, uint32_t len) {
    if (!m_tcpConnected) return;
    m_tcpLink->send(data, len);
}

void HttpLink::resetHttpLink() {
    m_lineMode = false;
    resetHistoryStatus();
    std::fill(m_line.begin(), m_line.end(), 0);
    ++m_generation;
}

void HttpLink::resetHistoryStatus() {
    m_pendingLineEnd = false;
    m_lastLineEnd = 0;
    m_lineLength = 0;
}

void HttpLink::onChannelConnected(ILinkBase* link) {
    m_tcpConnected = true;
    // HTTP has no login: the connection is usable as soon as it stands.
    if (link == m_tcpLink) m_tcpLink->onReady();
    onConnect();
}

void HttpLink::onChannelClosed(ILinkBase*) {
    m_tcpConnected = false;
    onDisconnect();
}

void HttpLink::handle(const char* data, uint32_t length, uint32_t, ILinkBase*, uint32_t now) {
    m_tcpLink->getLinkStatics()->setRecvTime(now);
    onBinData(data, length);
}

bool HttpLink::appendToLine(const char* data, uint32_t len, int which) {
    if (m_lineLength + len > kLineBufferSize - 1) {
        Logger::m_instance.logger(2, "%s onBinData maximum tcp_line_size exceeded %u, connection closed %d", "[flv]",
                                  static_cast<unsigned>(m_lineLength + len), which);
        closeTcpChannel();
        return false;
    }
    std::memcpy(m_line.data() + m_lineLength, data, len);
    m_lineLength += len;
    return true;
}

void HttpLink::onBinData(const char* data, uint32_t len) {
    if (len == 0 || len > kMaxPiece) {
        Logger::m_instance.logger(2, "%s !!!bug onBinData too long data size %u", "[flv]", len);
        return;
    }
    uint32_t i = 0;
    // The partner of a line end that closed the previous piece belongs to
    // that line, also when the line was the last one of a head.
    if (m_pendingLineEnd) {
        if (isLineEnd(data[0]) && data[0] != m_lastLineEnd) i = 1;
        m_pendingLineEnd = false;
    }
    if (!m_lineMode) {
        if (i < len) OnRawData(data + i, len - i);
        return;
    }
    uint32_t start = i;
    while (i < len) {
        char c = data[i];
        if (!isLineEnd(c)) {
            ++i;
            continue;
        }
        if (!appendToLine(data + start, i - start, 1)) return;
        std::string line(m_line.data(), m_lineLength);
        size_t nul = line.find('\0');
        if (nul != std::string::npos) line.resize(nul);
        m_lineLength = 0;
        uint64_t generation = m_generation;
        if (!OnLine(line)) return;
        // The owner ended the exchange inside OnLine: the rest is not ours.
        if (generation != m_generation) return;
        ++i;
        if (i < len) {
            if (isLineEnd(data[i]) && data[i] != c) ++i;
        } else {
            m_pendingLineEnd = true;
            m_lastLineEnd = c;
        }
        start = i;
        if (!m_lineMode) {
            if (i < len) OnRawData(data + i, len - i);
            return;
        }
    }
    if (start < len) appendToLine(data + start, len - start, 2);
}

// ---- HTTPSocket ----

HTTPSocket::HTTPSocket() : m_scratch(kMaxPiece) { resetHTTPSocket(); }

void HTTPSocket::resetHTTPSocket() {
    m_firstLine = true;
    m_headerSection = true;
    m_method.clear();
    m_url.clear();
    m_uri.clear();
    m_queryString.clear();
    m_status.clear();
    m_statusText.clear();
    m_version = "HTTP/1.0";
    m_isRequest = false;
    m_isResponse = false;
    m_headers.clear();
    m_chunkLine.clear();
    m_remaining = 0;
    m_lengthSeen = false;
    m_chunkSize = 0;
    m_chunkState = 0;
    m_chunked = false;
    m_untilClose = false;
    m_headerCount = 0;
    m_maxHeaderCount = kMaxHeaderCount;
    setLineProtocol(true);
}

void HTTPSocket::Reset() {
    m_firstLine = true;
    m_headerSection = true;
    m_isRequest = false;
    m_isResponse = false;
    setLineProtocol(true);
    m_headers.clear();
    m_headerCount = 0;
}

void HTTPSocket::AddResponseHeader(const std::string& name, const char* format, ...) {
    char buffer[8192];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buffer, sizeof(buffer), format, ap);
    va_end(ap);
    m_headers[name] = buffer;
}

std::string HTTPSocket::requestText() const {
    std::string out = m_method + " " + m_url + " " + m_version + "\r\n";
    for (const auto& [name, value] : m_headers) out += name + ": " + value + "\r\n";
    out += "\r\n";
    return out;
}

void HTTPSocket::SendRequest() {
    std::string text = requestText();
    send(text.data(), static_cast<uint32_t>(text.size()));
}

bool HTTPSocket::OnLine(const std::string& line) {
    if (m_firstLine) {
        m_firstLine = false;
        m_isResponse = true;
        size_t pos = std::string::npos;
        bool slash = true;
        if (line.size() > 4) {
            static const char* const kForms[] = {"HTTP/", "http/", "HTTP ", "http "};
            for (int k = 0; k < 4 && pos == std::string::npos; ++k) {
                pos = line.find(kForms[k]);
                slash = k < 2;
            }
        }
        if (pos == std::string::npos) {
            Logger::m_instance.logger(2, "[HttpLink] HTTPSocket::OnLine first line pos -1, len=%d, %s",
                                      static_cast<int>(line.size()), line.c_str());
            m_version = "1.1";
            m_status = "500";
            m_statusText = "No Http Found";
            OnFirst();
            OnHeaderComplete();
            return false;
        }
        // The words from the match: version (or "HTTP"), status, status text.
        auto nextWord = [](std::string& text) {
            text.erase(0, std::min(text.find_first_not_of(' '), text.size()));
            size_t sp = text.find(' ');
            std::string word = text.substr(0, sp);
            text.erase(0, sp == std::string::npos ? text.size() : sp);
            return word;
        };
        std::string rest = line.substr(pos);
        std::string first = nextWord(rest);
        m_status = nextWord(rest);
        rest.erase(0, std::min(rest.find_first_not_of(' '), rest.size()));
        m_statusText = rest;
        m_version = slash ? first : "1.1";
        OnFirst();
        return true;
    }
    if (line.empty()) {
        setLineProtocol(false);
        m_headerSection = false;
        uint64_t generation = m_generation;
        OnHeaderComplete();
        if (generation != m_generation) return false;
        if (m_chunked) return true;
        if (!m_lengthSeen && m_bodyUntilClose) {
            // Without a length the body runs to the close; these statuses
            // carry none.
            bool bodiless = m_status == "204" || m_status == "304" || (!m_status.empty() && m_status[0] == '1');
            if (!bodiless) {
                m_untilClose = true;
                return true;
            }
        }
        if (m_remaining == 0) return OnDataComplete();
        return true;
    }
    size_t colon = line.find(':');
    std::string name = line.substr(0, colon);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    name.erase(0, std::min(name.find_first_not_of(" \t"), name.size()));
    std::string value;
    if (colon != std::string::npos) {
        value = line.substr(colon + 1);
        value.erase(0, std::min(value.find_first_not_of(" \t"), value.size()));
    }
    OnHeader(name, value);
    if (::strcasecmp(name.c_str(), "content-length") == 0) {
        m_remaining = std::strtoull(value.c_str(), nullptr, 10);
        m_lengthSeen = true;
    } else if (::strcasecmp(name.c_str(), "transfer-encoding") == 0 && ::strcasecmp(value.c_str(), "chunked") == 0) {
        m_chunked = true;
    }
    if (m_headerCount++ > m_maxHeaderCount) {
        Logger::m_instance.logger(2, "%s OnLine http header count exceeds builtin limit of %d", "[flv]",
                                  static_cast<int>(m_maxHeaderCount));
        closeTcpChannel();
        return false;
    }
    return true;
}

void HTTPSocket::OnRawData(const char* data, uint32_t len) {
    if (m_headerSection) return;
    if (!m_chunked) {
        // An answer without a length was complete at its empty line (or
        // runs to the close): what still arrives is handed on as body, and
        // nothing completes it a second time.
        if (m_untilClose || !m_lengthSeen) {
            OnData(data, len);
            return;
        }
        // Bytes past the announced length are not part of this response.
        uint64_t n = std::min<uint64_t>(len, m_remaining);
        if (n == 0) return;
        OnData(data, static_cast<uint32_t>(n));
        m_remaining -= n;
        if (m_remaining == 0) OnDataComplete();
        return;
    }
    uint32_t i = 0;
    while (i < len) {
        switch (m_chunkState) {
            case 0:
            case 4: {
                m_chunkLine.push_back(data[i++]);
                if (m_chunkLine.size() > kMaxChunkLine) {
                    Logger::m_instance.logger(2, "%s chunk line too long, connection closed", "[flv]");
                    closeTcpChannel();
                    return;
                }
                size_t n = m_chunkLine.size();
                if (n < 2 || m_chunkLine[n - 2] != '\r' || m_chunkLine[n - 1] != '\n') break;
                std::string text = m_chunkLine.substr(0, n - 2);
                m_chunkLine.clear();
                if (m_chunkState == 4) {
                    // Trailer fields end at an empty line, which ends the body.
                    if (text.empty()) {
                        finishChunkedBody(data + i, len - i);
                        return;
                    }
                    break;
                }
                const uint64_t size = Utility::hex2unsigned(text.substr(0, text.find(';')));
                m_chunkSize = size;
                m_chunkState = size != 0 ? 1 : 4;
                break;
            }
            case 1: {
                uint64_t n = std::min<uint64_t>(m_chunkSize, len - i);
                OnData(data + i, static_cast<uint32_t>(n));
                i += static_cast<uint32_t>(n);
                m_chunkSize -= n;
                if (m_chunkSize == 0) m_chunkState = 2;
                break;
            }
            case 2:
            case 3:
                // The CR and the LF after the chunk's data, taken unread.
                ++i;
                m_chunkState = m_chunkState == 2 ? 3 : 0;
                break;
            default:
                return;
        }
    }
}

void HTTPSocket::finishChunkedBody(const char* rest, uint32_t len) {
    uint64_t generation = m_generation;
    OnDataComplete();
    if (generation != m_generation) return;
    m_chunked = false;
    setLineProtocol(true);
    m_firstLine = true;
    m_headerSection = true;
    m_remaining = 0;
    m_lengthSeen = false;
    // The chunk state stays at its end: every owner resets the parser
    // before it is given another answer.
    if (len == 0) return;
    std::memcpy(m_scratch.data(), rest, len);
    onBinData(m_scratch.data(), len);
}

void HTTPSocket::url_this(const std::string& url, std::string& protocol, std::string& host, uint16_t& port,
                          std::string& path, std::string& file) {
    size_t slash = url.find('/');
    protocol = url.substr(0, slash);
    port = ::strcasecmp(protocol.c_str(), "https:") == 0 ? 443 : 80;
    size_t b = slash == std::string::npos ? url.size() : url.find_first_not_of('/', slash);
    if (b == std::string::npos) b = url.size();
    size_t e = url.find('/', b);
    std::string authority = url.substr(b, e == std::string::npos ? std::string::npos : e - b);
    path = "/" + (e == std::string::npos ? std::string() : url.substr(e + 1));
    size_t at = authority.find('@');
    host = authority;
    if (at != std::string::npos && at > 0 && at + 1 < authority.size()) {
        std::string user = authority.substr(0, at);
        host = authority.substr(at + 1);
        size_t c = user.find(':');
        if (c != std::string::npos && c > 0 && c + 1 < user.size()) {
            std::string encoded;
            Base64().encode(user, encoded, false);
            AddResponseHeader("Authorization", "Basic " + encoded);
        }
    }
    size_t colon = host.find(':');
    if (colon != std::string::npos) {
        // The decimal number the port text begins with; an empty port, or
        // one no port number can be, leaves the scheme's port.
        uint64_t p = 0;
        size_t i = colon + 1;
        for (; i < host.size() && host[i] >= '0' && host[i] <= '9' && p <= 65535; ++i) p = p * 10 + (host[i] - '0');
        if (i > colon + 1 && p <= 65535) port = static_cast<uint16_t>(p);
        host = host.substr(0, colon);
    }
    file.clear();
    size_t end = path.size();
    while (end > 0 && path[end - 1] == '/') --end;
    size_t begin = path.rfind('/', end == 0 ? 0 : end - 1);
    if (end > 0) file = path.substr(begin + 1, end - begin - 1);
}

// ---- HttpClientSocket ----

HttpClientSocket::~HttpClientSocket() {
    if (!m_callerBuffer) std::free(m_data);
}

void HttpClientSocket::resetHttpClientSocket() {
    if (!m_callerBuffer) std::free(m_data);
    m_data = nullptr;
    m_dataSize = 0;
    m_contentLength = 0;
    m_fileLength = 0;
    m_contentLengthSeen = false;
    m_content.clear();
    m_callerBuffer = false;
    m_pos = 0;
    m_complete = false;
    m_closeOnComplete = false;
    m_protocol.clear();
    m_host.clear();
    m_port = 80;
    m_file.clear();
    m_contentType.clear();
    m_location.clear();
    m_zqsType.clear();
    m_contentEncoding.clear();
}

void HttpClientSocket::closeAndReset() {
    closeTcpChannel();
    resetHttpLink();
    resetHTTPSocket();
    resetHttpClientSocket();
}

void HttpClientSocket::SetDataPtr(char* buffer, uint64_t size) {
    if (!m_callerBuffer) std::free(m_data);
    m_data = buffer;
    m_dataSize = size;
    m_callerBuffer = true;
}

void HttpClientSocket::sendRequest(bool http10, const std::string& method) {
    SetMethod(method);
    AddResponseHeader("Accept",
                      "text/xml,application/xml,application/xhtml+xml,text/html;q=0.9,text/plain;q=0.8,video/x-mng,"
                      "image/png,image/jpeg,image/gif;q=0.2,*/*;q=0.1");
    AddResponseHeader("Accept-Language", "en-us,en;q=0.5");
    AddResponseHeader("Accept-Encoding", "gzip,deflate");
    AddResponseHeader("Accept-Charset", "ISO-8859-1,utf-8;q=0.7,*;q=0.7");
    AddResponseHeader("User-agent", MyUseragent());
    if (http10) {
        SetHttpVersion("HTTP/1.0");
    } else {
        SetHttpVersion("HTTP/1.1");
        AddResponseHeader("Connection", "Keep-Alive");
    }
    if (m_port == 80 || m_port == 443)
        AddResponseHeader("Host", m_host);
    else
        AddResponseHeader("Host", m_host + ":" + std::to_string(m_port));
    SendRequest();
}

void HttpClientSocket::Url(const std::string& url, std::string& host, uint16_t& port) {
    std::string path;
    url_this(url, m_protocol, m_host, m_port, path, m_file);
    SetUrl(path);
    host = m_host;
    port = m_port;
}

void HttpClientSocket::parseUrl(const std::string& url, std::string& host, uint16_t& port, std::string& path) {
    size_t colon = url.find(':');
    std::string scheme = colon == std::string::npos ? std::string() : url.substr(0, colon);
    port = ::strcasecmp(scheme.c_str(), "https") == 0 ? 443 : 80;
    size_t b = colon == std::string::npos ? 0 : url.find_first_not_of('/', colon + 1);
    if (b == std::string::npos) b = url.size();
    size_t e = url.find('/', b);
    host = url.substr(b, e == std::string::npos ? std::string::npos : e - b);
    path = "/" + (e == std::string::npos ? std::string() : url.substr(e + 1));
    size_t hc = host.find(':');
    if (hc != std::string::npos) {
        uint64_t p = 0;
        if (parseUnsigned(host.substr(hc + 1), 10, p) && p <= 65535) port = static_cast<uint16_t>(p);
        host = host.substr(0, hc);
    }
}

void HttpClientSocket::OnFirst() { m_content = GetHttpVersion() + " " + GetStatus() + " " + GetStatusText() + "\r\n"; }

void HttpClientSocket::OnHeader(const std::string& name, const std::string& value) {
    m_content += name + ": " + value + "\r\n";
    const char* n = name.c_str();
    if (::strcasecmp(n, "content-length") == 0) {
        m_contentLength = std::strtoull(value.c_str(), nullptr, 10);
        m_contentLengthSeen = true;
    } else if (::strcasecmp(n, "content-type") == 0) {
        m_contentType = value;
    } else if (::strcasecmp(n, "location") == 0) {
        m_location = value;
    } else if (::strcasecmp(n, "zqstype") == 0) {
        m_zqsType = value;
    } else if (::strcasecmp(n, "content-encoding") == 0) {
        m_contentEncoding = value;
    } else if (::strcasecmp(n, "Content-Range") == 0) {
        size_t slash = value.find('/');
        std::string text = slash == std::string::npos ? std::string() : value.substr(slash + 1);
        m_fileLength = std::strtoull(text.c_str(), nullptr, 10);
        Logger::m_instance.logger(2, "--OnHeader--file_str=%s", text.c_str());
    }
}

void HttpClientSocket::markComplete() {
    m_complete = true;
    OnContent();
    if (m_closeOnComplete) closeTcpChannel();
}

void HttpClientSocket::OnHeaderComplete() {
    if (m_data == nullptr && m_contentLength != 0) {
        // The body is held at the length the answer announces; one that no
        // buffer can hold ends the exchange rather than the process.
        if (m_contentLength <= SIZE_MAX) m_data = static_cast<char*>(std::malloc(m_contentLength));
        if (m_data == nullptr) {
            Logger::m_instance.logger(2, "%s content length %llu cannot be held, connection closed", "[flv]",
                                      static_cast<unsigned long long>(m_contentLength));
            closeTcpChannel();
            return;
        }
        m_dataSize = m_contentLength;
    }
    if (m_contentLengthSeen && m_contentLength == 0) markComplete();
}

void HttpClientSocket::OnData(const char* data, uint32_t len) {
    // A body of unknown length (chunked or up to the close) grows the buffer.
    if (!m_contentLengthSeen && !m_callerBuffer && m_pos + len > m_dataSize && m_pos + len <= kMaxGrownBody) {
        uint64_t size = std::max<uint64_t>(m_pos + len, std::min<uint64_t>(kMaxGrownBody, m_dataSize * 2));
        if (char* grown = static_cast<char*>(std::realloc(m_data, size))) {
            m_data = grown;
            m_dataSize = size;
        }
    }
    uint64_t fit = m_pos < m_dataSize ? std::min<uint64_t>(len, m_dataSize - m_pos) : 0;
    if (fit != 0) std::memcpy(m_data + m_pos, data, fit);
    m_pos += fit;
    if (fit < len) Logger::m_instance.logger(2, "%s OnData content buffer overflow", "[flv]");
    if (m_contentLength != 0 && m_pos >= m_contentLength && !m_complete) markComplete();
}
