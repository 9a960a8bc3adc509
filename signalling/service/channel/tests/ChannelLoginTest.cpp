// Login, logout and broadcast subscriptions through the channel object over
// the real core against the loopback peer.
#include "signalling/service/channel/tests/ChannelTestSupport.h"

namespace channel_test {
namespace {

class ChannelLogin : public ChannelFixture {};

// Answers with fixed credential bytes and notes the threads it was asked on.
class TokenProvider : public ZQServiceTokenDelegate {
public:
    explicit TokenProvider(std::optional<Bytes> token) : token_(std::move(token)) {}
    std::optional<Bytes> requestTokenBin(std::uint64_t uid) override {
        std::lock_guard<std::mutex> l(mu);
        uids.push_back(uid);
        threads.push_back(std::this_thread::get_id());
        return token_;
    }
    std::mutex mu;
    std::vector<std::uint64_t> uids;
    std::vector<std::thread::id> threads;

private:
    std::optional<Bytes> token_;
};

std::shared_ptr<LoginRequest> loginRequest(std::optional<std::uint64_t> uid) {
    auto r = std::make_shared<LoginRequest>();
    r->setMUid(uid);
    return r;
}

TEST_F(ChannelLogin, BindAsksTheProviderForTheCredentialAndBindsTheChannel) {
    connect();
    Bytes token(40);
    for (std::size_t i = 0; i < token.size(); ++i) token[i] = std::uint8_t(0x20 + i);
    auto provider = std::make_shared<TokenProvider>(token);
    auto r = loginRequest(42);
    r->setMBusinessContext("login-ctx");
    r->setMTokenType((std::int64_t(1) << 32) | 2);  // sent as 32 bits
    r->setMToken("never read");
    r->mClientHeaders()["client"] = "orvane";
    std::shared_ptr<LoginResponse> resp;
    const std::uint32_t id =
        channel->bindTokenProvider(r, provider, nullptr, outcomes.success<LoginResponse>(&resp), outcomes.failure());
    ASSERT_TRUE(oneOutcome(id));
    EXPECT_TRUE(outcomes.first(id).success);
    EXPECT_TRUE(outcomes.first(id).onMain);
    EXPECT_EQ(resp->mBusinessContext(), "login-ctx");
    EXPECT_EQ(resp->mResCode(), 200);
    EXPECT_EQ(resp->mResMsg(), "ok");
    EXPECT_EQ(resp->mServerHeaders(), nlohmann::json::object());
    ASSERT_TRUE(mainUntil([&] { return delegate->count("status 6") == 1; }));

    auto logins = svc->logins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].uid, 42u);
    EXPECT_EQ(logins[0].token, std::string(token.begin(), token.end()));
    EXPECT_EQ(logins[0].tokenType, 2u);
    EXPECT_EQ(logins[0].loginSeq, id);
    EXPECT_EQ(logins[0].clientHeaders.at("client"), "orvane");
    {
        std::lock_guard<std::mutex> l(provider->mu);
        ASSERT_EQ(provider->uids, std::vector<std::uint64_t>{42});
        EXPECT_NE(provider->threads[0], mainThread);  // answered on the core's thread
    }
    // The core logs the login with the credential's size, never its bytes.
    ASSERT_TRUE(mainUntil([&] { return log.has("token.size"); }));
    EXPECT_FALSE(log.has(std::string(token.begin(), token.end())));

    // The channel's calls now carry the bound user.
    echo("who");
    ASSERT_TRUE(oneOutcome(call("who")));
    EXPECT_EQ(svc->rpcCalls().at(0).uid, 42u);

    auto out = std::make_shared<LogoutRequest>();
    out->setMUid(42);
    out->setMBusinessContext("bye");
    std::shared_ptr<LogoutResponse> outResp;
    const std::uint32_t outId =
        channel->unBind(out, nullptr, outcomes.success<LogoutResponse>(&outResp), outcomes.failure());
    ASSERT_TRUE(oneOutcome(outId));
    EXPECT_EQ(outResp->mBusinessContext(), "bye");
    EXPECT_EQ(outResp->mResCode(), 200);
    EXPECT_EQ(svc->logouts(), std::vector<std::uint64_t>{42});
}

TEST_F(ChannelLogin, ProviderStaysUntilReplacedAndNoneMeansAnEmptyCredential) {
    connect();
    auto provider = std::make_shared<TokenProvider>(Bytes{'t', 'k'});
    ASSERT_TRUE(oneOutcome(channel->bindTokenProvider(loginRequest(7), provider, nullptr,
                                                      outcomes.success<LoginResponse>(), outcomes.failure())));
    // The plain form keeps the provider.
    ASSERT_TRUE(oneOutcome(
        channel->bindOption(loginRequest(8), nullptr, outcomes.success<LoginResponse>(), outcomes.failure())));
    // No provider removes it: the login goes out with an empty credential.
    ASSERT_TRUE(oneOutcome(channel->bindTokenProvider(loginRequest(9), nullptr, nullptr,
                                                      outcomes.success<LoginResponse>(), outcomes.failure())));
    // A provider with no answer also gives an empty credential.
    auto mute = std::make_shared<TokenProvider>(std::nullopt);
    ASSERT_TRUE(oneOutcome(channel->bindTokenProvider(loginRequest(10), mute, nullptr,
                                                      outcomes.success<LoginResponse>(), outcomes.failure())));
    auto logins = svc->logins();
    ASSERT_EQ(logins.size(), 4u);
    EXPECT_EQ(logins[0].token, "tk");
    EXPECT_EQ(logins[1].token, "tk");
    EXPECT_EQ(logins[2].token, "");
    EXPECT_EQ(logins[3].token, "");
    std::lock_guard<std::mutex> l(provider->mu);
    EXPECT_EQ(provider->uids, (std::vector<std::uint64_t>{7, 8}));
}

TEST_F(ChannelLogin, RefusedLoginGivesTheServerCode) {
    svc->setLoginResult(403);
    connect();
    const std::uint32_t id =
        channel->bindOption(loginRequest(42), nullptr, outcomes.success<LoginResponse>(), outcomes.failure());
    ASSERT_TRUE(oneOutcome(id));
    Outcome o = outcomes.first(id);
    EXPECT_FALSE(o.success);
    EXPECT_EQ(o.sdk, 1);
    EXPECT_EQ(o.srv, 403);
    EXPECT_EQ(o.error.code, 403);
    EXPECT_EQ(o.error.domain, Service::BindDesc(403));
    EXPECT_EQ(delegate->count("status 6"), 0u);
}

TEST_F(ChannelLogin, UidZeroOrAbsentIsRefusedAtOnce) {
    // Not open yet, so nothing but these calls draws ids.
    const std::optional<std::uint64_t> uids[] = {0, std::nullopt};
    for (std::uint32_t i = 0; i < 2; ++i) {
        const std::uint32_t drawn = 1000 * (i + 1) + 1;
        Service::gApp->setIdCounter(drawn - 1);
        const std::uint32_t id =
            channel->bindOption(loginRequest(uids[i]), nullptr, outcomes.success<LoginResponse>(), outcomes.failure());
        EXPECT_EQ(id, 0xFFFFFFFFu);
        ASSERT_TRUE(oneOutcome(drawn));  // the block gets the id that was drawn
        Outcome o = outcomes.first(drawn);
        EXPECT_TRUE(o.onMain);
        EXPECT_EQ(o.sdk, -5);
        EXPECT_EQ(o.srv, -255);
        EXPECT_EQ(o.error.code, -5);
        EXPECT_EQ(o.error.domain, "绑定UID=0非法(-5)");
        EXPECT_EQ(channel->pendingLoginCount(), 0u);
    }
    // Nothing reached the core.
    echo("next");
    connect();
    ASSERT_TRUE(oneOutcome(call("next")));
    EXPECT_TRUE(svc->logins().empty());
}

std::shared_ptr<BroadUserGroup> group(std::optional<std::uint64_t> type, std::optional<std::uint64_t> id) {
    auto g = std::make_shared<BroadUserGroup>();
    g->setMGrpType(type);
    g->setMGrpId(id);
    return g;
}

std::shared_ptr<BroadUserGroupString> named(OptString name) {
    auto g = std::make_shared<BroadUserGroupString>();
    g->setMGroup(std::move(name));
    return g;
}

TEST_F(ChannelLogin, SubscriptionsSendEachGroupOnceAndSkipIncompleteOnes) {
    connect();
    auto r = std::make_shared<BroadScribeRequest>();
    r->setMBusinessContext("sub-ctx");
    r->setMUserGrps({group(1, 100), group(1, 100), group(1, std::nullopt), group(std::nullopt, 5), nullptr, group(2, 7),
                     std::make_shared<BroadUserGroup>()});
    std::shared_ptr<BroadScribeResponse> resp;
    const std::uint32_t id =
        channel->subScribeBroad(r, nullptr, outcomes.success<BroadScribeResponse>(&resp), outcomes.failure());
    ASSERT_TRUE(oneOutcome(id));
    EXPECT_EQ(resp->mBusinessContext(), "sub-ctx");
    EXPECT_EQ(resp->mResCode(), 200);
    using Pairs = std::set<std::pair<std::uint64_t, std::uint64_t>>;
    EXPECT_EQ(svc->groups(), (Pairs{{1, 100}, {2, 7}, {0, 0}}));

    auto un = std::make_shared<BroadScribeRequest>();
    un->setMUserGrps({group(1, 100)});
    ASSERT_TRUE(oneOutcome(
        channel->unSubScribeBroad(un, nullptr, outcomes.success<BroadScribeResponse>(), outcomes.failure())));
    EXPECT_EQ(svc->groups(), (Pairs{{2, 7}, {0, 0}}));

    auto s = std::make_shared<BroadStrScribeRequest>();
    s->setMUserGrps({named("room-1"), named("room-1"), named(std::nullopt), nullptr, named("room-10")});
    std::shared_ptr<BroadStrScribeResponse> sresp;
    ASSERT_TRUE(oneOutcome(
        channel->subScribeStrBroad(s, nullptr, outcomes.success<BroadStrScribeResponse>(&sresp), outcomes.failure())));
    EXPECT_EQ(sresp->mResCode(), 200);
    EXPECT_EQ(svc->groupsV2(), (std::set<std::string>{"room-1", "room-10"}));
    auto sun = std::make_shared<BroadStrScribeRequest>();
    sun->setMUserGrps({named("room-1")});
    ASSERT_TRUE(oneOutcome(
        channel->unSubScribeStrBroad(sun, nullptr, outcomes.success<BroadStrScribeResponse>(), outcomes.failure())));
    EXPECT_EQ(svc->groupsV2(), (std::set<std::string>{"room-10"}));

    // All skipped: still sent, with no group.
    const std::size_t before = svc->subscribeRequests();
    auto empty = std::make_shared<BroadScribeRequest>();
    empty->setMUserGrps({nullptr, group(std::nullopt, std::nullopt)});
    ASSERT_TRUE(oneOutcome(
        channel->subScribeBroad(empty, nullptr, outcomes.success<BroadScribeResponse>(), outcomes.failure())));
    EXPECT_EQ(svc->subscribeRequests(), before + 1);
}

TEST_F(ChannelLogin, SubscriptionFailuresCarryTheirCodes) {
    svc->setSubscribeResult(500);
    connect();
    const std::uint32_t refused = channel->subScribeBroad(std::make_shared<BroadScribeRequest>(), nullptr,
                                                          outcomes.success<BroadScribeResponse>(), outcomes.failure());
    ASSERT_TRUE(oneOutcome(refused));
    Outcome o = outcomes.first(refused);
    EXPECT_EQ(o.sdk, 1);
    EXPECT_EQ(o.srv, 500);
    EXPECT_EQ(o.error.code, 500);
    EXPECT_EQ(o.error.domain, Service::SrvDesc(500));
}

}  // namespace
}  // namespace channel_test
