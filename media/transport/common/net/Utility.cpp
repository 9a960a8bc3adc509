#include "media/transport/common/net/Utility.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "media/transport/common/net/Base64.h"
#include "media/transport/common/net/Ipv4Address.h"
#include "media/transport/common/net/Parse.h"

std::string Utility::m_host;
uint32_t Utility::m_ip = 0;
std::string Utility::m_addr;
bool Utility::m_local_resolved = false;

namespace {
bool looksNumericIpv4(const std::string& s) {
    if (s.empty()) return false;
    int dots = 0;
    for (char c : s) {
        if (c == '.')
            ++dots;
        else if (c < '0' || c > '9')
            return false;
    }
    return dots == 3;
}
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

Utility::Rng::Rng(uint64_t seed) {
    m_state[0] = static_cast<uint32_t>(seed);
    for (int i = 1; i < kSize; ++i)
        m_state[i] = 1812433253ull * (m_state[i - 1] ^ (m_state[i - 1] >> 30)) + static_cast<uint64_t>(i);
    m_index = 0;
}

void Utility::Rng::regenerate() {
    for (int i = 0; i < kSize; ++i) {
        int j = (i + 1) % kSize;
        int k = (i + 397) % kSize;
        uint64_t y = (m_state[i] & 0x80000000ull) | (m_state[j] & 0x7ffffffeull);
        m_state[i] = m_state[k] ^ (y >> 1) ^ ((m_state[j] & 1) ? 0x9908b0dfull : 0);
    }
}

uint64_t Utility::Rng::Get() {
    uint64_t v = m_state[m_index++];
    if (m_index == kSize) {
        regenerate();
        m_index = 0;
    }
    return v;
}

std::string Utility::base64(const std::string& in) {
    std::string out;
    Base64().encode(in, out, false);
    return out;
}

std::string Utility::base64d(const std::string& in) {
    std::string out;
    Base64().decode(in, out);
    return out;
}

std::string Utility::l2string(long v) {
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%ld", v);
    return buf;
}

std::string Utility::bigint2string(int64_t v) {
    if (v < 0) return "-" + bigint2string(static_cast<uint64_t>(0) - static_cast<uint64_t>(v));
    return bigint2string(static_cast<uint64_t>(v));
}

std::string Utility::bigint2string(uint64_t v) {
    if (v == 0) return "0";
    std::string s;
    while (v != 0) {
        s.insert(s.begin(), static_cast<char>('0' + v % 10));
        v /= 10;
    }
    return s;
}

uint64_t Utility::atoi64(const std::string& s) {
    uint64_t v = 0;
    for (char c : s) v = v * 10 + static_cast<uint64_t>(static_cast<int64_t>(c - '0'));
    return v;
}

unsigned int Utility::hex2unsigned(const std::string& s) {
    unsigned int v = 0;
    for (char c : s) {
        unsigned int d;
        if (c < 'A')
            d = static_cast<unsigned int>(c - '0');
        else if (c < 'a')
            d = static_cast<unsigned int>(c - 'A' + 10);
        else
            d = static_cast<unsigned int>(c - 'a' + 10);
        v = v * 16 + d;
    }
    return v;
}

std::string Utility::rfc1738_encode(const std::string& s) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string Utility::rfc1738_decode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

bool Utility::isipv4(const std::string& s) { return looksNumericIpv4(s); }

bool Utility::isipv6(const std::string& s) {
    if (s.empty()) return true;
    size_t colons = 0, dots = 0;
    for (char c : s) {
        colons += c == ':';
        dots += c == '.';
    }
    if (s.size() > 1 && colons > 7) return false;
    if (dots != 0 && dots != 3) return false;
    Parse pa(s, ":.");
    for (;;) {
        std::string w = pa.getword();
        if (w.empty()) break;
        if (w.size() > 4) return false;
        for (char c : w)
            if (hexValue(c) < 0) return false;
    }
    return true;
}

bool Utility::u2ip(const std::string& host, uint32_t& ip) {
    sockaddr_in sa{};
    if (!u2ip(host, sa, 0)) {
        ip = 0;
        return false;
    }
    ip = sa.sin_addr.s_addr;
    return true;
}

bool Utility::u2ip(const std::string& host, sockaddr_in& sa, int flags) {
    std::memset(&sa, 0, sizeof(sa));
    sa.sin_family = AF_INET;
    addrinfo hints{};
    hints.ai_flags = flags | (looksNumericIpv4(host) ? AI_NUMERICHOST : 0);
    hints.ai_family = AF_UNSPEC;
    addrinfo* res = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || res == nullptr) return false;
    std::vector<in_addr> candidates;
    int v6 = 0;
    for (addrinfo* ai = res; ai != nullptr; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET && ai->ai_addr != nullptr) {
            candidates.push_back(reinterpret_cast<sockaddr_in*>(ai->ai_addr)->sin_addr);
        } else if (ai->ai_family == AF_INET6 && ai->ai_addr != nullptr && v6 < 5) {
            ++v6;
            in_addr a;
            std::memcpy(&a, reinterpret_cast<sockaddr_in6*>(ai->ai_addr)->sin6_addr.s6_addr + 12, 4);
            candidates.push_back(a);
        }
    }
    ::freeaddrinfo(res);
    if (candidates.empty()) return false;
    sa.sin_addr = candidates[Rnd() % candidates.size()];
    return true;
}

void Utility::l2ip(uint32_t ip, std::string& out) {
    in_addr a;
    a.s_addr = ip;
    l2ip(a, out);
}

void Utility::l2ip(const in_addr& ip, std::string& out) {
    char buf[INET_ADDRSTRLEN];
    out = ::inet_ntop(AF_INET, &ip, buf, sizeof(buf)) != nullptr ? buf : "";
}

bool Utility::reverse(const sockaddr* sa, socklen_t len, std::string& host, int flags) {
    std::string service;
    return reverse(sa, len, host, service, flags);
}

bool Utility::reverse(const sockaddr* sa, socklen_t len, std::string& host, std::string& service, int flags) {
    host.clear();
    service.clear();
    char h[NI_MAXHOST];
    if (sa == nullptr || ::getnameinfo(sa, len, h, sizeof(h), nullptr, 0, flags) != 0) return false;
    host = h;
    return true;
}

void Utility::ResolveLocal() {
    char h[256] = {};
    if (::gethostname(h, 255) == 0) {
        uint32_t ip = 0;
        if (u2ip(h, ip)) {
            m_ip = ip;
            l2ip(ip, m_addr);
        } else {
            m_ip = 0;
        }
    }
    m_host = h;
    m_local_resolved = true;
}

const std::string& Utility::GetLocalHostname() {
    if (!m_local_resolved) ResolveLocal();
    return m_host;
}

uint32_t Utility::GetLocalIP() {
    if (!m_local_resolved) ResolveLocal();
    return m_ip;
}

const std::string& Utility::GetLocalAddress() {
    if (!m_local_resolved) ResolveLocal();
    return m_addr;
}

std::string Utility::GetEnv(const std::string& name) {
    const char* v = ::getenv(name.c_str());
    return v != nullptr ? v : "";
}

int Utility::SetEnv(const std::string& name, const std::string& value) {
    return ::setenv(name.c_str(), value.c_str(), 1);
}

std::string Utility::Sa2String(const sockaddr* sa) {
    if (sa == nullptr || sa->sa_family != AF_INET) return "";
    const sockaddr_in* in = reinterpret_cast<const sockaddr_in*>(sa);
    std::string ip;
    l2ip(in->sin_addr, ip);
    return ip + ":" + std::to_string(ntohs(in->sin_port));
}

int Utility::GetTime(timeval* tv) { return ::gettimeofday(tv, nullptr); }

SocketAddress* Utility::CreateAddress(const sockaddr* sa, socklen_t len) {
    if (sa == nullptr || len != sizeof(sockaddr_in) || sa->sa_family != AF_INET) return nullptr;
    sockaddr_in in;
    std::memcpy(&in, sa, sizeof(in));
    return new Ipv4Address(in);
}

uint64_t Utility::Rnd() {
    static Rng generator(static_cast<uint64_t>(std::time(nullptr)));
    return generator.Get();
}

bool Utility::u2service(const std::string& name, int& service, int flags) {
    addrinfo hints{};
    hints.ai_flags = flags;
    addrinfo* res = nullptr;
    if (::getaddrinfo(nullptr, name.c_str(), &hints, &res) != 0 || res == nullptr) {
        service = 0;
        return false;
    }
    service = res->ai_protocol;
    ::freeaddrinfo(res);
    return true;
}

pthread_t Utility::ThreadID() { return ::pthread_self(); }

std::string Utility::ToLower(const std::string& s) {
    std::string r = s;
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

std::string Utility::ToUpper(const std::string& s) {
    std::string r = s;
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return r;
}

std::string Utility::ToString(double d) {
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%f", d);
    return buf;
}

std::string Utility::Stack() { return "Not available"; }

std::string Utility::FromUtf8(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char a = static_cast<unsigned char>(s[i]);
        if ((a & 0xE0) == 0xC0 && i + 1 < s.size() && (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80) {
            out += static_cast<char>(((a << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3F)) & 0xFF);
            ++i;
        } else {
            out += static_cast<char>(a);
        }
    }
    return out;
}

std::string Utility::ToUtf8(const std::string& s) {
    std::string out;
    for (unsigned char b : s) {
        if (b < 0x80) {
            out += static_cast<char>(b);
        } else {
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

Utility::Uri::Uri(const std::string& input) : url(input), path(input) {
    size_t sep = input.find("://");
    if (input.size() > 2 && sep != std::string::npos) {
        protocol = ToLower(input.substr(0, sep));
        port = protocol == "http" ? 80 : protocol == "https" ? 443 : 0;
        host = input.substr(sep + 3);
        size_t slash = host.find('/');
        if (slash != std::string::npos) {
            path = host.substr(slash);
            host = host.substr(0, slash);
        }
        size_t at = host.find('@');
        if (at != std::string::npos) {
            user = host.substr(0, at);
            host = host.substr(at + 1);
            size_t colon = user.find(':');
            if (colon != std::string::npos) {
                password = user.substr(colon + 1);
                user = user.substr(0, colon);
            }
        }
        size_t colon = host.find(':');
        if (colon != std::string::npos) {
            port = std::atoi(host.substr(colon + 1).c_str());
            host = host.substr(0, colon);
        }
    }
    size_t q = path.find('?');
    if (q != std::string::npos) {
        uri = path.substr(0, q);
        query_string = path.substr(q + 1);
    } else {
        uri = path;
    }
    size_t lastSlash = uri.rfind('/');
    if (lastSlash != std::string::npos) file = uri.substr(lastSlash + 1);
    size_t dot = uri.rfind('.');
    if (dot != std::string::npos) ext = uri.substr(dot + 1);
}

Utility::Path::Path(const std::string& input) {
    std::string p = input;
    for (char& c : p)
        if (c == '\\') c = '/';
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        dir = p;
        return;
    }
    size_t slash = p.rfind('/');
    if (slash != std::string::npos) {
        dir = p.substr(0, slash + 1);
        file = p.substr(slash + 1);
    } else {
        file = p;
    }
    size_t dot = file.rfind('.');
    if (dot != std::string::npos) ext = file.substr(dot + 1);
}
