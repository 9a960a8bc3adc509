// The channel models, the text conversion and the translation of call options
// into the options of a core task.
#include <gtest/gtest.h>

#include "signalling/service/channel/ChannelModels.h"
#include "signalling/service/channel/ChannelService.h"
#include "signalling/service/core/ServiceTasks.h"

namespace {

TEST(ChannelModels, FreshModelsHoldEmptyValuesAndZeroNumbers) {
    RPCRequest rq;
    EXPECT_EQ(rq.mBusinessContext(), "");
    EXPECT_EQ(rq.mServerName(), "");
    EXPECT_EQ(rq.mFunctionName(), "");
    EXPECT_EQ(rq.mProtoType(), "");
    EXPECT_EQ(rq.mTraceId(), "");
    EXPECT_TRUE(rq.mRequestData().empty());
    EXPECT_EQ(rq.mRouteArgs(), nlohmann::json::object());
    EXPECT_EQ(rq.mClientHeaders(), nlohmann::json::object());

    RPCResponse rs;
    EXPECT_EQ(rs.mResCode(), 0);
    EXPECT_EQ(rs.mResMsg(), "");
    EXPECT_TRUE(rs.mResponseData().empty());
    EXPECT_EQ(rs.mServerHeaders(), nlohmann::json::object());

    LoginRequest lq;
    EXPECT_EQ(lq.mUid(), 0u);  // an empty number: present, reads as 0
    EXPECT_EQ(lq.mTokenType(), 0);
    EXPECT_EQ(lq.mToken(), "");
    EXPECT_EQ(LoginResponse().mResCode(), 0);
    EXPECT_EQ(LoginResponse().mServerHeaders(), nlohmann::json::object());
    EXPECT_EQ(LogoutRequest().mUid(), 0u);
    EXPECT_EQ(LogoutResponse().mResMsg(), "");

    BroadUserGroup g;
    EXPECT_EQ(g.mGrpType(), 0u);
    EXPECT_EQ(g.mGrpId(), 0u);
    EXPECT_EQ(BroadUserGroupString().mGroup(), "");
    EXPECT_TRUE(BroadScribeRequest().mUserGrps().empty());
    EXPECT_TRUE(BroadStrScribeRequest().mUserGrps().empty());
    EXPECT_EQ(BroadScribeResponse().mResCode(), 0);
    EXPECT_EQ(BroadStrScribeResponse().mBusinessContext(), "");

    CallOption o;
    for (const nlohmann::json* d : {&o.mExtraBool(), &o.mExtraLong(), &o.mExtraString(), &o.mExtraArray()})
        EXPECT_EQ(*d, nlohmann::json::object());
}

struct Utf8Case {
    const char* name;
    std::string bytes;
    bool valid;
};

TEST(ChannelText, Utf8ValidityDecidesBetweenStringAndAbsent) {
    const Utf8Case cases[] = {
        {"ascii", "meeting", true},
        {"empty", "", true},
        {"cjk", "绑定UID=0非法(-5)", true},
        {"four-byte", "\xF0\x9F\x98\x80", true},
        {"embedded nul", std::string("a\0b", 3), true},
        {"lone continuation", "\x80", false},
        {"overlong slash", "\xC0\xAF", false},
        {"overlong three-byte", "\xE0\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"truncated", "ab\xE4\xB8", false},
        {"latin-1", "caf\xE9", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(channel_text::isValidUtf8(c.bytes), c.valid) << c.name;
        OptString s = channel_text::fromUtf8(c.bytes);
        EXPECT_EQ(s.has_value(), c.valid) << c.name;
        if (c.valid) {
            EXPECT_EQ(*s, c.bytes) << c.name;
        }
    }
}

// ---- call options ----

struct OptionCase {
    const char* name;
    nlohmann::json bools, longs, arrays;
    bool neverbind;
    std::optional<std::uint64_t> timeout;  // the task's "timeout" option
    std::vector<std::uint32_t> strategy;
    std::uint32_t effectiveTimeoutMs;  // what the core will wait
};

TEST(CallOptions, AreCopiedIntoTheTaskOptions) {
    using nlohmann::json;
    const OptionCase cases[] = {
        {"none", json::object(), json::object(), json::object(), false, std::nullopt, {}, 10000},
        {"timeout below one second", json::object(), {{"timeout", 300}}, json::object(), false, 1000, {}, 1000},
        {"timeout 999", json::object(), {{"timeout", 999}}, json::object(), false, 1000, {}, 1000},
        {"timeout 5000", json::object(), {{"timeout", 5000}}, json::object(), false, 5000, {}, 5000},
        {"timeout cut to 32 bits",
         json::object(),
         {{"timeout", (1ull << 32) + 1500}},
         json::object(),
         false,
         1500,
         {},
         1500},
        {"negative timeout reads as unsigned",
         json::object(),
         {{"timeout", -1}},
         json::object(),
         false,
         0xFFFFFFFFu,
         {},
         0xFFFFFFFFu},
        {"timeout not a number", json::object(), {{"timeout", "5000"}}, json::object(), false, std::nullopt, {}, 10000},
        {"neverbind true", {{"neverbind", true}}, json::object(), json::object(), true, std::nullopt, {}, 10000},
        {"neverbind false", {{"neverbind", false}}, json::object(), json::object(), false, std::nullopt, {}, 10000},
        {"neverbind as number 1", {{"neverbind", 1}}, json::object(), json::object(), true, std::nullopt, {}, 10000},
        {"login kit",
         {{"neverbind", true}},
         {{"timeout", 5000}},
         {{"retrystrategy", {10000, 10000, 10000}}},
         true,
         30000,
         {10000, 10000, 10000},
         30000},
        {"strategy skips non-numbers",
         json::object(),
         json::object(),
         {{"retrystrategy", {500, "x", nullptr, 700}}},
         false,
         1200,
         {500, 700},
         1200},
        {"strategy not a list",
         json::object(),
         json::object(),
         {{"retrystrategy", 500}},
         false,
         std::nullopt,
         {},
         10000},
    };
    auto channel = std::make_shared<ChannelService>();
    for (const auto& c : cases) {
        auto o = std::make_shared<CallOption>();
        o->setMExtraBool(c.bools);
        o->setMExtraLong(c.longs);
        o->setMExtraArray(c.arrays);
        o->mExtraString()["timeout"] = "ignored";
        Service::RPCTask task;
        channel->setOption(o, &task);
        EXPECT_EQ(task.options.boolOpts.count(Service::OPT_NEVERBIND) == 1, c.neverbind) << c.name;
        EXPECT_EQ(task.isNeedBind(), false) << c.name;
        EXPECT_EQ(task.getRetryStrategy(), c.strategy) << c.name;
        EXPECT_EQ(task.getTimeoutTs(), c.effectiveTimeoutMs) << c.name;
        auto it = task.options.intOpts.find(Service::OPT_TIMOUTTS);
        std::optional<std::uint64_t> timeout;
        if (it != task.options.intOpts.end()) timeout = it->second;
        EXPECT_EQ(timeout, c.timeout) << c.name;
        EXPECT_TRUE(task.options.strOpts.empty()) << c.name;
    }
}

TEST(CallOptions, AbsentOptionSetsNothing) {
    auto channel = std::make_shared<ChannelService>();
    Service::LoginTask task;
    channel->setOption(nullptr, &task);
    EXPECT_TRUE(task.options.boolOpts.empty());
    EXPECT_TRUE(task.options.intOpts.empty());
    EXPECT_TRUE(task.options.listOpts.empty());
}

}  // namespace
