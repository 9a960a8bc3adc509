#include "testing/account_peer/AccountPeer.h"

#include "login/proto/account_login.pb.h"
#include "login/sdk/CreditHelper.h"

#include <gtest/gtest.h>

#include <set>

using namespace QarnApp::LoginServer;

namespace {

// The peer's credential and one-time-password checks, against passwords made
// by the client's credential helper.
class AccountPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        uid_ = peer_.addAccount("13700001111", "pw");
        PwdLoginReq req;
        req.set_user("13700001111");
        req.set_password("1a91d62f7ca67399625a4368a6ab5d4a3baa6073");  // SHA-1 of "pw"
        PwdLoginRsp rsp;
        ASSERT_TRUE(rsp.ParseFromString(
            peer_.handle("QarnApp.LoginServer.LoginObj", "LoginByPwd", req.SerializeAsString()).value()));
        ASSERT_EQ(rsp.errcode(), Success) << rsp.description();
        credit_ = rsp.userdata().credit();
        ASSERT_EQ(credit_, peer_.currentCredit(uid_));
    }
    std::string otp(const std::string& appId = "10086", uint64_t uid = 0) {
        ::testing::internal::CaptureStdout();  // the helper prints why it fails
        std::string p = CreditHelperOC::getOptWithCredit(credit_, uid ? uid : uid_, appId, "signap", 1700000000, "dev");
        ::testing::internal::GetCapturedStdout();
        return p;
    }

    orvane::testing::AccountPeer peer_{"10086", CreditHelper::RequestKey()};
    uint64_t uid_ = 0;
    std::string credit_;
};

TEST_F(AccountPeerTest, AcceptsAFreshPasswordOnceAndReadsItsFields) {
    std::string p = otp();
    auto c = peer_.verifyOtp(p);
    ASSERT_TRUE(c.ok) << c.error;
    EXPECT_EQ(c.uid, uid_);
    EXPECT_EQ(c.appId, "10086");
    EXPECT_EQ(c.descApp, "signap");
    EXPECT_EQ(c.deviceId, "dev");
    EXPECT_EQ(c.createTime, 1700000000u);
    EXPECT_EQ(peer_.verifyOtp(p).error, "replayed");
    EXPECT_TRUE(peer_.verifyOtp(otp()).ok) << "a new nonce is a new password";
}

TEST_F(AccountPeerTest, RefusesDamagedOrForeignPasswords) {
    std::string p = otp();
    std::string flipped = p;
    flipped[p.size() - 5] = flipped[p.size() - 5] == '0' ? '1' : '0';
    struct Case {
        std::string name, otp;
        std::set<std::string> errors;
    } cases[] = {
        {"not hex", "xyz", {"not hexadecimal"}},
        {"truncated", p.substr(0, p.size() - 2), {"bad record"}},
        // A changed byte in the last cipher block almost always breaks the
        // padding; about once in 256 the padding still reads as valid and the
        // garbled tail is refused instead.
        {"damaged credential",
         flipped,
         {"credential does not decrypt", "bad nonce and time", "not made from the current credential"}},
        {"other application", otp("20000"), {"unknown application"}},
        // The client makes nothing from a credential under another uid; about
        // once in 256 the wrong key still leaves valid padding, the client
        // makes a password and the peer finds no credential for that uid.
        {"other uid", otp("10086", uid_ + 1), {"not hexadecimal", "no credential issued"}},
    };
    for (const auto& c : cases) {
        auto check = peer_.verifyOtp(c.otp);
        EXPECT_FALSE(check.ok) << c.name;
        EXPECT_TRUE(c.errors.count(check.error)) << c.name << ": " << check.error;
    }
    // A credential renewed by a later login makes older passwords invalid.
    std::string old = otp();
    CreditLoginReq req;
    req.set_user(std::to_string(uid_));
    req.set_credit(credit_);
    peer_.handle("QarnApp.LoginServer.LoginObj", "LoginByCredit", req.SerializeAsString());
    EXPECT_EQ(peer_.verifyOtp(old).error, "not made from the current credential");
}

TEST_F(AccountPeerTest, UnknownFunctionsAreNotServed) {
    EXPECT_FALSE(peer_.handle("QarnApp.LoginServer.LoginObj", "Nope", ""));
    EXPECT_FALSE(peer_.handle("Other.Server", "LoginByPwd", ""));
}

}  // namespace
