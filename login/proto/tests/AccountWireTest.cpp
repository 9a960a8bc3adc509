// Account messages against bytes encoded by hand from the wire-format rules:
// building the message gives exactly these bytes, and parsing the bytes gives
// the message back. Each case pins field numbers and wire types.

#include <gtest/gtest.h>

#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>

#include "testing/proto/CatalogueCheck.h"
#include "login/proto/account_common.pb.h"
#include "login/proto/account_kick.pb.h"
#include "login/proto/account_login.pb.h"
#include "login/proto/account_qr.pb.h"
#include "login/proto/account_register.pb.h"
#include "login/proto/account_thirdlogin.pb.h"

namespace {

using catalogue_check::fromHex;
using catalogue_check::toHex;

struct WireCase {
    const char* type;
    const char* text;  // the message in text format
    const char* hex;   // its encoding
};

const WireCase kCases[] = {
    // Header as field 1 (length-delimited), strings 2 and 3 inside it, then 2, 5, 6.
    {"QarnApp.LoginServer.PwdLoginReq", R"(prheader { appId: "1" sys: "mac" } context: "c" user: "u" password: "p")",
     "0a 08 12 01 31 1a 03 6d 61 63 12 01 63 2a 01 75 32 01 70"},
    // A set but empty sub-message is still written.
    {"QarnApp.LoginServer.SmsLoginReq", "prheader {} pranticode {}", "0a 00 3a 00"},
    // Enumeration 2 as varint, user record 7 with uid 300 and credit, then 8 and 9.
    {"QarnApp.LoginServer.SmsLoginRsp",
     R"(errcode: SmscodeErr userData { uid: 300 credit: "k" } serverTime: 1 isnewuser: 1)",
     "10 0b 3a 06 08 ac 02 1a 01 6b 40 01 48 01"},
    // A 64-bit unsigned number uses all ten varint bytes.
    {"QarnApp.LoginServer.ProtoUserData", R"(uno: 9223372036854775808 mobilemask: "m")",
     "10 80 80 80 80 80 80 80 80 80 01 3a 01 6d"},
    // Map field 8: one entry, key 1 and value 2 inside.
    {"QarnApp.LoginServer.SendSmsReq", R"(user: "u" extmap { key: "a" value: "b" })",
     "2a 01 75 42 06 0a 01 61 12 01 62"},
    {"QarnApp.LoginServer.SendSMSReq", R"(mobile: "1" codelen: 6 smstype: 2 type: CbusitypeBindMob otp: "o")",
     "2a 01 31 30 06 38 02 40 05 4a 01 6f"},
    {"QarnApp.LoginServer.VerifyEmailCodeReq", R"(email: "e" code: "c" type: CbusitypeRegister)",
     "2a 01 65 32 01 63 38 02"},
    {"QarnApp.LoginServer.QrConfirmReq", R"(pranticode {} user: "u" otp: "o" qrcodeId: "q")",
     "12 00 32 01 75 3a 01 6f 42 01 71"},
    {"QarnApp.LoginServer.QrCancelRsp", "errcode: QrcodeExpire serverTime: 5", "10 3e 20 05"},
    {"QarnApp.LoginServer.BindMobileReq", R"(mobile: "1" smscode: "2" anticode {} ext: "x")",
     "32 01 31 3a 01 32 4a 00 52 01 78"},
    {"QarnApp.LoginServer.ModifyPwdByCodeRsp", R"(errcode: CerrSmscodeWrong dynVer: "d" serverTime: 2)",
     "10 33 22 01 64 40 02"},
    // No package; a negative int32 is sign-extended to ten bytes; field 17 needs a two-byte tag.
    {"ThirdloginReq", R"(version: -1 tokenType: 2 uid: "42")", "08 ff ff ff ff ff ff ff ff ff 01 30 02 8a 01 02 34 32"},
    {"ThirdloginRsp", R"(rescode: "0" data: "{}")", "1a 01 30 2a 02 7b 7d"},
    {"tervix.KickNotify", R"(uid: 1 kickType: "x")", "08 01 22 01 78"},
    // Zero values and empty texts are not written at all.
    {"QarnApp.LoginServer.CreditLoginRsp", R"(context: "" errcode: Success serverTime: 0)", ""},
};

TEST(AccountWire, MessagesMatchHandEncodedBytes) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.type);
        auto built = catalogue_check::newMessage(c.type);
        ASSERT_NE(built, nullptr);
        ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(c.text, built.get()));
        const std::string bytes = fromHex(c.hex);
        EXPECT_EQ(toHex(built->SerializeAsString()), toHex(bytes));

        auto parsed = catalogue_check::newMessage(c.type);
        ASSERT_TRUE(parsed->ParseFromString(bytes));
        EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(*parsed, *built))
            << parsed->ShortDebugString() << " vs " << built->ShortDebugString();
    }
}

// Bytes that break the wire format yield no message.
TEST(AccountWire, MalformedBytesDoNotParse) {
    const char* kMalformed[] = {
        "0a 05 63",                             // length runs past the end
        "10",                                   // varint cut off
        "10 ff ff ff ff ff ff ff ff ff ff 01",  // varint longer than ten bytes
        "0f",                                   // wire type 7 does not exist
        "0c",                                   // group end without a start
        "3a 03 08 ac",                          // user record cut off inside
        "1a 02 c3 28",                          // description is not UTF-8
        "00 01",                                // field number 0
    };
    for (const char* hex : kMalformed) {
        QarnApp::LoginServer::SmsLoginRsp rsp;
        EXPECT_FALSE(rsp.ParseFromString(fromHex(hex))) << hex;
    }
}

// A full login response survives a round trip with its user record and maps.
TEST(AccountWire, LoginResponseRoundTrip) {
    QarnApp::LoginServer::PwdLoginRsp rsp;
    rsp.set_context("PwdLogin");
    rsp.set_errcode(QarnApp::LoginServer::NextVer);
    rsp.set_dynver("{\"pic\":1}");
    rsp.set_sessiondata("s");
    rsp.set_strategy(3);
    auto* user = rsp.mutable_userdata();
    user->set_uid(0xFFFFFFFFFFFFFFFFull);
    user->set_credit(std::string("cr\0ed", 5));
    user->set_regregion(R"({"cc":"86"})");
    (*user->mutable_extmap())["k1"] = "v1";
    (*user->mutable_extmap())["k2"] = "v2";
    (*rsp.mutable_extmap())["a"] = "b";

    QarnApp::LoginServer::PwdLoginRsp back;
    ASSERT_TRUE(back.ParseFromString(rsp.SerializeAsString()));
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(back, rsp)) << back.ShortDebugString();
    EXPECT_EQ(back.userdata().credit().size(), 5u);
    EXPECT_EQ(back.userdata().extmap().at("k2"), "v2");
}

}  // namespace
