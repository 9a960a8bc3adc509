#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "media/transport/common/net/Ipv4Address.h"
#include "media/transport/common/net/Parse.h"
#include "media/transport/common/net/Utility.h"

TEST(UtilityTest, NumberTexts) {
    EXPECT_EQ(Utility::hex2unsigned("1a"), 26u);
    EXPECT_EQ(Utility::hex2unsigned("1A"), 26u);
    EXPECT_EQ(Utility::hex2unsigned("ff"), 255u);
    EXPECT_EQ(Utility::hex2unsigned(""), 0u);
    EXPECT_EQ(Utility::bigint2string(int64_t(-12)), "-12");
    EXPECT_EQ(Utility::bigint2string(int64_t(0)), "0");
    EXPECT_EQ(Utility::bigint2string(uint64_t(18446744073709551615ull)), "18446744073709551615");
    EXPECT_EQ(Utility::bigint2string(int64_t(INT64_MIN)), "-9223372036854775808");
    EXPECT_EQ(Utility::atoi64("1234567890123"), 1234567890123ull);
    EXPECT_EQ(Utility::l2string(-5), "-5");
    EXPECT_EQ(Utility::ToString(1.5), "1.500000");
}

TEST(UtilityTest, UrlEncoding) {
    EXPECT_EQ(Utility::rfc1738_encode("a b&c"), "a+b%26c");
    EXPECT_EQ(Utility::rfc1738_decode("a+b%26c%2"), "a b&c%2");
    EXPECT_EQ(Utility::rfc1738_decode("%4a%4A"), "JJ");
}

TEST(UtilityTest, AddressTextTests) {
    struct Case {
        const char* text;
        bool v4;
    } v4[] = {{"1.2.3.4", true}, {"1..2.3", true}, {"1.2.3", false}, {"1.2.3.a", false}, {"", false}};
    for (const auto& c : v4) EXPECT_EQ(Utility::isipv4(c.text), c.v4) << c.text;
    struct Case6 {
        const char* text;
        bool v6;
    } v6[] = {{"::1", true},       {"fe80::1:abcd", true},   {"1:2:3:4:5:6:7:8:9", false},
              {"12345::1", false}, {"::ffff:1.2.3.4", true}, {"g::1", false},
              {"", true},          {"1.2.3", false}};
    for (const auto& c : v6) EXPECT_EQ(Utility::isipv6(c.text), c.v6) << c.text;
}

TEST(UtilityTest, ResolveLoopback) {
    uint32_t ip = 0;
    EXPECT_TRUE(Utility::u2ip("127.0.0.1", ip));
    EXPECT_EQ(ip, htonl(INADDR_LOOPBACK));
    EXPECT_TRUE(Utility::u2ip("localhost", ip));
    // Looks numeric, so it is parsed locally and fails without a lookup.
    EXPECT_FALSE(Utility::u2ip("999.1.1.1", ip));
    EXPECT_EQ(ip, 0u);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(80);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(Utility::Sa2String(reinterpret_cast<sockaddr*>(&sa)), "127.0.0.1:80");
    std::string host;
    EXPECT_TRUE(Utility::reverse(reinterpret_cast<sockaddr*>(&sa), sizeof(sa), host, NI_NUMERICHOST));
    EXPECT_EQ(host, "127.0.0.1");
    SocketAddress* made = Utility::CreateAddress(reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Convert(true), "127.0.0.1:80");
    delete made;
    EXPECT_EQ(Utility::CreateAddress(reinterpret_cast<sockaddr*>(&sa), 28), nullptr);
}

TEST(UtilityTest, RngFollowsSeedingAndTwist) {
    Utility::Rng r(5);
    EXPECT_EQ(r.Get(), 5u);
    uint64_t s1 = 1812433253ull * (5 ^ (5 >> 30)) + 1;
    EXPECT_EQ(r.Get(), s1);
    // After 624 values the state is regenerated and values keep coming.
    for (int i = 2; i < 624; ++i) r.Get();
    Utility::Rng again(5);
    for (int i = 0; i < 624; ++i) again.Get();
    EXPECT_EQ(r.Get(), again.Get());
}

TEST(UtilityTest, UriSplitting) {
    Utility::Uri u("http://user@host:8080/dir/f.txt?x=1");
    EXPECT_EQ(u.protocol, "http");
    EXPECT_EQ(u.user, "user");
    EXPECT_EQ(u.host, "host");
    EXPECT_EQ(u.port, 8080);
    EXPECT_EQ(u.path, "/dir/f.txt?x=1");
    EXPECT_EQ(u.uri, "/dir/f.txt");
    EXPECT_EQ(u.query_string, "x=1");
    EXPECT_EQ(u.file, "f.txt");
    EXPECT_EQ(u.ext, "txt");
    Utility::Uri p("HTTP://me:secret@h/");
    EXPECT_EQ(p.user, "me");
    EXPECT_EQ(p.password, "secret");
    EXPECT_EQ(p.port, 80);
    Utility::Uri s("https://host");
    EXPECT_EQ(s.port, 443);
    EXPECT_EQ(s.path, "https://host");
}

TEST(UtilityTest, PathSplitting) {
    char dir[] = "/tmp/h5pathXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    Utility::Path d(dir);
    EXPECT_EQ(d.dir, dir);
    EXPECT_TRUE(d.file.empty());
    Utility::Path f("a\\b\\c.tar.gz");
    EXPECT_EQ(f.dir, "a/b/");
    EXPECT_EQ(f.file, "c.tar.gz");
    EXPECT_EQ(f.ext, "gz");
    rmdir(dir);
}

TEST(UtilityTest, Utf8Conversions) {
    std::string latin1 = "a\xe9\xff";
    std::string utf8 = Utility::ToUtf8(latin1);
    EXPECT_EQ(utf8, "a\xc3\xa9\xc3\xbf");
    EXPECT_EQ(Utility::FromUtf8(utf8), latin1);
    EXPECT_EQ(Utility::ToUpper("abZ1\xe9"), "ABZ1\xe9");
    EXPECT_EQ(Utility::ToLower("ABz"), "abz");
}

TEST(UtilityTest, EnvironmentAndLocalHost) {
    // The answer is the system call's: 0 on success, -1 on failure.
    EXPECT_EQ(Utility::SetEnv("H5_UTILITY_TEST", "v1"), 0);
    EXPECT_EQ(Utility::GetEnv("H5_UTILITY_TEST"), "v1");
    EXPECT_EQ(Utility::SetEnv("H5_UTILITY_TEST", "v2"), 0);
    EXPECT_EQ(Utility::GetEnv("H5_UTILITY_TEST"), "v2");
    EXPECT_EQ(Utility::SetEnv("H5=BAD", "v"), -1);
    EXPECT_EQ(Utility::GetEnv("H5_UTILITY_TEST_UNSET"), "");
    EXPECT_EQ(Utility::Stack(), "Not available");
}

TEST(ParseTest, Words) {
    Parse status("GET /index HTTP/1.1");
    EXPECT_EQ(status.getword(), "GET");
    EXPECT_EQ(status.getword(), "/index");
    EXPECT_EQ(status.getrest(), "HTTP/1.1");

    Parse colon("a::b", ":");
    EXPECT_EQ(colon.getword(), "a");
    EXPECT_EQ(colon.getword(), "b");
    EXPECT_EQ(colon.getword(), "");

    Parse lines("a\r\nb");
    EXPECT_EQ(lines.getline(), "a");
    EXPECT_EQ(lines.getline(), "b");

    Parse only("k1=v1;k2", ";", 0);
    EXPECT_EQ(only.getsplit(), "k1");
    EXPECT_EQ(only.getsplit(), "=");
    EXPECT_EQ(only.getsplit(), "v1");
    EXPECT_EQ(only.getsplit(), "k2");

    Parse num("  42 7", "");
    EXPECT_EQ(num.getwordlen(), 2);
    EXPECT_EQ(num.getvalue(), 42);
    std::string padded;
    num.getword(padded, "0", 3);
    EXPECT_EQ(padded, "007");
    // A fill longer than one character is laid down whole, so it may pass
    // the width; a word that already reaches the width takes no fill.
    Parse wide("x yyy");
    wide.getword(padded, "ab", 4);
    EXPECT_EQ(padded, "ababx");
    wide.getword(padded, "", 3);
    EXPECT_EQ(padded, "yyy");

    Parse brk("a,b", "");
    brk.setbreak(',');
    EXPECT_EQ(brk.getword(), "a");
    EXPECT_EQ(brk.getword(), "b");
}

// Padding repeats the fill until the width is reached; the callers give a
// fill to repeat, and an empty one is theirs to avoid: it never gets there.
TEST(ParseDeathTest, AnEmptyFillNeverReachesTheWidth) {
    EXPECT_EXIT(
        {
            ::alarm(2);
            Parse p("8");
            std::string out;
            p.getword(out, "", 3);
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGALRM), "");
}
