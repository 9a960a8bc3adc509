// The whole road over the real signalling stack: the middleware on the
// channel object and service core, over loopback to the signalling peer whose
// RPC handlers are the meeting peer's. Bind, subscribe the meeting's group,
// run catalogue requests, and receive the meeting pushes as receiver objects.

#include <chrono>

#include <gtest/gtest.h>

#include "platform/dispatch/MainLoop.h"
#include "service_middleware/component/OVServiceComponent.h"
#include "service_middleware/component/OVServiceShell.h"
#include "service_middleware/requests/OVMeetingServices.h"
#include "service_middleware/requests/OVServiceCasts.h"
#include "signalling/netmod/ApLinkMgr.h"
#include "signalling/netmod/NetSettings.h"
#include "signalling/service/channel/ChannelService.h"
#include "signalling/service/core/ServiceCore.h"
#include "signalling/service/core/ServiceSettings.h"
#include "signalling/service/core/ZQServiceCore.h"
#include "testing/meeting_peer/LoopbackMiddleware.h"
#include "testing/meeting_peer/MeetingPeer.h"
#include "testing/Stall.h"
#include "testing/signalling_peer/ServicePeer.h"

using namespace std::chrono_literals;
using namespace orvane::testing;

namespace {

class CoreLog : public Service::IServiceLog {
public:
    void OnLog(const char*) override {}
};

class Tokens : public CSIMidServiceTokenDelegate {
public:
    std::optional<std::string> requestTokenForUid(const std::string&) override { return std::string("otp-1"); }
};

class Casts : public CSIServiceCastDelegate {
public:
    std::vector<std::string> got;
    void serviceCastDidReceiveData(CSIServiceCast& c, const std::any&) override {
        got.push_back(c.className() + (c.isUnicast() ? " unicast" : " broadcast"));
    }
};

class RealChannel : public ::testing::Test {
protected:
    void SetUp() override {
        BaseNetMod::gToExit = false;
        ASSERT_TRUE(signalling.start());
        LoopbackMiddleware::lookUpOnLoopback(signalling);
        Service::ServiceCore::init(4242, "orvane", "1.0", "sdk-1", "cn", &coreLog, false, false, 0);
        Service::ServiceCore::sInstance->StartWorker(0, 1);
        channel = std::make_shared<ChannelService>()->init(0, 1);
        meetings.install(service);
        auto ch = channel;
        const std::uint16_t port = signalling.accessPointPorts().at(0);
        CSIMidServiceImpl::setChannelStarter([ch, port](const CSIMidServiceImpl::CoreStart&) {
            ch->open(std::string("127.0.0.1"), port);
            return std::static_pointer_cast<IServiceChannel>(ch);
        });
        component = OVServiceComponent::start({{CSIMidServiceKeyNoNetworkHandleMode, "0"}});
        mid = CSIMidServiceImpl::registered();
        OVRegisterServiceCasts();
        OVServiceShell::install({[] { return std::uint64_t(1001); }, {}, {}, {}});
    }
    void TearDown() override {
        OVServiceShell::install({});
        CSIMidServiceImpl::setRegistered(nullptr);
        CSIMidServiceHelperImpl::setRegistered(nullptr);
        CSIMidServiceImpl::setChannelStarter(nullptr);
        mid.reset();
        component.reset();
        if (Service::ServiceCore::sInstance) Service::ServiceCore::sInstance->StopWorker(0);
        Service::ServiceCore::deInit();
        channel->deInit();
        platform::drainMainQueue();
        meetings.setPushSink(nullptr);
        signalling.stop();
        BaseNetMod::NetSettings::reset();
        Service::ServiceSettings::reset();
    }
    bool until(const std::function<bool()>& p, std::chrono::milliseconds bound = 15s) {
        return platform::drainMainQueueUntil(p, bound);
    }

    CoreLog coreLog;
    SignallingPeer signalling{SignallingPeer::Options{1, 0, 1, 0}};
    ServicePeer service{signalling};
    MeetingPeer meetings;
    std::shared_ptr<ChannelService> channel;
    std::shared_ptr<OVServiceComponent> component;
    std::shared_ptr<CSIMidServiceImpl> mid;
};

}  // namespace

TEST_F(RealChannel, MeetingRequestsAndPushesTravelTheSignallingStack) {
    auto tokens = std::make_shared<Tokens>();
    auto login = std::make_shared<LoginRequest>();
    login->setMUid(1001);
    int bound = 0;
    mid->bindServiceWithParams(
        login, tokens, nullptr, [&](auto) { bound = 1; }, [&](auto) { bound = -1; });
    ASSERT_TRUE(until([&] { return bound != 0; }));
    ASSERT_EQ(bound, 1);
    ASSERT_EQ(service.logins().size(), 1u);
    EXPECT_EQ(service.logins()[0].uid, 1001u);

    // Start a meeting and subscribe its group.
    std::uint64_t meetingId = 0;
    auto start = std::make_shared<ovm::MeetingJumpstartReq>();
    start->set_uid(1001);
    CSIService::requestWithParams<OVMeetingJumpStartService>(
        start,
        [&](std::shared_ptr<CSIService>, const std::any& v) {
            meetingId = dynamic_cast<ovm::MeetingJumpstartRes&>(*std::any_cast<CSIMessagePtr>(v)).meetingid();
        },
        nullptr);
    ASSERT_TRUE(until([&] { return meetingId != 0; }));
    EXPECT_EQ(service.rpcCalls().back().clientHeaders.count("compAppid"), 1u);
    int subscribed = 0;
    mid->subScribeBroadcastWithGroupId(
        meetingId, nullptr, [&](auto) { subscribed = 1; }, [&](auto) { subscribed = -1; });
    ASSERT_TRUE(until([&] { return subscribed != 0; }));
    ASSERT_EQ(subscribed, 1);
    EXPECT_TRUE(service.groups().count({kMeetingGroupType, meetingId}));

    auto casts = std::make_shared<Casts>();
    mid->addServiceCastDelegate(casts);
    auto lock = std::make_shared<ovm::MeetingLockReq>();
    lock->set_uid(1001);
    lock->set_meetingid(meetingId);
    std::uint64_t status = 0;
    CSIService::requestWithParams<OVMeetingLockService>(
        lock, [&](std::shared_ptr<CSIService> s, const std::any&) { status = s->status(); },
        [&](std::shared_ptr<CSIService> s, const std::optional<platform::Error>&) { status = 100 + s->status(); });
    ASSERT_TRUE(until([&] { return status != 0 && !casts->got.empty(); }));
    EXPECT_EQ(status, CSIServiceStatusSuccess);
    EXPECT_EQ(casts->got[0], "OVMeetingLockBroadcast broadcast");

    // An unknown function: the server answers 404, mapped to its texts.
    class Missing : public CSIService {
    public:
        std::string serviceName() const override { return "orvane_meeting"; }
        std::string functionName() const override { return "vmtgMtgmgrNoSuchThing"; }
    };
    std::shared_ptr<CSIService> failed;
    CSIService::requestWithParams<Missing>(
        std::make_shared<ovm::QueryMeetingReq>(), nullptr,
        [&](std::shared_ptr<CSIService> s, const std::optional<platform::Error>&) { failed = s; });
    ASSERT_TRUE(until([&] { return failed != nullptr; }));
    EXPECT_EQ(failed->status(), CSIServiceStatusServiceFailure);
    EXPECT_EQ(failed->result()->srvResDesc, "找不到服务(404)");
    EXPECT_EQ(failed->result()->sdkResDesc, "成功收到服务响应(1)");
}

namespace {

// The road with a short request time-out of the middleware's own (its
// configuration's), and the meeting service stalled by the test.
class StallingMeetingService : public RealChannel {
protected:
    void SetUp() override {
        // The shortest keep-alive the server may ask for (15 s without data
        // ends a link), so a session held halfway is given up soon.
        signalling.setHeartbeatSec(15);
        RealChannel::SetUp();
        component.reset();
        component = OVServiceComponent::start(
            {{CSIMidServiceKeyNoNetworkHandleMode, "0"}, {CSIMidServiceKeyTimeoutInterval, kTimeoutSeconds}});
        mid = CSIMidServiceImpl::registered();
        ASSERT_NE(mid, nullptr);
        auto login = std::make_shared<LoginRequest>();
        login->setMUid(1001);
        int bound = 0;
        mid->bindServiceWithParams(
            login, std::make_shared<Tokens>(), nullptr, [&](auto) { bound = 1; }, [&](auto) { bound = -1; });
        ASSERT_TRUE(until([&] { return bound != 0; }));
        ASSERT_EQ(bound, 1);
    }
    static constexpr int kTimeoutSeconds = 2;

    // One page of the scheduled meetings, as the home window asks for it:
    // the finished request (its status and result) once a block has run.
    std::shared_ptr<CSIService> listPage(bool& succeeded) {
        auto q = std::make_shared<ovm::QueryMeetingListReq>();
        q->set_uid(1001);
        q->set_rows(OVMeetingListService::kPageSize);
        std::shared_ptr<CSIService> done;
        CSIService::requestWithParams<OVGetArrangeMeetingListService>(
            q,
            [&](std::shared_ptr<CSIService> s, const std::any&) {
                succeeded = true;
                done = s;
            },
            [&](std::shared_ptr<CSIService> s, const std::optional<platform::Error>&) {
                succeeded = false;
                done = s;
            });
        // Generous: the time-out, a reconnect and a resend fit many times.
        EXPECT_TRUE(until([&] { return done != nullptr; }, 60s)) << "the request never finished";
        return done;
    }
};

}  // namespace

// A meeting service that is there but misbehaves: every list request ends,
// as a failure of its kind (held: the middleware's own time-out; a server
// error: the service's failure with its text; an answer that is no list: an
// invalid response), never as a list; once it behaves, the list comes.
TEST_F(StallingMeetingService, EveryListRequestEndsAsTheFailureItIsAndTheListComesOnceItBehaves) {
    struct Row {
        Stall mode;
        std::uint64_t status;
        int sdkResCode;  // 0: not looked at
        std::string srvResDesc;
    };
    const Row rows[] = {
        {Stall::Hold, CSIServiceStatusTimeout, -3, ""},
        {Stall::HeadThenHold, CSIServiceStatusTimeout, -3, ""},
        {Stall::CloseMidBody, CSIServiceStatusTimeout, -3, ""},
        {Stall::WrongStatus, CSIServiceStatusServiceFailure, 1, "内部服务错误(500)"},
        {Stall::GarbageBody, CSIServiceStatusInvalidResponse, 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(stallName(row.mode));
        service.setStall("orvane_meeting", row.mode);
        bool succeeded = true;
        auto done = listPage(succeeded);
        ASSERT_NE(done, nullptr);
        EXPECT_FALSE(succeeded);
        EXPECT_EQ(done->status(), row.status);
        if (row.sdkResCode != 0) {
            ASSERT_NE(done->result(), nullptr);
            EXPECT_EQ(done->result()->sdkResCode, row.sdkResCode) << done->result()->sdkResDesc.value_or("");
        }
        if (!row.srvResDesc.empty()) {
            EXPECT_EQ(done->result()->srvResDesc, row.srvResDesc);
        }
        // Behaving again: the list comes (a session the server left stuck
        // halfway through an answer is given up by the keep-alive first, the
        // link made afresh, and the list asked for on it).
        service.setStall("orvane_meeting", Stall::Off);
        bool listed = false;
        for (int attempt = 0; attempt < 20 && !listed; ++attempt) listPage(listed);
        EXPECT_TRUE(listed) << "the list did not come once the service behaved";
    }
}

namespace {

// No channel starter: the middleware starts the process's signalling core
// itself against the test address of its configuration.
class CoreStartedByMiddleware : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(road.start()); }
    void TearDown() override { road.stop(); }

    LoopbackMiddleware road;
};

}  // namespace

TEST_F(CoreStartedByMiddleware, RequestsGoOutOnTheCoresChannel) {
    ASSERT_NE(road.mid->channel(), nullptr);
    ASSERT_TRUE(road.bind(1001));
    auto start = std::make_shared<ovm::MeetingJumpstartReq>();
    start->set_uid(1001);
    std::uint64_t status = 0;
    CSIService::requestWithParams<OVMeetingJumpStartService>(
        start, [&](std::shared_ptr<CSIService> s, const std::any&) { status = s->status(); },
        [&](std::shared_ptr<CSIService> s, const std::optional<platform::Error>&) { status = 100 + s->status(); });
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return status != 0; }, 15s));
    EXPECT_EQ(status, CSIServiceStatusSuccess);
    ASSERT_FALSE(road.service.rpcCalls().empty());
    EXPECT_EQ(road.service.rpcCalls().back().routeArgs.count("setselector"), 1u);
}
