// The developer screens against the meeting peer through the real request
// middleware: what each writes to its console.
#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QTimer>

#include "client/account/OVLoginManager.h"
#include "app/bridge/OVVoltaneManager.h"
#include "client/common/OVCacheManager.h"
#include "app/example/OVExampleServiceViewController.h"
#include "app/example/OVExampleViewController.h"
#include "app/example/OVExampleVoltaneViewController.h"
#include "app/kit/OVToast.h"
#include "app/kit/tests/QtTestSupport.h"
#include "framework/registry/ATHMidFeedbackImpl.h"
#include "platform/foundation/UserDefaults.h"
#include "service_middleware/proto/orvane_meeting_broadcast.pb.h"
#include "service_middleware/requests/OVMeetingServices.h"
#include "testing/HttpTestServer.h"
#include "testing/TempDir.h"
#include "testing/meeting_peer/MiddlewareFixture.h"
#include "ui_OVExampleVoltaneViewController.h"

namespace {
class Examples : public orvane::testing::MiddlewareFixture {
protected:
    static void SetUpTestSuite() { ovEnsureOffscreenApplication(); }
    void SetUp() override {
        platform::UserDefaults::setRootDirectory(dir.path() / "defaults");
        qputenv("XDG_CACHE_HOME", (dir.path() / "cache").string().c_str());
        OVVoltaneManager::resetSharedManager();
        OVLoginManager::resetSharedInstance();
        OVLoginManager::sharedInstance()->loginSuccessUid(*uid, std::nullopt, "", OVLoginManager::Account);
        MiddlewareFixture::SetUp();
    }
    void TearDown() override {
        MiddlewareFixture::TearDown();
        OVVoltaneManager::resetSharedManager();
        platform::UserDefaults::resetSharedInstances();
    }
    orvane::testing::TempDir dir;
};
}  // namespace

TEST_F(Examples, ServiceScreenSubscribesReceivesAndRequests) {
    Orvane::BaseUserInfo someone;
    someone.set_uid(OVExampleServiceViewController::kUserInfoUid);
    someone.set_nick("示例用户");
    peer->addUser(someone);
    OVExampleServiceViewController screen;
    ASSERT_TRUE(ovWaitUi([&] { return screen.console().has("subScribeBroadcast success"); }));
    bool subscribed = false;
    for (const auto& [type, id] : channel->groups())
        subscribed = subscribed || id == OVExampleServiceViewController::kBroadcastGroup;
    EXPECT_TRUE(subscribed);
    screen.getUserInfoRequest();
    ASSERT_TRUE(ovWaitUi([&] { return screen.console().has("userInfo:"); }));
    EXPECT_TRUE(screen.console().has(std::to_string(OVExampleServiceViewController::kUserInfoUid)));
    // A meeting-order unicast of the meeting service reaches the delegate.
    broadcast::VmtgMtgmgrMeetingOrder order;
    order.set_meetingid(880124);
    channel->emitUnicast(*uid, "orvane_meeting", "vmtgMtgmgrMeetingOrder", [&] {
        std::string b = order.SerializeAsString();
        return Bytes(b.begin(), b.end());
    }());
    ASSERT_TRUE(ovWaitUi([&] { return screen.console().has("OVExampleMeetingOrderUnicast:880124"); }));
}

TEST_F(Examples, OtherScreenModelsCacheFeedbackAndAlert) {
    OVCacheManager::sharedManager().setObject({{"room", "341234"}}, "Orvane");
    OVExampleViewController screen;
    screen.baseModelTest();
    ASSERT_EQ(screen.console().lines().size(), 2u);
    const auto dict =
        nlohmann::json::parse(screen.console().lines()[0].substr(std::string("csi_toDictionary:").size()));
    EXPECT_EQ(dict.dump().find("34234123") != std::string::npos, true);
    EXPECT_EQ(screen.console().lines()[1], R"(OVCacheManager Orvane: {"room":"341234"})");

    orvane::testing::HttpTestServer server;
    ASSERT_TRUE(server.start());
    server.respond("POST", "/userFeedback", orvane::testing::HttpResponse::withStatus(204));
    ATHMidFeedbackImpl::setEndpoint(server.baseUrl());
    screen.feedbackTest();
    ASSERT_TRUE(ovWaitUi([&] { return screen.console().has("postComment success"); }));
    const auto record = nlohmann::json::parse(server.requests()[0].multipart()[0].body);
    EXPECT_EQ(record["data"]["feedback"], "反馈测试");

    // The full alert: suppression box toggled, then the second button.
    QTimer::singleShot(0, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        box->checkBox()->click();
        for (auto* b : box->buttons())
            if (b->text() == "取消") b->click();
    });
    screen.alertTest();
    // The error line shows the whole error: its code and each of the four
    // user-information keys under its own name.
    std::string errorLine;
    for (const auto& line : screen.console().lines())
        if (line.rfind("error: ", 0) == 0) errorLine = line;
    EXPECT_EQ(errorLine.rfind("error: Error Domain=", 0), 0u) << errorLine;
    EXPECT_NE(errorLine.find("Code=200"), std::string::npos) << errorLine;
    for (const char* key : {"NSLocalizedDescriptionKey", "NSUnderlyingErrorKey", "NSLocalizedFailureReasonErrorKey",
                            "NSLocalizedRecoverySuggestionErrorKey"})
        EXPECT_NE(errorLine.find(std::string("\"") + key + "\":\"" + key + "\""), std::string::npos) << key;
    EXPECT_TRUE(screen.console().has("suppressionButton:1"));
    EXPECT_EQ(screen.console().lines().back(), "1001");
}

TEST_F(Examples, MediaScreenDrivesTheBridge) {
    OVExampleWindowController window;
    auto* screen = window.contentViewController();
    window.show();
    EXPECT_FALSE(screen->ui()->audioTestView->isVisible());
    EXPECT_EQ(screen->ui()->audioTestView->geometry(), QRect(0, 200, 455, 321));
    EXPECT_FALSE(screen->ui()->remoteAudioDisableButton->isEnabled());
    screen->openAudionTest();
    EXPECT_TRUE(screen->ui()->audioTestView->isVisible());
    auto bridge = OVVoltaneManager::sharedManager();
    screen->ui()->speakerTestButton->click();
    bridge->reportTestLevels(42, 0);
    EXPECT_EQ(screen->ui()->speakerVolumeLevelIndicator->value(), 42);
    bridge->setInMediaRoom(true, false);
    screen->micTest();
    EXPECT_EQ(OVToast::toastForView(&window)->text(), "麦克风已在会议中禁用，暂不支持测试");
    screen->closeAudioTest();
    EXPECT_FALSE(bridge->isSpeakerTesting());
    screen->ui()->previewEnableButton->click();
    EXPECT_EQ(bridge->previewView(), screen->ui()->previewView);
    screen->ui()->previewEnableButton->click();
    EXPECT_EQ(bridge->previewView(), nullptr);
    // Joining asks the service about the test meeting.
    screen->onJoinRoomButtonClick();
    ASSERT_TRUE(ovWaitUi([&] {
        for (const auto& c : channel->calls())
            if (c.function == "vmtgMtgmgrQueryMeetingMemberInfo") return true;
        return false;
    }));
    ovm::QueryMeetingMemberInfoReq q;
    for (const auto& c : channel->calls())
        if (c.function == "vmtgMtgmgrQueryMeetingMemberInfo")
            q.ParseFromArray(c.data.data(), static_cast<int>(c.data.size()));
    EXPECT_EQ(q.meetingid(), OVExampleVoltaneViewController::kTestMeetingId);
}
