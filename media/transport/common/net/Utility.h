#pragma once

#include <netinet/in.h>
#include <pthread.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cstdint>
#include <string>

class SocketAddress;

// Static text, number and address helpers of the media links' HTTP client
// and a few other modules.
class Utility {
public:
    // Mersenne-Twister-style generator over 624 64-bit words, returned as
    // stored (no tempering): the first value after seeding is the seed.
    class Rng {
    public:
        static constexpr int kSize = 624;
        explicit Rng(uint64_t seed);
        uint64_t Get();

    private:
        void regenerate();
        int m_index = 0;
        uint64_t m_state[kSize];
    };

    struct Uri {
        explicit Uri(const std::string& url);
        std::string url, uri, query_string, protocol, host;
        int port = 0;
        std::string path, file, ext, user, password;
    };

    struct Path {
        explicit Path(const std::string& path);
        std::string dir, file, ext;
    };

    // Case-insensitive ordering of header maps.
    struct ncmap_compare {
        bool operator()(const std::string& a, const std::string& b) const {
            return strcasecmp(a.c_str(), b.c_str()) < 0;
        }
    };

    static std::string base64(const std::string& in);
    static std::string base64d(const std::string& in);
    static std::string l2string(long v);
    static std::string bigint2string(int64_t v);
    static std::string bigint2string(uint64_t v);
    static uint64_t atoi64(const std::string& s);
    static unsigned int hex2unsigned(const std::string& s);
    static std::string rfc1738_encode(const std::string& s);
    static std::string rfc1738_decode(const std::string& s);
    static bool isipv4(const std::string& s);
    static bool isipv6(const std::string& s);
    static bool u2ip(const std::string& host, uint32_t& ip);
    static bool u2ip(const std::string& host, sockaddr_in& sa, int flags);
    static void l2ip(uint32_t ip, std::string& out);
    static void l2ip(const in_addr& ip, std::string& out);
    static bool reverse(const sockaddr* sa, socklen_t len, std::string& host, int flags);
    static bool reverse(const sockaddr* sa, socklen_t len, std::string& host, std::string& service, int flags);
    static void ResolveLocal();
    static const std::string& GetLocalHostname();
    static uint32_t GetLocalIP();
    static const std::string& GetLocalAddress();
    static std::string GetEnv(const std::string& name);
    // setenv()'s own answer: 0, or -1 when the variable cannot be set.
    static int SetEnv(const std::string& name, const std::string& value);
    static std::string Sa2String(const sockaddr* sa);
    static int GetTime(timeval* tv);
    static SocketAddress* CreateAddress(const sockaddr* sa, socklen_t len);
    static uint64_t Rnd();
    static bool u2service(const std::string& name, int& service, int flags);
    static pthread_t ThreadID();
    static std::string ToLower(const std::string& s);
    static std::string ToUpper(const std::string& s);
    static std::string ToString(double d);
    static std::string Stack();
    static std::string FromUtf8(const std::string& s);
    static std::string ToUtf8(const std::string& s);

    static std::string m_host;
    static uint32_t m_ip;
    static std::string m_addr;
    static bool m_local_resolved;
};
