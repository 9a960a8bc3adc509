#pragma once
// The login manager over the real login kit and request middleware: the
// account peer behind a direct account channel, the meeting peer behind a
// direct service channel (bind and user information), every store in a
// temporary directory, and the manager's notifications, toasts, analytics
// records and login events recorded.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/account/OVLoginManager.h"
#include "client/common/OVStatistic.h"
#include "framework/device_identity/DeviceIdentifierKit.h"
#include "login/sdk/CreditHelper.h"
#include "login/sdk/ZQLoginLiteSDK.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/keychain/Keychain.h"
#include "testing/TempDir.h"
#include "testing/account_peer/AccountPeer.h"
#include "testing/account_peer/AccountPeerAnswers.h"
#include "testing/account_peer/DirectAccountChannel.h"
#include "testing/meeting_peer/MiddlewareFixture.h"

class LoginFixture : public orvane::testing::MiddlewareFixture {
protected:
    static constexpr const char* kAppId = "10086";

    void SetUp() override {
        platform::UserDefaults::setRootDirectory(dir / "defaults");
        DeviceIdentifierKit::setKeychain(std::make_shared<platform::Keychain>(dir / "device-keychain"));
        ZQLoginLiteSDK::setKeychain(std::make_shared<platform::Keychain>(dir / "sdk-keychain"));
        passwords = std::make_shared<platform::Keychain>(dir / "keychain");
        OVLoginManager::setKeychain(passwords);
        accounts = std::make_shared<orvane::testing::AccountPeer>(kAppId, CreditHelper::RequestKey());
        accountChannel = std::make_shared<orvane::testing::DirectAccountChannel>(accounts);
        AccountRpcChannel::setInstance(accountChannel);
        ZQLoginLiteSDK::sharedInstance()->initSDK(kAppId, "1.0.0", std::string("zh-cn"), nullptr);
        MiddlewareFixture::SetUp();
        channel->setRequireBind(true);
        OVLoginManager::resetSharedInstance();
        OVLoginManager::setToastPresenter([this](const std::string& t, double s) { toasts.push_back({t, s}); });
        OVLoginManager::setLoginEventReporter([this](std::uint64_t uid) { loginEvents.push_back(uid); });
        OVStatistic::setSink([this](const std::string&, const nlohmann::json& r) {
            stats.push_back(nlohmann::json::parse(r["moreinfo"].get<std::string>()));
        });
        for (const char* n : {OVLoginSuccessNotification, OVLoginErrorNotification, OVLoginExceptionNotification,
                              OVLoginLogoutNotification, OVLoginUserInfoNotification})
            observers.emplace_back(platform::NotificationCenter::defaultCenter(),
                                   platform::NotificationCenter::defaultCenter().addObserver(
                                       n, [this, n](const platform::Notification&) { posted.push_back(n); }));
    }

    void TearDown() override {
        observers.clear();
        MiddlewareFixture::TearDown();
        ZQLoginLiteSDK::sharedInstance()->logout();
        platform::drainMainQueueUntil([] { return ZQLoginLiteSDK::sharedInstance()->pendingCreditWrites() == 0; },
                                      std::chrono::seconds(5));
        AccountRpcChannel::setInstance(nullptr);
        OVLoginManager::resetSharedInstance();
        OVLoginManager::setToastPresenter(nullptr);
        OVLoginManager::setLoginEventReporter(nullptr);
        OVLoginManager::setKeychain(nullptr);
        OVStatistic::setSink(nullptr);
        ZQLoginLiteSDK::setKeychain(nullptr);
        DeviceIdentifierKit::setKeychain(nullptr);
        platform::UserDefaults::resetSharedInstances();
    }

    bool sawPosted(const std::string& name) const {
        for (auto& p : posted)
            if (p == name) return true;
        return false;
    }
    int countPosted(const std::string& name) const {
        int n = 0;
        for (auto& p : posted) n += p == name;
        return n;
    }
    std::vector<nlohmann::json> loginResults() const {
        std::vector<nlohmann::json> out;
        for (auto& s : stats)
            if (s["act_type"] == "104") out.push_back(s);
        return out;
    }
    // A user the meeting peer knows, so the user information can be fetched.
    std::uint64_t addUser(const std::string& account, const std::string& password) {
        std::uint64_t uid = accounts->addAccount(account, password);
        Orvane::BaseUserInfo u;
        u.set_uid(uid);
        u.set_nick("测试用户");
        u.set_mobile(account);
        peer->addUser(u);
        return uid;
    }
    std::shared_ptr<OVLoginManager> mgr() { return OVLoginManager::sharedInstance(); }

    orvane::testing::TempDir dir;
    std::shared_ptr<platform::Keychain> passwords;
    std::shared_ptr<orvane::testing::AccountPeer> accounts;
    std::shared_ptr<orvane::testing::DirectAccountChannel> accountChannel;
    std::vector<std::pair<std::string, double>> toasts;
    std::vector<std::uint64_t> loginEvents;
    std::vector<nlohmann::json> stats;
    std::vector<std::string> posted;
    std::vector<platform::ScopedObserver> observers;
};
