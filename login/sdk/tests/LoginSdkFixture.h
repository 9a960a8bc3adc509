#pragma once
// The login SDK initialised against the account test peer through the direct
// channel, with its credential store, device identity and user defaults in a
// temporary directory. Every log line is collected; at the end of each test
// none may contain a secret the test registered.

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "framework/device_identity/DeviceIdentifierKit.h"
#include "login/proto/account_common.pb.h"
#include "login/sdk/CreditHelper.h"
#include "login/sdk/StatvoReport.h"
#include "login/sdk/ZQLoginLiteData.h"
#include "login/sdk/ZQLoginLiteSDK.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/keychain/Keychain.h"
#include "testing/TempDir.h"
#include "testing/account_peer/AccountPeer.h"
#include "testing/account_peer/DirectAccountChannel.h"

class CollectingLog : public ZQLoginLiteLogHandler {
public:
    void onLoginLog(int32_t level, const std::string& msg) override {
        std::lock_guard<std::mutex> lock(mutex_);
        levels_.push_back(level);
        lines_.push_back(msg);
    }
    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    std::vector<int32_t> levels() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return levels_;
    }
    bool has(const std::string& line) const {
        for (const auto& l : lines())
            if (l == line) return true;
        return false;
    }
    bool contains(const std::string& part) const {
        for (const auto& l : lines())
            if (l.find(part) != std::string::npos) return true;
        return false;
    }

private:
    mutable std::mutex mutex_;
    std::vector<int32_t> levels_;
    std::vector<std::string> lines_;
};

class LoginSdk : public ::testing::Test {
protected:
    static constexpr const char* kAppId = "10086";
    static constexpr const char* kAppVer = "5.1.0";

    void SetUp() override {
        platform::UserDefaults::setRootDirectory(dir_ / "defaults");
        DeviceIdentifierKit::setKeychain(std::make_shared<platform::Keychain>(dir_ / "device-keychain"));
        keychain_ = std::make_shared<platform::Keychain>(dir_ / "keychain");
        ZQLoginLiteSDK::setKeychain(keychain_);
        peer_ = std::make_shared<orvane::testing::AccountPeer>(kAppId, CreditHelper::RequestKey());
        channel_ = std::make_shared<orvane::testing::DirectAccountChannel>(peer_);
        AccountRpcChannel::setInstance(channel_);
        StatvoReport::shareStatvo().setSink([this](const nlohmann::json& event) {
            std::lock_guard<std::mutex> lock(eventsMutex_);
            events_.push_back(event);
        });
        sdk_ = ZQLoginLiteSDK::sharedInstance();
        sdk_->initSDK(kAppId, kAppVer, std::string("zh-cn"), log_);
    }

    void TearDown() override {
        settle();
        for (const auto& line : log_->lines())
            for (const auto& secret : secrets_)
                if (!secret.empty()) {
                    EXPECT_EQ(line.find(secret), std::string::npos) << "secret in log: " << line;
                }
        sdk_->logout();
        sdk_->setLogHandler(nullptr);
        StatvoReport::shareStatvo().setSink(nullptr);
        AccountRpcChannel::setInstance(nullptr);
        DeviceIdentifierKit::setKeychain(nullptr);
    }

    bool wait(const std::function<bool()>& pred) {
        return platform::drainMainQueueUntil(pred, std::chrono::seconds(10));
    }
    // Every call answered and every credential write done.
    void settle() {
        ASSERT_TRUE(wait(
            [this] { return channel_->completed() == channel_->calls().size() && sdk_->pendingCreditWrites() == 0; }));
    }
    void secret(const std::string& s) { secrets_.push_back(s); }

    std::vector<nlohmann::json> events() {
        std::lock_guard<std::mutex> lock(eventsMutex_);
        return events_;
    }

    // The request bytes of the last call of a function, parsed.
    template <typename Msg>
    Msg lastRequest(const std::string& function) {
        Msg msg;
        auto bytes = peer_->lastRequest(function);
        EXPECT_TRUE(bytes.has_value()) << function;
        if (bytes) {
            EXPECT_TRUE(msg.ParseFromString(*bytes));
        }
        return msg;
    }
    orvane::testing::DirectAccountChannel::Call lastCall() {
        auto calls = channel_->calls();
        EXPECT_FALSE(calls.empty());
        return calls.empty() ? orvane::testing::DirectAccountChannel::Call{} : calls.back();
    }

    // The SMS code the peer sent for a login of `phone`.
    std::string requestLoginCode(const std::string& phone) {
        bool done = false;
        sdk_->getSms(phone, 0, std::string("6"), std::nullopt,
                     [&](const platform::Error& e, const std::optional<std::string>&) {
                         EXPECT_EQ(e.code, 0);
                         done = true;
                     });
        EXPECT_TRUE(wait([&] { return done; }));
        std::string code = peer_->lastCode(phone).value_or("");
        secret(code);
        return code;
    }

    // Signs `phone` in by SMS code; returns its uid.
    uint64_t signInBySms(const std::string& phone) {
        std::string code = requestLoginCode(phone);
        std::optional<ZQLoginUserAuthInfo> info;
        platform::Error error("unset", -999);
        bool done = false;
        sdk_->smsLogin(phone, code, std::nullopt,
                       [&](const std::optional<ZQLoginUserAuthInfo>& i, const platform::Error& e,
                           const std::optional<std::string>&) {
                           info = i;
                           error = e;
                           done = true;
                       });
        EXPECT_TRUE(wait([&] { return done; }));
        EXPECT_EQ(error.code, 0) << error.message;
        settle();
        uint64_t uid = info ? info->uid : 0;
        secret(peer_->currentCredit(uid));
        return uid;
    }

    orvane::testing::TempDir dir_{"login-sdk"};
    std::shared_ptr<platform::Keychain> keychain_;
    std::shared_ptr<orvane::testing::AccountPeer> peer_;
    std::shared_ptr<orvane::testing::DirectAccountChannel> channel_;
    std::shared_ptr<ZQLoginLiteSDK> sdk_;
    std::shared_ptr<CollectingLog> log_ = std::make_shared<CollectingLog>();
    std::vector<std::string> secrets_;
    std::mutex eventsMutex_;
    std::vector<nlohmann::json> events_;
};
