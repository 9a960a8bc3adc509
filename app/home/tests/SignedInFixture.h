#pragma once
// A signed-in user (uid 1001, "主持人") in Shanghai's zone, the request
// middleware over the meeting peer, analytics records collected, and every
// window a test left open closed afterwards.
#include <QApplication>
#include <QPointer>

#include "client/account/OVLoginManager.h"
#include "client/common/OVStatistic.h"
#include "app/home/tests/HomeTestSupport.h"
#include "app/kit/OVBaseController.h"
#include "platform/foundation/UserDefaults.h"
#include "testing/TempDir.h"
#include "testing/meeting_peer/MiddlewareFixture.h"

class SignedInFixture : public orvane::testing::MiddlewareFixture {
protected:
    static constexpr std::uint64_t kUid = 1001;
    static void SetUpTestSuite() { ovEnsureOffscreenApplication(); }
    void SetUp() override {
        qputenv("TZ", "Asia/Shanghai");
        tzset();
        platform::UserDefaults::setRootDirectory(dir.path() / "defaults");
        OVLoginManager::resetSharedInstance();
        OVLoginManager::sharedInstance()->loginSuccessUid(kUid, std::nullopt, "", OVLoginManager::Account);
        Orvane::BaseUserInfo me;
        me.set_uid(kUid);
        me.set_nick("主持人");
        OVLoginManager::sharedInstance()->setUser(me);
        MiddlewareFixture::SetUp();
        auto r = records;
        OVStatistic::setSink([r](const std::string&, const nlohmann::json& record) { r->push_back(record); });
        OVStatistic::setMacAddressProvider([] { return nlohmann::json(""); });
    }
    void TearDown() override {
        // Their pop-ups are top-level widgets too and go with them.
        std::vector<QPointer<OVBaseWindowController>> open;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* e = qobject_cast<OVBaseWindowController*>(w)) open.emplace_back(e);
        for (auto& w : open) delete w.data();
        OVStatistic::setSink(nullptr);
        OVStatistic::setMacAddressProvider(nullptr);
        MiddlewareFixture::TearDown();
        platform::UserDefaults::resetSharedInstances();
    }

    orvane::testing::TempDir dir;
    std::shared_ptr<std::vector<nlohmann::json>> records = std::make_shared<std::vector<nlohmann::json>>();
};
