// The account catalogue against a transcription of the service's message
// tables: every message and enumeration with its field numbers, names and
// types, plus the enumeration helpers and parsing edge cases.

#include <gtest/gtest.h>

#include <set>

#include "testing/proto/CatalogueCheck.h"
#include "login/proto/AccountEnumValues.h"
#include "login/proto/account_kick.pb.h"
#include "login/proto/account_thirdlogin.pb.h"

namespace {

using namespace QarnApp::LoginServer;
using catalogue_check::fromHex;

// Field tables of the account service, as the servers define them.
constexpr std::string_view kAccountTable = R"(
QarnApp.LoginServer.ProtoHeader: 1 infVer string; 2 appId string; 3 sys string; 4 sysVer string;
    5 appVer string; 6 deviceId string; 7 mac string; 8 imei string; 9 simNum string;
    10 region string; 11 ext string; 12 clientip string
QarnApp.LoginServer.ProtoAntiCode: 1 bizName string; 2 antiCode string
QarnApp.LoginServer.ProtoUserData: 1 uid uint64; 2 uno uint64; 3 credit string;
    4 signapotp string; 5 accesstoken string; 6 regRegion string; 7 mobilemask string;
    8 extmap map<string,string>
QarnApp.LoginServer.SendSmsReq: 1 prheader ProtoHeader; 2 context string; 3 sessiondata string;
    4 dynCode string; 5 user string; 6 smsType string; 7 codelength string;
    8 extmap map<string,string>
QarnApp.LoginServer.SendSmsRsp: 1 context string; 2 errcode Errcode; 3 description string;
    4 dynVer string; 5 sessiondata string; 6 extstr string; 7 extmap map<string,string>
QarnApp.LoginServer.SmsLoginReq: 1 prheader ProtoHeader; 2 context string; 3 sessiondata string;
    4 dynCode string; 5 user string; 6 smscode string; 7 pranticode ProtoAntiCode;
    8 extstr string; 9 extmap map<string,string>
QarnApp.LoginServer.SmsLoginRsp: 1 context string; 2 errcode Errcode; 3 description string;
    4 dynVer string; 5 sessiondata string; 6 URL string; 7 userData ProtoUserData;
    8 serverTime uint32; 9 isnewuser uint32; 10 extstr string; 11 extmap map<string,string>
QarnApp.LoginServer.CreditLoginReq: 1 prheader ProtoHeader; 2 context string;
    3 sessiondata string; 4 dynCode string; 5 user string; 6 credit string;
    7 pranticode ProtoAntiCode; 8 extstr string; 9 extmap map<string,string>
QarnApp.LoginServer.CreditLoginRsp: 1 context string; 2 errcode Errcode; 3 description string;
    4 dynVer string; 5 sessiondata string; 6 URL string; 7 userData ProtoUserData;
    8 serverTime uint32; 9 extstr string; 10 extmap map<string,string>
QarnApp.LoginServer.PwdLoginReq: 1 prheader ProtoHeader; 2 context string; 3 sessiondata string;
    4 dynCode string; 5 user string; 6 password string; 7 pranticode ProtoAntiCode;
    8 extstr string; 9 extmap map<string,string>
QarnApp.LoginServer.PwdLoginRsp: 1 context string; 2 errcode Errcode; 3 description string;
    4 dynVer string; 5 sessiondata string; 6 URL string; 7 userData ProtoUserData;
    8 serverTime uint32; 9 strategy uint32; 10 extstr string; 11 extmap map<string,string>
QarnApp.LoginServer.SmsRegisterReq: 1 prheader ProtoHeader; 2 context string;
    3 sessiondata string; 4 dynCode string; 5 user string; 6 smscode string;
    7 pranticode ProtoAntiCode; 8 sha1Pwd string; 9 ext string
QarnApp.LoginServer.SmsRegisterRsp: 1 context string; 2 errcode ClientRegisterErr;
    3 description string; 4 dynVer string; 5 sessiondata string; 6 URL string;
    7 userData ProtoUserData; 8 serverTime uint32; 9 ext string
QarnApp.LoginServer.SmsModifyPwdReq: 1 prheader ProtoHeader; 2 context string;
    3 sessiondata string; 4 dynCode string; 5 user string; 6 smscode string;
    7 pranticode ProtoAntiCode; 8 sha1Pwd string; 9 ext string
QarnApp.LoginServer.SmsModifyPwdRsp: 1 context string; 2 errcode ClientRegisterErr;
    3 description string; 4 dynVer string; 5 sessiondata string; 8 serverTime uint32;
    9 ext string
QarnApp.LoginServer.QrScanReq: 1 prheader ProtoHeader; 2 pranticode ProtoAntiCode;
    3 context string; 4 sessiondata string; 5 dynCode string; 6 user string; 7 qrcodeId string;
    8 ext string
QarnApp.LoginServer.QrScanRsp: 1 context string; 2 errcode Errcode; 3 description string;
    4 dynVer string; 5 sessiondata string; 6 appinfo string; 7 serverTime uint32; 8 ext string
QarnApp.LoginServer.QrConfirmReq: 1 prheader ProtoHeader; 2 pranticode ProtoAntiCode;
    3 context string; 4 sessiondata string; 5 dynCode string; 6 user string; 7 otp string;
    8 qrcodeId string; 9 ext string
QarnApp.LoginServer.QrConfirmRsp: 1 context string; 2 errcode Errcode; 3 description string;
    4 dynVer string; 5 sessiondata string; 6 serverTime uint32; 7 ext string
QarnApp.LoginServer.QrCancelReq: 1 prheader ProtoHeader; 2 pranticode ProtoAntiCode;
    3 context string; 4 user string; 5 qrcodeId string; 6 ext string
QarnApp.LoginServer.QrCancelRsp: 1 context string; 2 errcode Errcode; 3 description string;
    4 serverTime uint32; 5 ext string
QarnApp.LoginServer.BindMobileReq: 1 prheader ProtoHeader; 2 context string;
    3 sessiondata string; 4 dynCode string; 5 user string; 6 mobile string; 7 smscode string;
    8 otp string; 9 anticode ProtoAntiCode; 10 ext string
QarnApp.LoginServer.BindMobileRsp: 1 context string; 2 errcode ClientRegisterErr;
    3 description string; 4 dynVer string; 5 sessiondata string; 8 serverTime uint32;
    9 ext string
QarnApp.LoginServer.RegisterByCodeReq: 1 prheader ProtoHeader; 2 context string;
    3 sessiondata string; 4 dynCode string; 5 user string; 6 code string;
    7 anticode ProtoAntiCode; 8 sha1Pwd string; 9 ext string
QarnApp.LoginServer.RegisterByCodeRsp: 1 context string; 2 errcode ClientRegisterErr;
    3 description string; 4 dynVer string; 5 sessiondata string; 6 URL string;
    7 userData ProtoUserData; 8 serverTime uint32; 9 ext string
QarnApp.LoginServer.ModifyPwdByCodeReq: 1 prheader ProtoHeader; 2 context string;
    3 sessiondata string; 4 dynCode string; 5 user string; 6 code string;
    7 anticode ProtoAntiCode; 8 sha1Pwd string; 9 otp string; 10 ext string
QarnApp.LoginServer.ModifyPwdByCodeRsp: 1 context string; 2 errcode ClientRegisterErr;
    3 description string; 4 dynVer string; 5 sessiondata string; 8 serverTime uint32;
    9 ext string
QarnApp.LoginServer.SendSMSReq: 1 prheader ProtoHeader; 2 context string; 3 sessiondata string;
    4 dynCode string; 5 mobile string; 6 codelen uint32; 7 smstype uint32; 8 type BusiType;
    9 otp string; 10 ext string
QarnApp.LoginServer.SendSMSRsp: 1 context string; 2 errcode ClientRegisterErr;
    3 description string; 4 dynVer string; 5 sessiondata string; 6 serverTime uint32;
    7 ext string
QarnApp.LoginServer.SendEmailReq: 1 prheader ProtoHeader; 2 context string;
    3 sessiondata string; 4 dynCode string; 5 email string; 6 codelen uint32; 7 type BusiType;
    8 otp string; 9 ext string
QarnApp.LoginServer.SendEmailRsp: 1 context string; 2 errcode ClientRegisterErr;
    3 description string; 4 dynVer string; 5 sessiondata string; 6 serverTime uint32;
    7 ext string
QarnApp.LoginServer.VerifySMSCodeReq: 1 prheader ProtoHeader; 2 context string;
    3 sessiondata string; 4 dynCode string; 5 mobile string; 6 code string; 7 type BusiType;
    8 otp string; 9 ext string
QarnApp.LoginServer.VerifySMSCodeRsp: 1 context string; 2 errcode ClientRegisterErr;
    3 description string; 4 dynVer string; 5 sessiondata string; 6 serverTime uint32;
    7 ext string
QarnApp.LoginServer.VerifyEmailCodeReq: 1 prheader ProtoHeader; 2 context string;
    3 sessiondata string; 4 dynCode string; 5 email string; 6 code string; 7 type BusiType;
    8 otp string; 9 ext string
QarnApp.LoginServer.VerifyEmailCodeRsp: 1 context string; 2 errcode ClientRegisterErr;
    3 description string; 4 dynVer string; 5 sessiondata string; 6 serverTime uint32;
    7 ext string
ThirdloginReq: 1 version int32; 2 context string; 3 appid string; 4 channel string;
    5 token string; 6 tokenType int32; 7 openid string; 8 authURL string; 9 clientIp string;
    10 deviceid string; 11 clientSys string; 12 extInfo string; 13 region string;
    14 bizName string; 15 antiCode string; 16 optToken string; 17 uid string
ThirdloginRsp: 1 version int32; 2 context string; 3 rescode string; 4 message string;
    5 data string
tervix.KickNotify: 1 uid uint64; 2 note string; 3 link string; 4 kickType string
QarnApp.LoginServer.Request: 1 name string
QarnApp.LoginServer.Response: 1 greet string
enum QarnApp.LoginServer.Errcode: 0 Success; 1 NextVer; 2 PwdErr; 3 UserNot; 4 UserLock;
    5 Reject; 6 Band; 7 ParamErr; 8 ReguserExist; 10 SmsLimit; 11 SmscodeErr; 12 SmscodeExpire;
    13 VcodeErr; 14 VcodeExpire; 15 SmsRate; 16 SmscodeVlimit; 20 CreditErr; 21 CreditExpire;
    22 DeviceErr; 23 AppidErr; 24 GenCreditErr; 31 SessExpire; 32 SessDecode; 33 SessVerErr;
    34 SessNull; 60 QrcodeNoConfirm; 61 QrcodeNoScan; 62 QrcodeExpire; 63 QrcodeNotExist;
    64 QrcodeCancle; 65 QrcodeUser; 99 ClientRetry; 100 SysBusy
enum QarnApp.LoginServer.ClientRegisterErr: 0 Csuccess; 1 CerrParam; 2 CerrSys; 3 CerrMobExits;
    4 CerrNoUser; 5 CerrEmailExits; 6 CerrBusyLimit; 7 CerrOtpVer; 8 CerrMobNotExits;
    9 CerrEmailNotExits; 51 CerrSmscodeWrong; 52 CerrSmscodeExpire; 53 CerrSmscodeVerLimit;
    54 CerrEmailcodeWrong; 55 CerrEmailcodeExpire; 56 CerrEmailcodeVerLimit; 99 CerrClientRetry;
    100 CerrSysBusy
enum QarnApp.LoginServer.BusiType: 0 CbusitypeNouse; 1 CbusitypeLogin; 2 CbusitypeRegister;
    3 CbusitypeModifyPwd; 4 CbusitypeFindPwd; 5 CbusitypeBindMob; 6 CbusitypeModifyMob;
    7 CbusitypeBindEmail; 8 CbusitypeModifyEmail
)";

// Generated files reach the descriptor pool only when linked in; name one
// message of each file so that all of them are.
void linkAllFiles() {
    (void)ProtoHeader::descriptor();         // account_common
    (void)SendSmsReq::descriptor();          // account_login
    (void)SendSMSReq::descriptor();          // account_register
    (void)QrScanReq::descriptor();           // account_qr
    (void)::ThirdloginReq::descriptor();     // account_thirdlogin
    (void)tervix::KickNotify::descriptor();  // account_kick
}

TEST(AccountCatalogue, DescriptorsMatchTheServiceTables) {
    linkAllFiles();
    // 40 messages and 3 enumerations are transcribed; a short table would hide
    // a missing message from the comparison.
    EXPECT_EQ(catalogue_check::countEntries(kAccountTable), 43u);
    const auto mismatches = catalogue_check::compareWithPool(kAccountTable);
    for (const auto& m : mismatches) ADD_FAILURE() << m;
    EXPECT_TRUE(mismatches.empty());
}

TEST(AccountCatalogue, MembershipTestsKnowExactlyTheListedValues) {
    const std::set<int32_t> errcode{0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 11, 12, 13, 14, 15, 16, 20,
                                    21, 22, 23, 24, 31, 32, 33, 34, 60, 61, 62, 63, 64, 65, 99, 100};
    const std::set<int32_t> registerErr{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 51, 52, 53, 54, 55, 56, 99, 100};
    for (int32_t v = -2; v <= 130; ++v) {
        EXPECT_EQ(Errcode_IsValidValue(v), errcode.count(v) == 1) << v;
        EXPECT_EQ(ClientRegisterErr_IsValidValue(v), registerErr.count(v) == 1) << v;
        EXPECT_EQ(BusiType_IsValidValue(v), v >= 0 && v <= 8) << v;
    }
    EXPECT_FALSE(Errcode_IsValidValue(kUnrecognizedEnumeratorValue));
}

// An unlisted result code parses; its raw value is the number on the wire, its
// typed value the fixed marker, and either way it is not success.
TEST(AccountCatalogue, UnlistedResultCodeKeepsItsRawValue) {
    EXPECT_EQ(kUnrecognizedEnumeratorValue, -72499473);

    SendSmsRsp login;
    ASSERT_TRUE(login.ParseFromString(fromHex("10 09 1a 01 78")));  // errcode 9, description "x"
    EXPECT_EQ(SendSmsRsp_Errcode_RawValue(login), 9);
    EXPECT_EQ(typedValue(login.errcode()), kUnrecognizedEnumeratorValue);
    EXPECT_EQ(login.description(), "x");

    SmsRegisterRsp reg;
    ASSERT_TRUE(reg.ParseFromString(fromHex("10 39")));  // errcode 57
    EXPECT_EQ(SmsRegisterRsp_Errcode_RawValue(reg), 57);
    EXPECT_EQ(typedValue(reg.errcode()), kUnrecognizedEnumeratorValue);

    // A listed value reads the same both ways.
    QrScanRsp qr;
    ASSERT_TRUE(qr.ParseFromString(fromHex("10 3e")));  // QrcodeExpire
    EXPECT_EQ(typedValue(qr.errcode()), QrcodeExpire);
    EXPECT_EQ(QrScanRsp_Errcode_RawValue(qr), 62);

    // The raw setter writes any number, and it survives a round trip unchanged.
    SendSMSReq req;
    SetSendSMSReq_Type_RawValue(req, 77);
    EXPECT_EQ(typedValue(req.type()), kUnrecognizedEnumeratorValue);
    EXPECT_EQ(req.SerializeAsString(), fromHex("40 4d"));
    SendSMSReq back;
    ASSERT_TRUE(back.ParseFromString(req.SerializeAsString()));
    EXPECT_EQ(SendSMSReq_Type_RawValue(back), 77);
    SetSendSMSReq_Type_RawValue(back, CbusitypeBindEmail);
    EXPECT_EQ(typedValue(back.type()), CbusitypeBindEmail);
}

TEST(AccountCatalogue, MissingResultFieldReadsAsSuccess) {
    PwdLoginRsp rsp;
    ASSERT_TRUE(rsp.ParseFromString(fromHex("0a 01 63")));  // only context "c"
    EXPECT_EQ(rsp.errcode(), Success);
    EXPECT_EQ(typedValue(rsp.errcode()), 0);
    EXPECT_TRUE(rsp.description().empty());
    EXPECT_FALSE(rsp.has_userdata());
}

// Numbers 6 and 7 are unassigned in the modify-password, bind-mobile and
// modify-by-code responses: they are skipped, whatever they carry.
TEST(AccountCatalogue, UnassignedNumbersAreSkipped) {
    // 6: string "zz"; 7: varint 5; 8 serverTime 1000; 9 ext "e".
    const std::string bytes = fromHex("32 02 7a 7a 38 05 40 e8 07 4a 01 65");
    SmsModifyPwdRsp modify;
    ASSERT_TRUE(modify.ParseFromString(bytes));
    EXPECT_EQ(modify.servertime(), 1000u);
    EXPECT_EQ(modify.ext(), "e");
    BindMobileRsp bind;
    ASSERT_TRUE(bind.ParseFromString(bytes));
    EXPECT_EQ(bind.servertime(), 1000u);
    ModifyPwdByCodeRsp byCode;
    ASSERT_TRUE(byCode.ParseFromString(bytes));
    EXPECT_EQ(byCode.ext(), "e");
}

}  // namespace
