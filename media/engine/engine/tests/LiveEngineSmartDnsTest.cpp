// The DNS proxy the engine hands the transport: with no resolver of the
// application behind it, every question is answered with nothing, and the
// caller's lists stay as they were.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/engine/engine/LiveEngineSmartDns.h"

namespace {

TEST(LiveEngineSmartDns, WithoutAResolverEveryQuestionIsAnsweredWithNothing) {
    LiveEngineSmartDns dns;
    EXPECT_EQ(dns.dnsDelegate(), nullptr);
    ISmartDnsProxy& proxy = dns;
    const std::vector<std::string> given{"10.0.0.1"};
    std::vector<std::string> ips = given;
    std::vector<std::string> hosts{"media.example"};
    proxy.setPreResolveHosts(hosts);
    proxy.getByName("media.example", ips);
    EXPECT_EQ(ips, given);
    proxy.getByNameWithReqId("media.example", 7u, 1, 42ull, ips);
    EXPECT_EQ(ips, given);
    EXPECT_EQ(proxy.getNextRequstId(), 0u);
    proxy.cancelRequest("media.example", 42ull);
    EXPECT_EQ(proxy.getClientWanIP(), "");
    proxy.release();
    EXPECT_EQ(hosts, std::vector<std::string>{"media.example"});
}

}  // namespace
