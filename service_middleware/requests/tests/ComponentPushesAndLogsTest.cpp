// The started service component as the application has it: meeting pushes
// reach their receiver classes without any registration by hand, and what the
// middleware writes into the log file through the component never holds a
// password, token or other secret, map entries included.

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "framework/logging/IATHLoggerService.h"
#include "framework/registry/ATHContext.h"
#include "platform/objc/ImageSections.h"
#include "service_middleware/proto/orvane_meeting_broadcast.pb.h"
#include "service_middleware/proto/orvane_whiteboard_broadcast.pb.h"
#include "service_middleware/requests/OVMeetingServices.h"
#include "service_middleware/requests/OVServiceCasts.h"
#include "testing/TempDir.h"
#include "testing/meeting_peer/MiddlewareFixture.h"

ORVANE_USE_LINK_ANCHOR(ath_logger);

using namespace orvane::testing;

namespace {

class Received : public CSIServiceCastDelegate {
public:
    std::vector<std::string> got;
    void serviceCastDidReceiveData(CSIServiceCast& c, const std::any&) override {
        got.push_back(c.className() + (c.isUnicast() ? " unicast" : " broadcast"));
    }
    void serviceCastDidReceiveInvalidMessage(CSIServiceCast& c) override { got.push_back("invalid " + c.className()); }
};

MeetingPush unicast(std::uint64_t uid, const std::string& function, const google::protobuf::Message& m) {
    MeetingPush p;
    p.unicast = true;
    p.uid = uid;
    p.functionName = function;
    p.data = m.SerializeAsString();
    return p;
}

}  // namespace

using StartedComponent = MiddlewareFixture;

// The fixture starts the component and registers no receiver class itself.
TEST_F(StartedComponent, DeliversMeetingPushesToTheirReceivers) {
    auto received = std::make_shared<Received>();
    mid->addServiceCastDelegate(received);
    broadcast::VmtgMtgmgrMeetingEnd end;
    end.set_meetingid(880001);
    peer->push(unicast(*uid, "VmtgMtgmgrMeetingEnd", end));
    broadcast::VmtgMtgmgrMeetingLock lock;
    lock.set_meetingid(880001);
    peer->push(unicast(*uid, "VmtgMtgmgrMeetingLock", lock));
    ASSERT_TRUE(waitFor([&] { return received->got.size() == 2; }));
    EXPECT_EQ(received->got,
              (std::vector<std::string>{"OVMeetingEndBroadUniCast unicast", "OVMeetingLockBroadcast unicast"}));
}

namespace {

// A push whose map carries a token next to a harmless entry.
class WhiteboardSessionNotice : public CSIServiceCast {
public:
    static std::string serviceName() { return "orvane"; }
    static std::string functionName() { return "WhiteBoardCreateSessionNotify"; }
    static unsigned long serviceCastType() { return 2; }
    const google::protobuf::Descriptor* extraConfiguration() const override {
        return broadcast::WhiteBoardCreateSessionNotify::descriptor();
    }
};

class MaskedLogs : public MiddlewareFixture {
protected:
    void SetUp() override {
        MiddlewareFixture::SetUp();
        logger = ATHContext::serviceForProtocolAs<IATHLoggerService>("IATHLoggerService");
        ASSERT_TRUE(logger);
        ATHFileLoggerConfig config;
        config.logsDirectory = logDir.c_str();
        config.level = 0;
        ASSERT_TRUE(logger->configFileLogger(config));
        // The component is the middleware's log sink, as in the application.
        mid->setMidServiceLogDelegate(component);
    }

    std::string logText() {
        logger->flush();
        return orvane::testing::filesBelow(dir.path());
    }

    TempDir dir{"masked-logs"};
    std::string logDir = (dir.path() / "logs").string();
    std::shared_ptr<IATHLoggerService> logger;
};

}  // namespace

TEST_F(MaskedLogs, ListAnswersAndPushesNeverWriteSecretsToTheLogFile) {
    const std::string joinPassword = "pw-9f3a71", token = "tok-77e1c0";
    auto order = std::make_shared<ovm::MeetingOrderReq>();
    order->set_uid(*uid);
    order->set_title("masked");
    order->set_begintime(OVFormatLocalTime(std::time(nullptr) + 3600));
    order->set_duration(60);
    order->mutable_templateinfo()->set_joinpasswd(joinPassword);
    int scheduled = 0;
    CSIService::requestWithParams<OVArrangeMeetingService>(
        order, [&](auto, const std::any&) { scheduled = 1; }, [&](auto, const auto&) { scheduled = -1; });
    ASSERT_TRUE(waitFor([&] { return scheduled != 0; }));
    ASSERT_EQ(scheduled, 1);

    std::vector<Orvane::MeetingStatus> listed;
    bool done = false;
    OVGetArrangeMeetingListService::getArrangeMeetingList(std::any(), [&](auto page, bool) {
        listed = page;
        done = true;
    });
    ASSERT_TRUE(waitFor([&] { return done; }));
    ASSERT_EQ(listed.size(), 1u);
    // The answer itself carries the password, for the application to use.
    EXPECT_EQ(listed[0].ext().at("JoinPasswd"), joinPassword);

    CSIServiceCast::bindService<WhiteboardSessionNotice>("WhiteboardSessionNotice");
    auto received = std::make_shared<Received>();
    mid->addServiceCastDelegate(received);
    broadcast::WhiteBoardCreateSessionNotify notice;
    notice.set_uid(static_cast<std::int64_t>(*uid));
    (*notice.mutable_extdata())["AccessToken"] = token;
    (*notice.mutable_extdata())["boardName"] = "visible-board";
    peer->push(unicast(*uid, "WhiteBoardCreateSessionNotify", notice));
    ASSERT_TRUE(waitFor([&] { return !received->got.empty(); }));
    EXPECT_EQ(received->got[0], "WhiteboardSessionNotice unicast");

    const std::string text = logText();
    // The dumps were written, with their map entries...
    EXPECT_NE(text.find("RPC request objcData"), std::string::npos);
    EXPECT_NE(text.find("JoinPasswd"), std::string::npos);
    EXPECT_NE(text.find("ServiceCast objcData"), std::string::npos);
    EXPECT_NE(text.find("visible-board"), std::string::npos);
    EXPECT_NE(text.find("******"), std::string::npos);
    // ...and no secret value.
    EXPECT_EQ(text.find(joinPassword), std::string::npos);
    EXPECT_EQ(text.find(token), std::string::npos);
}

// Creating the component writes its constructor line and then its set-up
// line, each the function's name with an empty message.
TEST_F(MaskedLogs, TheComponentLogsItsCreationAndItsSetUp) {
    auto again = OVServiceComponent::start();
    ASSERT_TRUE(again);
    const std::string text = logText();
    const auto created = text.find("[ServiceComponent] initWithContext \n");
    const auto setUp = text.find("[ServiceComponent] p_setup \n");
    ASSERT_NE(created, std::string::npos) << text;
    ASSERT_NE(setUp, std::string::npos) << text;
    EXPECT_LT(created, setUp);
}

// A packet error reaches the component, which logs its code, the packet's
// bytes and the URI at the error level.
TEST_F(MaskedLogs, APacketErrorIsLoggedWithItsBytes) {
    channel->emitPktErr(4, {0x0a, 0xb1, 0x00, 0xff}, "5656|88");
    ASSERT_TRUE(waitFor([&] {
        return logText().find("midServiceDidReportErrorWithCode code = 4, packageData = <0ab100ff>, uri = 5656|88") !=
               std::string::npos;
    })) << logText();
}

// A list request that fails logs the request's own message: none (a call the
// service never answered) or the service's text, never the prompt the user
// is shown instead.
TEST_F(MaskedLogs, AFailedListLogsTheRequestsOwnMessage) {
    channel->failNext(-3, -255);
    bool done = false;
    OVGetMeetingJoinListService::getMeetingJoinList(std::any(), [&](auto, bool) { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    peer->failNext("vmtgMtgmgrQueryMeetingEndList", 5, "end list refused");
    done = false;
    OVGetMeetingEndListService::getMeetingEndList(std::any(), [&](auto, bool) { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    const std::string text = logText();
    EXPECT_NE(text.find("getMeetingJoinList error: (null)"), std::string::npos);
    EXPECT_EQ(text.find("getMeetingJoinList error: 网络超时"), std::string::npos);
    EXPECT_NE(text.find("getMeetingEndList error: end list refused"), std::string::npos);
}
