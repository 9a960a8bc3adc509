// The middleware over a direct channel to the meeting peer: request
// encoding, result records and texts, call options, failure paths, binding,
// groups, channel events and push dispatch.

#include <sys/socket.h>

#include <cctype>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "framework/registry/ATHDeviceModel.h"
#include "platform/dispatch/DispatchQueue.h"

#include "service_middleware/middleware/CSIServiceCast.h"
#include "service_middleware/proto/orvane_meeting.pb.h"
#include "service_middleware/proto/orvane_meeting_broadcast.pb.h"
#include "service_middleware/proto/orvane_meetingroom.pb.h"
#include "service_middleware/proto/orvane_usergroup.pb.h"
#include "testing/meeting_peer/MiddlewareFixture.h"

using namespace orvane::testing;
namespace ovm = orvane::meeting;
namespace ovug = orvane::usergroup;

namespace {

class QueryMeeting : public CSIService {
public:
    std::string serviceName() const override { return "orvane_meeting"; }
    std::string functionName() const override { return "vmtgMtgmgrQueryMeeting"; }
    const google::protobuf::Descriptor* extraConfiguration() const override {
        return ovm::QueryMeetingRes::descriptor();
    }
};

class StartMeeting : public QueryMeeting {
public:
    std::string functionName() const override { return "vmtgMtgmgrMeetingJumpstart"; }
    const google::protobuf::Descriptor* extraConfiguration() const override {
        return ovm::MeetingJumpstartRes::descriptor();
    }
};

// Refuses every parameter set.
class Refusing : public CSIServiceValidator {
public:
    std::optional<bool> isValidParams(const CSIMessagePtr&, CSIService&) override { return false; }
};

struct Outcome {
    int successes = 0, failures = 0;
    std::any value;
    std::optional<platform::Error> error;
    std::shared_ptr<CSIService> service;
    int total() const { return successes + failures; }
};

template <class T>
std::shared_ptr<Outcome> run(CSIMessagePtr params, std::shared_ptr<CSIServiceValidator> validator = nullptr,
                             std::shared_ptr<CallOption> option = nullptr) {
    auto o = std::make_shared<Outcome>();
    CSIService::requestWithParams<T>(
        std::move(params), std::move(option), std::move(validator), nullptr, nullptr,
        [o](std::shared_ptr<CSIService> s, const std::any& v) {
            ++o->successes;
            o->value = v;
            o->service = s;
        },
        [o](std::shared_ptr<CSIService> s, const std::optional<platform::Error>& e) {
            ++o->failures;
            o->error = e;
            o->service = s;
        });
    return o;
}

// 36 characters: upper-case hexadecimal groups 8-4-4-4-12, version 4.
bool isUpperUuid(const std::string& s) {
    if (s.size() != 36) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (s[i] != '-') return false;
        } else if (!std::isxdigit(static_cast<unsigned char>(s[i])) || std::islower(static_cast<unsigned char>(s[i]))) {
            return false;
        }
    }
    return s[14] == '4';
}

std::shared_ptr<ovm::QueryMeetingReq> queryOf(std::uint64_t uid, std::uint64_t meetingId) {
    auto q = std::make_shared<ovm::QueryMeetingReq>();
    q->set_uid(uid);
    q->set_meetingid(meetingId);
    return q;
}

}  // namespace

using MidService = MiddlewareFixture;

TEST(MidServiceTexts, CodesMapToTheirTexts) {
    const std::vector<std::pair<int, std::string>> sdk = {{0, "发送请求成功(0)"},
                                                          {1, "成功收到服务响应(1)"},
                                                          {-1, "未连接(-1)"},
                                                          {-2, "需要绑定ID(-2)"},
                                                          {-3, "客户端请求超时-请求已发送出去但未收到响应(-3)"},
                                                          {-4, "客户端请求超时-连接还未成功(-4)"},
                                                          {-5, "绑定UID=0非法(-5)"},
                                                          {-6, "绑定Token为空非法(-6)"},
                                                          {7, "UNKNOW-客户端未知错误(7)"}};
    for (auto& [code, text] : sdk) EXPECT_EQ(SdkResDesc(code), text);
    const std::vector<std::pair<int, std::string>> srv = {
        {200, "请求业务服务成功(200)"}, {404, "找不到服务(404)"},
        {408, "请求业务服务超时(408)"}, {402, "你懂的,该请service组吃顿饭了(402)"},
        {504, "网关超时(504)"},         {999, "UNKNOW-未知服务错误(999)"}};
    for (auto& [code, text] : srv) EXPECT_EQ(SrvResDesc(code), text);
    EXPECT_EQ(BindSrvResDesc(409), "资源冲突，请重试(409)");
    EXPECT_EQ(BindSrvResDesc(201), "UNKNOW-未知绑定错误(201)");
    EXPECT_EQ(ChannelStatusDesc(6), "连接绑定ID状态!");
    EXPECT_EQ(ChannelStatusDesc(7), "UNKNOW-未知状态");
}

// A fact the device does not have is left out of the client headers, not
// sent as an empty value: under a locale without a territory there is no
// "country" header (and no country code) unless the configuration names one.
// The device facts are read once per process, so the locale is set for a
// fresh run of this test.
TEST(MidServiceDefaults, ACountryTheDeviceLacksGivesNoCountryHeader) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* was = std::getenv("LC_ALL");
    const std::string saved = was ? was : "";
    setenv("LC_ALL", "C", 1);
    EXPECT_EXIT(
        {
            CSIMidServiceImpl::setChannelStarter(
                [](const CSIMidServiceImpl::CoreStart&) { return std::shared_ptr<IServiceChannel>(); });
            auto bare = CSIMidServiceImpl::initWithConfiguration(nlohmann::json::object());
            auto named = CSIMidServiceImpl::initWithConfiguration({{CSIMidServiceKeyCountryCode, "SG"}});
            const nlohmann::json& h = bare->clientHeaders();
            const bool ok = ATHDeviceModel::countryCode().empty() && !bare->countryCode() && !h.contains("country") &&
                            h.value("stype", "") == "4" && named->clientHeaders().value("country", "") == "SG";
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    if (was)
        setenv("LC_ALL", saved.c_str(), 1);
    else
        unsetenv("LC_ALL");
}

// The bind and subscription results show each response with all its fields,
// as the request result shows its response: a server header or a context
// the log leaves out cannot be traced afterwards.
TEST(MidServiceTexts, BindAndSubscribeResultsShowEveryFieldOfTheirResponse) {
    CSIBindResult bind;
    auto login = std::make_shared<LoginResponse>();
    login->setMBusinessContext(std::string("ctx-login"));
    login->setMResCode(200);
    login->setMResMsg(std::string("ok"));
    login->setMServerHeaders({{"gateway", "gw-3"}});
    bind.loginResponse = login;
    const std::string b = bind.description();
    EXPECT_NE(b.find("ctx-login"), std::string::npos) << b;
    EXPECT_NE(b.find("gw-3"), std::string::npos) << b;
    EXPECT_NE(b.find("\"mResMsg\":\"ok\""), std::string::npos) << b;

    CSISubScribeResult sub;
    auto broad = std::make_shared<BroadStrScribeResponse>();
    broad->setMBusinessContext(std::string("ctx-group"));
    broad->setMResCode(std::nullopt);  // no result code yet
    sub.broadStrScribeResponse = broad;
    const std::string s = sub.description();
    EXPECT_NE(s.find("broadStrScribeResponse = "), std::string::npos) << s;
    EXPECT_NE(s.find("ctx-group"), std::string::npos) << s;
}

// What a request or a receiver handed on, and the prompt a caller chose,
// are part of the object: its description for the logs shows them.
TEST(MidServiceTexts, DescriptionsShowTheHandedOnDataAndTheCustomPrompt) {
    auto request = std::make_shared<StartMeeting>();
    request->setReformerData(std::string("picked-field"));
    request->setCustomPromptMessage(std::string("try later"));
    const std::string r = request->description();
    EXPECT_NE(r.find("reformerData = picked-field"), std::string::npos) << r;
    EXPECT_NE(r.find("customPromptMessage = try later"), std::string::npos) << r;

    CSIServiceCast cast;
    cast.initWithReceivedData(std::make_shared<CSIServiceCastReceivedData>());
    cast.setReformerData(std::string("pushed-field"));
    const std::string c = cast.description();
    EXPECT_NE(c.find("reformerData = pushed-field"), std::string::npos) << c;
}

TEST_F(MidService, RequestCarriesNamesTraceIdProtoTypeHeaderAndClientHeaders) {
    auto o = run<StartMeeting>([] {
        auto q = std::make_shared<ovm::MeetingJumpstartReq>();
        q->set_uid(1001);
        return q;
    }());
    ASSERT_TRUE(waitFor([&] { return o->total() == 1; }));
    ASSERT_EQ(o->successes, 1);
    auto calls = channel->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].server, "orvane_meeting");
    EXPECT_EQ(calls[0].function, "vmtgMtgmgrMeetingJumpstart");
    EXPECT_EQ(calls[0].protoType, "protobuf");
    EXPECT_TRUE(isUpperUuid(calls[0].traceId)) << calls[0].traceId;
    EXPECT_EQ(calls[0].clientHeaders.value("compAppid", ""), "Orvane-mac");
    EXPECT_EQ(calls[0].clientHeaders.value("stype", ""), "4");
    EXPECT_TRUE(calls[0].clientHeaders.contains("machine"));
    EXPECT_TRUE(calls[0].routeArgs.contains("setselector"));
    // The message went out with the common header stamped in.
    auto hdr = peer->lastHeader();
    ASSERT_TRUE(hdr);
    EXPECT_EQ(hdr->apptype(), 6u);
    EXPECT_EQ(hdr->lcid(), "2052");
    EXPECT_EQ(o->service->status(), CSIServiceStatusSuccess);
    auto* res = dynamic_cast<ovm::MeetingJumpstartRes*>(std::any_cast<CSIMessagePtr>(o->value).get());
    ASSERT_NE(res, nullptr);
    EXPECT_TRUE(peer->meeting(res->meetingid()));
    EXPECT_EQ(CSIMidServiceManager::sharedManager().serviceTaskCount(), 0u);
}

TEST_F(MidService, ParameterLogsMaskPasswords) {
    class Order : public QueryMeeting {
    public:
        std::string functionName() const override { return "vmtgMtgmgrMeetingOrder"; }
    };
    auto q = std::make_shared<ovm::MeetingOrderReq>();
    q->set_uid(1001);
    q->set_title("t");
    q->set_duration(30);
    q->mutable_templateinfo()->set_joinpasswd("s3cr3t");
    q->mutable_templateinfo()->set_hostpasswd("h0st");
    auto o = run<Order>(q);
    ASSERT_TRUE(waitFor([&] { return o->total() == 1; }));
    EXPECT_TRUE(log->has("RPC request params: "));
    EXPECT_TRUE(log->has("******"));
    for (auto& l : log->lines()) {
        EXPECT_EQ(l.find("s3cr3t"), std::string::npos) << l;
        EXPECT_EQ(l.find("h0st"), std::string::npos) << l;
    }
    // The message on the wire still carries the password.
    EXPECT_EQ(peer->meeting(880001)->joinPassword, "s3cr3t");
}

// The request is logged as it is made: its names, trace id and proto type,
// before the client headers and the request bytes are put into it.
TEST_F(MidService, TheRequestIsLoggedAsMadeBeforeHeadersAndData) {
    auto o = run<QueryMeeting>(queryOf(1001, 1));
    ASSERT_TRUE(waitFor([&] { return o->total() == 1; }));
    const std::string traceId = channel->calls().at(0).traceId;
    std::vector<std::string> lines;
    for (auto& l : log->lines())
        if (l.find("RPCRequest: ") != std::string::npos) lines.push_back(l);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(traceId), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(R"("mProtoType":"protobuf")"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(R"("mRequestData":"0 bytes")"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].find("compAppid"), std::string::npos) << lines[0];
}

// The shorter starting forms pass none for what they lack: without
// parameters nothing is serialised; with an option but no hooks the option
// is the one sent.
TEST_F(MidService, ShorterStartingFormsPassNoneForWhatTheyLack) {
    int answered = 0;
    auto count = [&](std::shared_ptr<CSIService>, const std::any&) { ++answered; };
    auto countFailure = [&](std::shared_ptr<CSIService>, const std::optional<platform::Error>&) { ++answered; };

    auto bare = CSIService::requestOnSuccess<StartMeeting>(count, countFailure);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->params(), nullptr);
    auto withOption = CSIService::requestWithParams<QueryMeeting>(
        queryOf(1001, 1), mid->callOptionWithConfiguration({{"timeout", 5000}}), count, countFailure);
    ASSERT_TRUE(withOption);
    EXPECT_EQ(withOption->validator(), nullptr);
    EXPECT_EQ(withOption->interceptor(), nullptr);
    ASSERT_TRUE(waitFor([&] { return answered == 2; }));

    auto calls = channel->calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].function, "vmtgMtgmgrMeetingJumpstart");
    EXPECT_TRUE(calls[0].data.empty());
    EXPECT_EQ(calls[1].function, "vmtgMtgmgrQueryMeeting");
    EXPECT_FALSE(calls[1].data.empty());
    ASSERT_TRUE(calls[1].option);
    EXPECT_EQ(calls[1].option->mExtraLong().value("timeout", 0), 5000);
}

TEST_F(MidService, TraceIdsDiffer) { EXPECT_NE(CSIMidServiceImpl::newTraceId(), CSIMidServiceImpl::newTraceId()); }

TEST_F(MidService, LaterHeaderChangesDoNotReachASentRequest) {
    mid->addClientHeaderEntries({{"extra", "1"}, {"stype", "9"}});
    auto o = run<QueryMeeting>(queryOf(1001, 1));
    mid->addClientHeaderEntries({{"extra", "2"}});
    ASSERT_TRUE(waitFor([&] { return o->total() == 1; }));
    EXPECT_EQ(channel->calls()[0].clientHeaders.value("extra", ""), "1");
    EXPECT_EQ(channel->calls()[0].clientHeaders.value("stype", ""), "9");
}

TEST_F(MidService, CallOptionsFromConfiguration) {
    EXPECT_EQ(mid->callOptionWithConfiguration(nlohmann::json::object()), nullptr);
    auto both = mid->callOptionWithConfiguration({{"neverbind", true}, {"retrystrategy", {10000, 3000, 2000}}});
    ASSERT_TRUE(both);
    EXPECT_EQ(both->mExtraBool(), nlohmann::json({{"neverbind", true}}));
    EXPECT_EQ(both->mExtraArray(), nlohmann::json({{"retrystrategy", {10000, 3000, 2000}}}));
    auto unknown = mid->callOptionWithConfiguration({{"colour", "red"}});
    ASSERT_TRUE(unknown);
    EXPECT_TRUE(unknown->mExtraBool().empty() && unknown->mExtraLong().empty() && unknown->mExtraArray().empty());
}

TEST_F(MidService, ExplicitTimeoutWinsOverTheConfiguredDefault) {
    // The component configures 20 s.
    ASSERT_EQ(mid->timeoutInterval(), 20u);
    auto explicitOption = mid->callOptionWithConfiguration({{"timeout", 5000}});
    EXPECT_EQ(mid->finalCallOption(explicitOption)->mExtraLong().value("timeout", 0), 5000);
    EXPECT_EQ(mid->finalCallOption(nullptr)->mExtraLong().value("timeout", 0), 20000);
    auto retry = mid->callOptionWithConfiguration({{"neverbind", true}});
    EXPECT_EQ(mid->finalCallOption(retry)->mExtraLong().value("timeout", 0), 20000);
    auto noDefault = CSIMidServiceImpl::initWithConfiguration(nlohmann::json::object());
    EXPECT_EQ(noDefault->finalCallOption(nullptr), nullptr);
    EXPECT_EQ(noDefault->protoType(), "protobuf");
    auto emptyProto = CSIMidServiceImpl::initWithConfiguration({{CSIMidServiceKeyProtoType, ""}});
    EXPECT_EQ(emptyProto->protoType(), "protobuf");
}

TEST_F(MidService, UndecodableResponseFailsAsInvalidResponseOnce) {
    peer->answerRawNext("vmtgMtgmgrQueryMeeting", std::string("\xff\xff\xff", 3));
    auto o = run<QueryMeeting>(queryOf(1001, 1));
    ASSERT_TRUE(waitFor([&] { return o->total() >= 1; }));
    platform::drainMainQueueUntil([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_EQ(o->failures, 1);
    EXPECT_EQ(o->successes, 0);
    EXPECT_EQ(o->service->status(), CSIServiceStatusInvalidResponse);
    ASSERT_TRUE(o->error);  // the decoding error
    EXPECT_EQ(o->error->domain, "com.google.protobuf");
    EXPECT_EQ(o->service->result()->objcData, nullptr);
    EXPECT_TRUE(log->has("failed to serialize data, error: "));
    EXPECT_EQ(o->service->promptMessage(), "网络请求失败，请稍后重试");
    EXPECT_EQ(*prompts, std::vector<std::string>{});  // no interceptor on this class
}

TEST_F(MidService, NonZeroRescodeFailsWithTheServiceTextOrTheFallback) {
    struct Case {
        std::string description;
        std::string prompt;
    };
    for (const Case& c : {Case{"会议不存在", "会议不存在"}, Case{"", "网络请求失败，请稍后重试"}}) {
        peer->failNext("vmtgMtgmgrQueryMeeting", 3600001, c.description);
        auto o = run<QueryMeeting>(queryOf(1001, 1));
        ASSERT_TRUE(waitFor([&] { return o->total() == 1; }));
        EXPECT_EQ(o->failures, 1);
        EXPECT_EQ(o->service->status(), CSIServiceStatusInvalidResponse);
        EXPECT_EQ(o->service->code(), 3600001);
        EXPECT_FALSE(o->error);
        EXPECT_EQ(o->service->promptMessage(), c.prompt);
    }
}

TEST_F(MidService, RefusedParametersAreNotSent) {
    auto o = run<QueryMeeting>(queryOf(1001, 1), std::make_shared<Refusing>());
    EXPECT_EQ(o->failures, 1);  // at once, before anything is sent
    EXPECT_EQ(o->service->status(), CSIServiceStatusInvalidParams);
    EXPECT_FALSE(o->error);
    EXPECT_EQ(o->service->promptMessage(), "请求参数错误");
    platform::drainMainQueueUntil([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_TRUE(channel->calls().empty());
    EXPECT_EQ(o->total(), 1);
}

TEST_F(MidService, ChannelFailuresCarryTheirTexts) {
    struct Case {
        int sdk, srv;
        std::uint64_t status;
        std::optional<std::string> srvText;
        std::optional<std::string> prompt;
    };
    const std::vector<Case> cases = {
        {1, 404, CSIServiceStatusServiceFailure, "找不到服务(404)", std::nullopt},
        {-3, -255, CSIServiceStatusTimeout, std::nullopt, "网络超时，请稍后重试"},
        {-4, 0, CSIServiceStatusTimeout, std::nullopt, "网络超时，请稍后重试"},
        {1, 408, CSIServiceStatusTimeout, "请求业务服务超时(408)", "网络超时，请稍后重试"},
        {-1, -255, CSIServiceStatusServiceFailure, std::nullopt, std::nullopt},
    };
    for (auto& c : cases) {
        channel->failNext(c.sdk, c.srv, "boom");
        auto o = run<QueryMeeting>(queryOf(1001, 1));
        ASSERT_TRUE(waitFor([&] { return o->total() == 1; }));
        EXPECT_EQ(o->failures, 1) << c.sdk;
        auto r = o->service->result();
        EXPECT_EQ(o->service->status(), c.status) << c.sdk;
        EXPECT_EQ(r->sdkResDesc, SdkResDesc(c.sdk));
        EXPECT_EQ(r->srvResDesc, c.srvText) << c.sdk;
        ASSERT_TRUE(o->error);
        EXPECT_EQ(o->error->code, c.sdk == 1 ? c.srv : c.sdk);
        // Status 4 shows the service's own message (none here); 6 the time-out text.
        EXPECT_EQ(o->service->promptMessage(), c.prompt) << c.sdk;
    }
}

TEST_F(MidService, UnboundChannelFailsNotConnected) {
    TearDown();
    start(nlohmann::json::object(), /*withChannel=*/false);
    auto o = run<QueryMeeting>(queryOf(1001, 1));
    ASSERT_TRUE(waitFor([&] { return o->total() == 1; }));
    platform::drainMainQueueUntil([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_EQ(o->total(), 1);
    EXPECT_EQ(o->failures, 1);
    EXPECT_EQ(o->service->result()->sdkResCode, -1);
    EXPECT_EQ(o->service->result()->sdkResDesc, "未连接(-1)");
    EXPECT_EQ(o->service->status(), CSIServiceStatusServiceFailure);
}

TEST_F(MidService, ChannelNotBoundToAUserFailsBindNeeded) {
    channel->setRequireBind(true);
    auto o = run<QueryMeeting>(queryOf(1001, 1));
    ASSERT_TRUE(waitFor([&] { return o->total() == 1; }));
    EXPECT_EQ(o->service->result()->sdkResDesc, "需要绑定ID(-2)");
    EXPECT_FALSE(o->service->result()->srvResDesc);
    // "neverbind" calls go through.
    auto o2 = run<QueryMeeting>(queryOf(1001, 1), nullptr, mid->callOptionWithConfiguration({{"neverbind", true}}));
    ASSERT_TRUE(waitFor([&] { return o2->total() == 1; }));
    EXPECT_EQ(o2->service->result()->sdkResCode, 0);
}

TEST_F(MidService, NoNetworkInInterruptModeFailsBeforeSending) {
    TearDown();
    start({{CSIMidServiceKeyNoNetworkHandleMode, "1"}});
    // A monitor that sees no interfaces at all.
    auto monitor = std::make_shared<CSINetworkMonitor>([] { return std::vector<platform::NetworkInterface>{}; });
    mid->setNetworkMonitor(monitor);
    EXPECT_TRUE(mid->isReachable());  // not determined yet
    monitor->start();
    ASSERT_TRUE(waitFor([&] { return monitor->reachable().has_value(); }));
    EXPECT_FALSE(mid->isReachable());
    auto o = run<QueryMeeting>(queryOf(1001, 1));
    EXPECT_EQ(o->failures, 1);
    EXPECT_EQ(o->service->status(), CSIServiceStatusNoNetwork);
    EXPECT_EQ(o->service->promptMessage(), "当前网络不可用，请检查网络后再试");
    int bindFailures = 0;
    mid->bindServiceWithParams(std::make_shared<LoginRequest>(), nullptr, nullptr, nullptr,
                               [&](std::shared_ptr<CSIBindResult> r) {
                                   ++bindFailures;
                                   EXPECT_EQ(r, nullptr);
                               });
    EXPECT_EQ(bindFailures, 1);
    platform::drainMainQueueUntil([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_TRUE(channel->calls().empty());
    EXPECT_TRUE(log->has("Network unavailable"));
}

// On a machine with loopback only (the loopback world of the tests and
// runners) the monitor finds no network, unless it is told that loopback
// counts, as the start-up tells it for a server on this machine.
TEST(MidServiceNetworkMonitor, LoopbackCountsOnlyWhenAllowed) {
    const auto loopbackOnly = [] {
        platform::NetworkInterface lo;
        lo.name = "lo";
        lo.up = lo.running = lo.loopback = true;
        lo.family = AF_INET;
        lo.address = "127.0.0.1";
        return std::vector<platform::NetworkInterface>{lo};
    };
    for (bool allow : {false, true}) {
        SCOPED_TRACE(allow ? "loopback allowed" : "loopback not allowed");
        auto monitor = std::make_shared<CSINetworkMonitor>(loopbackOnly);
        monitor->setAllowLoopback(allow);
        monitor->start();
        ASSERT_TRUE(
            platform::drainMainQueueUntil([&] { return monitor->reachable().has_value(); }, std::chrono::seconds(5)));
        EXPECT_EQ(*monitor->reachable(), allow);
    }
}

namespace {

class Observer : public CSIMidServiceDelegate, public CSIServiceCastDelegate {
public:
    std::vector<std::string> events;
    void midServiceDidChangeChannelStatus(int s, const std::string& d) override {
        events.push_back("status " + std::to_string(s) + " " + d);
    }
    void midServiceDidkickOffAccount(const std::string& uid, int code, const std::string& reason) override {
        events.push_back("kick " + uid + " " + std::to_string(code) + " " + reason);
    }
    void midServiceDidReportErrorWithCode(int code, const CSIBytes& pkt, const std::string& uri) override {
        events.push_back("pkt " + std::to_string(code) + " " + std::to_string(pkt.size()) + " " + uri);
    }
    void midServiceWillBeginPerformService(CSIServiceProtocol&) override { events.push_back("stage0"); }
    void midServiceDidBeginPerformService(CSIServiceProtocol&) override { events.push_back("stage1"); }
    void midServiceWillEndPerformService(CSIServiceProtocol&) override { events.push_back("stage2"); }
    void midServiceDidEndPerformService(CSIServiceProtocol&) override { events.push_back("stage3"); }
    void serviceCastDidReceiveData(CSIServiceCast& c, const std::any&) override {
        events.push_back("cast " + c.className());
    }
    void broadcastDidReceiveData(CSIServiceCast&, const std::any&) override { events.push_back("broadcast"); }
    void unicastDidReceiveData(CSIServiceCast&, const std::any&) override { events.push_back("unicast"); }
    void serviceCastDidReceiveInvalidMessage(CSIServiceCast& c) override {
        events.push_back("invalid " + c.className());
    }
};

class TestLockCast : public CSIServiceCast {
public:
    static std::string serviceName() { return "svc_test"; }
    static std::string functionName() { return "Lock"; }
    static unsigned long serviceCastType() { return 2; }
    const google::protobuf::Descriptor* extraConfiguration() const override {
        return broadcast::VmtgMtgmgrMeetingLock::descriptor();
    }
};
class TestLockUnicastOnly : public TestLockCast {
public:
    static unsigned long serviceCastType() { return 1; }
};
class TestBroadcastOnly : public TestLockCast {
public:
    static std::string functionName() { return "OnlyBroadcast"; }
    static unsigned long serviceCastType() { return 0; }
};

struct Holder : platform::Object {};

CSIBytes lockBytes(std::uint64_t meetingId) {
    broadcast::VmtgMtgmgrMeetingLock m;
    m.set_meetingid(meetingId);
    auto s = m.SerializeAsString();
    return CSIBytes(s.begin(), s.end());
}

}  // namespace

TEST_F(MidService, ObserversSeeStagesStatusKickoffAndPacketErrorsOnce) {
    auto obs = std::make_shared<Observer>();
    mid->addMidServiceDelegate(obs);
    mid->addMidServiceDelegate(obs);                                               // kept once
    mid->removeMidServiceDelegate(reinterpret_cast<CSIMidServiceDelegate*>(0x1));  // never added: nothing
    auto o = run<QueryMeeting>(queryOf(1001, 1));
    ASSERT_TRUE(waitFor([&] { return o->total() == 1; }));
    channel->emitStatus(7);
    channel->emitKickoff(123, 9, "elsewhere");
    channel->emitPktErr(3, {1, 2, 3}, "");
    ASSERT_TRUE(waitFor([&] { return obs->events.size() >= 7; }));
    EXPECT_EQ(obs->events, (std::vector<std::string>{"stage0", "stage1", "stage2", "stage3", "status 7 UNKNOW-未知状态",
                                                     "kick 123 9 elsewhere", "pkt 3 3 "}));
}

// A packet the channel could not decode is logged with its bytes, written
// as the platform writes data: the hexadecimal digits between angle brackets.
TEST_F(MidService, PacketErrorsAreLoggedWithTheirBytes) {
    channel->emitPktErr(4, {0x01, 0xab, 0x10}, "svc/fn");
    ASSERT_TRUE(waitFor([&] { return log->has("code = 4"); }));
    EXPECT_TRUE(log->has("onReportPktErr code = 4, pkt = <01ab10>, uri = svc/fn"));
}

TEST_F(MidService, PushesReachTheClassRegisteredForTheirCastType) {
    CSIServiceCast::bindService<TestLockCast>("TestLockCast");
    CSIServiceCast::bindService<TestLockUnicastOnly>("TestLockUnicastOnly");
    CSIServiceCast::bindService<TestBroadcastOnly>("TestBroadcastOnly");
    auto obs = std::make_shared<Observer>();
    mid->addServiceCastDelegate(obs);
    mid->onUniquecast(1, std::string("svc_test"), std::string("Lock"), std::string("protobuf"), lockBytes(5));
    mid->onBroadcast(1, 2, 3, std::string("svc_test"), std::string("Lock"), std::string("protobuf"), lockBytes(5));
    // Registered only for broadcasts: a unicast of it finds nothing.
    mid->onUniquecast(1, std::string("svc_test"), std::string("OnlyBroadcast"), std::string("protobuf"), lockBytes(5));
    mid->onUniquecast(1, std::string("svc_test"), std::string("Unknown"), std::string("protobuf"), lockBytes(5));
    EXPECT_EQ(obs->events, (std::vector<std::string>{"cast TestLockUnicastOnly", "unicast", "cast TestLockCast",
                                                     "broadcast", "invalid CSIServiceCast", "invalid CSIServiceCast"}));
    EXPECT_TRUE(
        log->has("serviceName = svc_test, functionName = Unknown, serviceCastClass does not exist or is not "
                 "a CSIServiceCast class"));
}

// A receiver whose serializer does not decode gives no message and no error:
// nothing failed to decode, so the push is judged by the validator, as any
// decoded one: the component's refuses a push without a message; with no
// validator installed it is delivered, with no data.
TEST_F(MidService, APushNobodyDecodesIsJudgedByTheValidator) {
    class Mute : public CSIMidServiceSerializer {};
    struct MuteLockCast : TestLockCast {
        std::shared_ptr<CSIMidServiceSerializer> responseSerializer() override { return std::make_shared<Mute>(); }
    };
    CSIServiceCast::bindService<MuteLockCast>("MuteLockCast");
    auto obs = std::make_shared<Observer>();
    mid->addServiceCastDelegate(obs);
    mid->onBroadcast(1, 2, 3, std::string("svc_test"), std::string("Lock"), {}, lockBytes(5));
    EXPECT_FALSE(log->has("failed to serialize data"));
    EXPECT_TRUE(log->has("ServiceCast objcData: (null)"));
    mid->setMidServiceUnifiedResponseValidator(nullptr);
    mid->onBroadcast(1, 2, 3, std::string("svc_test"), std::string("Lock"), {}, lockBytes(6));
    EXPECT_EQ(obs->events, (std::vector<std::string>{"invalid MuteLockCast", "cast MuteLockCast", "broadcast"}));
}

TEST_F(MidService, PushCallbacksRunForOneObjectOnly) {
    CSIServiceCast::bindService<TestLockCast>("TestLockCast");
    auto a = std::make_shared<Holder>(), b = std::make_shared<Holder>(), never = std::make_shared<Holder>();
    std::vector<std::string> got;
    auto attach = [&](std::shared_ptr<Holder> h, std::string name, bool withFailure) {
        CSIServiceCast::receiveDataWithAssociatedObject<TestLockCast>(
            "TestLockCast", h,
            [&got, name](std::shared_ptr<TestLockCast> c, const std::any& v) {
                auto* m = dynamic_cast<broadcast::VmtgMtgmgrMeetingLock*>(std::any_cast<CSIMessagePtr>(v).get());
                got.push_back(name + " ok " + std::to_string(m ? m->meetingid() : 0) + (c ? "" : " nocast"));
            },
            withFailure ? std::function<void(std::shared_ptr<TestLockCast>)>(
                              [&got, name](std::shared_ptr<TestLockCast>) { got.push_back(name + " bad"); })
                        : nullptr);
    };
    attach(a, "a", true);
    attach(b, "b", true);
    mid->onBroadcast(1, 2, 3, std::string("svc_test"), std::string("Lock"), {}, lockBytes(8));
    mid->onBroadcast(1, 2, 3, std::string("svc_test"), std::string("Lock"), {}, CSIBytes{0xff, 0xff});
    attach(a, "a", false);  // drops a's failure callback
    mid->onBroadcast(1, 2, 3, std::string("svc_test"), std::string("Lock"), {}, CSIBytes{0xff, 0xff});
    mid->removeAllServiceCastForAssociatedObject(never);  // never attached: nothing changes
    mid->removeAllServiceCastForAssociatedObject(a);
    mid->onBroadcast(1, 2, 3, std::string("svc_test"), std::string("Lock"), {}, lockBytes(9));
    EXPECT_EQ(got, (std::vector<std::string>{"a ok 8", "a bad", "b bad", "b ok 9"}));
}

namespace {
class Tokens : public CSIMidServiceTokenDelegate {
public:
    std::optional<std::string> token;
    std::atomic<bool> calledOffMain{false};
    std::optional<std::string> requestTokenForUid(const std::string& uid) override {
        calledOffMain = !platform::DispatchQueue::isMainThread();
        lastUid = uid;
        return token;
    }
    std::string lastUid;
};
}  // namespace

TEST_F(MidService, BindAsksTheTokenOffTheMainThreadAndMapsRefusals) {
    auto tokens = std::make_shared<Tokens>();
    tokens->token = "secret-token";
    struct Case {
        std::uint64_t uid;
        std::optional<std::string> token;
        int sdk;
    };
    for (const Case& c : {Case{42, "secret-token", 0}, Case{0, "secret-token", -5}, Case{43, std::nullopt, -6}}) {
        tokens->token = c.token;
        auto login = std::make_shared<LoginRequest>();
        login->setMUid(c.uid);
        login->setMToken(std::string("secret-token"));
        std::shared_ptr<CSIBindResult> ok, bad;
        int calls = 0;
        mid->bindServiceWithParams(
            login, tokens, nullptr, [&](std::shared_ptr<CSIBindResult> r) { ok = r, ++calls; },
            [&](std::shared_ptr<CSIBindResult> r) { bad = r, ++calls; });
        ASSERT_TRUE(waitFor([&] { return calls == 1; }));
        if (c.sdk == 0) {
            ASSERT_TRUE(ok && ok->loginResponse);
            EXPECT_EQ(channel->boundUid(), 42u);
            EXPECT_TRUE(tokens->calledOffMain);
            EXPECT_EQ(tokens->lastUid, "42");
        } else {
            ASSERT_TRUE(bad);
            EXPECT_EQ(bad->sdkResDesc, SdkResDesc(c.sdk));
            EXPECT_FALSE(bad->srvResDesc);
        }
    }
    for (auto& l : log->lines()) EXPECT_EQ(l.find("secret-token"), std::string::npos) << l;
    channel->failNext(1, 403, "ticket");
    std::shared_ptr<CSIBindResult> unbindFailure;
    auto logout = std::make_shared<LogoutRequest>();
    logout->setMUid(4242);
    logout->setMBusinessContext(std::string("signout"));
    mid->unBindServiceWithParams(logout, nullptr, nullptr,
                                 [&](std::shared_ptr<CSIBindResult> r) { unbindFailure = r; });
    ASSERT_TRUE(waitFor([&] { return unbindFailure != nullptr; }));
    EXPECT_EQ(unbindFailure->srvResDesc, "票据验证失败(403)");
    // The unbind is logged with the request's fields, as the bind is.
    EXPECT_TRUE(log->has(R"(LogoutRequest: {"mBusinessContext":"signout","mUid":4242})"));
}

TEST_F(MidService, SubscribingByIdUsesTheConfiguredGroupType) {
    int done = 0;
    mid->subScribeBroadcastWithGroupId(
        880001, nullptr, [&](std::shared_ptr<CSISubScribeResult> r) { done += r->broadScribeResponse ? 1 : 100; },
        nullptr);
    mid->subScribeStringBroadcastWithGroup(
        "room-7", nullptr, [&](std::shared_ptr<CSISubScribeResult> r) { done += r->broadStrScribeResponse ? 1 : 100; },
        nullptr);
    ASSERT_TRUE(waitFor([&] { return done == 2; }));
    EXPECT_EQ(channel->groups(), (std::set<std::pair<std::uint64_t, std::uint64_t>>{{2147483717ull, 880001}}));
    EXPECT_EQ(channel->strGroups(), std::set<std::string>{"room-7"});
    channel->failNext(1, 503, "down");
    std::shared_ptr<CSISubScribeResult> failure;
    mid->unSubScribeBroadcastWithGroupId(880001, nullptr, nullptr,
                                         [&](std::shared_ptr<CSISubScribeResult> r) { failure = r; });
    ASSERT_TRUE(waitFor([&] { return failure != nullptr; }));
    EXPECT_EQ(failure->srvResDesc, "找不到后端服务(503)");
}

// Binding and the group calls have forms without an option; they bind,
// subscribe and unsubscribe as the forms with an option of none do.
TEST_F(MidService, BindAndGroupFormsWithoutAnOption) {
    auto tokens = std::make_shared<Tokens>();
    tokens->token = "t-1";
    auto login = std::make_shared<LoginRequest>();
    login->setMUid(77);
    int done = 0;
    auto bindOk = [&](std::shared_ptr<CSIBindResult>) { ++done; };
    auto subOk = [&](std::shared_ptr<CSISubScribeResult>) { ++done; };
    auto bindFailed = [&](std::shared_ptr<CSIBindResult>) { done += 100; };
    auto subFailed = [&](std::shared_ptr<CSISubScribeResult>) { done += 100; };
    mid->bindServiceWithParams(login, tokens, bindOk, bindFailed);
    mid->subScribeBroadcastWithGroupId(880002, subOk, subFailed);
    mid->subScribeStringBroadcastWithGroup("room-8", subOk, subFailed);
    ASSERT_TRUE(waitFor([&] { return done >= 3; }));
    EXPECT_EQ(done, 3);
    EXPECT_EQ(channel->boundUid(), 77u);
    EXPECT_EQ(channel->groups(), (std::set<std::pair<std::uint64_t, std::uint64_t>>{{2147483717ull, 880002}}));
    EXPECT_EQ(channel->strGroups(), std::set<std::string>{"room-8"});

    done = 0;
    mid->unSubScribeBroadcastWithGroupId(880002, subOk, subFailed);
    mid->unSubScribeStringBroadcastWithGroup("room-8", subOk, subFailed);
    mid->unBindServiceWithParams(std::make_shared<LogoutRequest>(), bindOk, bindFailed);
    ASSERT_TRUE(waitFor([&] { return done >= 3; }));
    EXPECT_EQ(done, 3);
    EXPECT_TRUE(channel->groups().empty());
    EXPECT_TRUE(channel->strGroups().empty());
    EXPECT_EQ(channel->boundUid(), 0u);
}

TEST_F(MidService, CommonInterceptorPromptsByType) {
    struct Case {
        std::int64_t type;
        std::vector<std::string> prompts;
    };
    const std::vector<Case> cases = {{0, {"loading", "hide", "toast:会议不存在"}},
                                     {1, {"loading", "hide"}},
                                     {2, {"toast:会议不存在"}},
                                     {3, {}},
                                     {-1, {}}};
    for (auto& c : cases) {
        prompts->clear();
        peer->failNext("vmtgMtgmgrQueryMeeting", 3600001, "会议不存在");
        auto interceptor = std::make_shared<CSICommonInterceptor>(c.type);
        auto o = std::make_shared<Outcome>();
        CSIService::requestWithParams<QueryMeeting>(
            queryOf(1001, 1), nullptr, nullptr, interceptor, nullptr, nullptr,
            [o](std::shared_ptr<CSIService> s, const std::optional<platform::Error>&) {
                ++o->failures;
                o->service = s;
            });
        ASSERT_TRUE(waitFor([&] { return o->failures == 1; }));
        EXPECT_EQ(*prompts, c.prompts) << c.type;
    }
}

// With no middleware registered there is no channel to send through: the
// call is not sent and no completion ever comes; the request is shown
// loading and held in the running list, unfinished.
TEST_F(MidService, WithoutMiddlewareARequestIsNotSentAndNeverCompletes) {
    CSIMidServiceImpl::setRegistered(nullptr);
    prompts->clear();
    auto o = std::make_shared<Outcome>();
    auto& tasks = CSIMidServiceManager::sharedManager();
    const std::size_t before = tasks.serviceTaskCount();
    auto s = CSIService::requestWithParams<QueryMeeting>(
        queryOf(1001, 1), nullptr, nullptr, std::make_shared<CSICommonInterceptor>(0), nullptr,
        [o](auto, const std::any&) { ++o->successes; }, [o](auto, const auto&) { ++o->failures; });
    platform::drainMainQueueUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(o->total(), 0);
    EXPECT_EQ(s->status(), CSIServiceStatusNotFinished);
    EXPECT_TRUE(s->isLoading());
    EXPECT_EQ(tasks.serviceTaskCount(), before + 1);
    EXPECT_EQ(*prompts, std::vector<std::string>{"loading"});
    EXPECT_TRUE(channel->calls().empty());
    tasks.removeServiceTask(s.get());
}

TEST_F(MidService, InterceptorCanRefuseOrSuppress) {
    class Gate : public CSIServiceInterceptor {
    public:
        bool send = true;
        std::optional<bool> shouldRequestWithParams(CSIService&, const CSIMessagePtr&) override { return send; }
        std::optional<bool> shouldPerformSuccessWithResponse(CSIService&, const CSIMessagePtr&) override {
            return false;
        }
    };
    auto gate = std::make_shared<Gate>();
    gate->send = false;
    auto o = std::make_shared<Outcome>();
    auto s = CSIService::requestWithParams<StartMeeting>(
        std::make_shared<ovm::MeetingJumpstartReq>(), nullptr, nullptr, gate, nullptr,
        [o](auto, const std::any&) { ++o->successes; }, [o](auto, const auto&) { ++o->failures; });
    EXPECT_EQ(s->status(), CSIServiceStatusNotFinished);
    gate->send = true;
    auto s2 = CSIService::requestWithParams<StartMeeting>(
        std::make_shared<ovm::MeetingJumpstartReq>(), nullptr, nullptr, gate, nullptr,
        [o](auto, const std::any&) { ++o->successes; }, [o](auto, const auto&) { ++o->failures; });
    ASSERT_TRUE(waitFor([&] { return s2->status() != CSIServiceStatusNotFinished; }));
    EXPECT_EQ(s2->status(), CSIServiceStatusSuccess);
    EXPECT_EQ(o->total(), 0);  // both suppressed
    EXPECT_EQ(CSIMidServiceManager::sharedManager().serviceTaskCount(), 0u);
    EXPECT_EQ(channel->calls().size(), 1u);
}

// The hint texts are those of the registered prompt-text middleware; without
// one there is no text to show.
TEST_F(MidService, WithoutAPromptTextMiddlewareThereIsNoHintText) {
    CSIMidServiceHelperImpl::setRegistered(nullptr);
    auto o = run<QueryMeeting>(queryOf(1001, 1), std::make_shared<Refusing>());
    ASSERT_EQ(o->failures, 1);
    EXPECT_EQ(o->service->status(), CSIServiceStatusInvalidParams);
    EXPECT_EQ(o->service->promptMessage(), std::nullopt);
}

TEST_F(MidService, PromptMessagePrefersCustomThenServiceText) {
    auto s = std::make_shared<QueryMeeting>();
    s->initWithParams(nullptr, nullptr, nullptr, nullptr);
    s->setCustomPromptMessage(std::string(""));
    s->setCode(1, std::string("服务说明"));
    EXPECT_EQ(s->promptMessage(), "服务说明");
    s->setCustomPromptMessage(std::string("自定义"));
    EXPECT_EQ(s->promptMessage(), "自定义");
    auto bare = std::make_shared<QueryMeeting>();
    bare->initWithParams(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(bare->promptMessage(), std::nullopt);  // status 0, no message
}

namespace {
// Reforms a meeting lock push, or a started meeting's answer, into a text.
class LockText : public CSIMidServiceDataReformer {
public:
    std::optional<std::any> reformData(CSIServiceProtocol&, const CSIMessagePtr& data) override {
        if (auto* m = dynamic_cast<broadcast::VmtgMtgmgrMeetingLock*>(data.get()))
            return std::any(std::string("locked meeting ") + std::to_string(m->meetingid()));
        return std::any(std::string("reformed answer"));
    }
};
class TestLockTextCast : public TestLockCast {
public:
    static std::string functionName() { return "LockText"; }
    std::shared_ptr<CSIMidServiceDataReformer> defaultDataReformer() override { return reformer; }
    std::shared_ptr<LockText> reformer = std::make_shared<LockText>();
};
}  // namespace

// The parameter log shows what a request's or a push's reformer made of the
// answer, not only that it made something.
TEST_F(MidService, ParameterLogsShowTheReformedValue) {
    CSIServiceCast::bindService<TestLockTextCast>("TestLockTextCast");
    mid->onBroadcast(1, 2, 3, std::string("svc_test"), std::string("LockText"), {}, lockBytes(77));
    auto reformer = std::make_shared<LockText>();
    auto o = std::make_shared<Outcome>();
    CSIService::requestWithParams<StartMeeting>(
        std::make_shared<ovm::MeetingJumpstartReq>(), nullptr, nullptr, nullptr, reformer,
        [o](auto, const std::any&) { ++o->successes; }, [o](auto, const auto&) { ++o->failures; });
    ASSERT_TRUE(waitFor([&] { return o->total() == 1; }));
    ASSERT_EQ(o->successes, 1);
    for (const char* line : {"reformerData: locked meeting 77", "ServiceCast reformerData: locked meeting 77",
                             "reformerData: reformed answer", "RPC request reformerData: reformed answer"})
        EXPECT_TRUE(log->has(line)) << line;
}

// A request's own response serializer is the one asked to decode, even when
// it cannot: the unified serializer is for requests that bring none, so the
// answer carries no message and the request reports an invalid response.
TEST_F(MidService, ARequestsOwnSerializerDecodesOrNobodyDoes) {
    class Mute : public CSIMidServiceSerializer {};
    class OwnSerializer : public QueryMeeting {
    public:
        std::shared_ptr<CSIMidServiceSerializer> responseSerializer() override { return std::make_shared<Mute>(); }
    };
    auto own = run<OwnSerializer>(queryOf(1001, 1));
    auto plain = run<QueryMeeting>(queryOf(1001, 1));
    ASSERT_TRUE(waitFor([&] { return own->total() == 1 && plain->total() == 1; }));
    EXPECT_NE(plain->service->result()->objcData, nullptr);
    EXPECT_EQ(own->service->status(), CSIServiceStatusInvalidResponse);
    EXPECT_EQ(own->service->result()->objcData, nullptr);
    EXPECT_FALSE(own->service->result()->error);
    // Nothing failed to decode, so the answer's dump says there is no message.
    EXPECT_TRUE(log->has("RPC request objcData: (null)"));
}
