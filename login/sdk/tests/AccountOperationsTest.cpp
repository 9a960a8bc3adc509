#include "LoginSdkFixture.h"

#include "login/proto/AccountEnumValues.h"
#include "login/proto/account_qr.pb.h"
#include "login/proto/account_register.pb.h"
#include "login/proto/account_thirdlogin.pb.h"
#include "login/sdk/GetEmailVerifyCodeRPC.h"
#include "login/sdk/ModifyPwdByVerifyCodeRPC.h"
#include "login/sdk/RegisterByVerifyCodeRPC.h"
#include "login/sdk/VerifyEmailCodeRPC.h"
#include "login/sdk/ZQLoginLiteUtil.h"

using namespace QarnApp::LoginServer;

namespace {

struct CodeResult {
    bool done = false;
    bool success = false;
    int64_t code = -999;
    std::string message;
    std::optional<platform::Error> error;
};

ZQLoginLiteSDK::CodeSuccess onSuccess(CodeResult& r) {
    return [&r](int64_t code) {
        r.done = r.success = true;
        r.code = code;
    };
}
ZQLoginLiteSDK::CodeFailed onFailed(CodeResult& r) {
    return [&r](int64_t code, const std::string& message, const std::optional<platform::Error>& error) {
        r.done = true;
        r.code = code;
        r.message = message;
        r.error = error;
    };
}

TEST_F(LoginSdk, SmsCodeForAPurposeAndItsVerification) {
    const std::string phone = "13900001111";
    CodeResult sent;
    sdk_->getSmsWithBusiType(phone, 4, std::string("6"), "2", "", std::nullopt, onSuccess(sent), onFailed(sent));
    ASSERT_TRUE(wait([&] { return sent.done; }));
    EXPECT_TRUE(sent.success);
    EXPECT_EQ(sent.code, 0);
    auto req = lastRequest<SendSMSReq>("SendSMS");
    EXPECT_EQ(req.ext(), "6");
    EXPECT_EQ(req.codelen(), 0u) << "the code length goes in ext only";
    EXPECT_EQ(req.smstype(), 4u);
    EXPECT_EQ(req.type(), CbusitypeRegister);
    EXPECT_EQ(req.context(), "12345");
    auto call = lastCall();
    EXPECT_EQ(call.request.serverName, "QarnApp.RegisterServer.RegisterObj");
    EXPECT_EQ(call.option.retryStrategy, (std::vector<uint32_t>{10000, 10000, 10000}));
    const std::string code = peer_->lastCode(phone).value();
    secret(code);

    const std::string wrong = code == "000000" ? "111111" : "000000";
    struct Case {
        std::string code;
        int64_t want;
    } cases[] = {{wrong, CerrSmscodeWrong}, {code, 0}};
    for (const auto& c : cases) {
        CodeResult r;
        sdk_->verifySMSCode(phone, c.code, "2", "", std::nullopt, onSuccess(r), onFailed(r));
        ASSERT_TRUE(wait([&] { return r.done; }));
        EXPECT_EQ(r.code, c.want);
        EXPECT_EQ(r.success, c.want == 0);
        if (!r.success) {
            ASSERT_TRUE(r.error);
            EXPECT_EQ(r.error->domain, "com.login.zq");
            EXPECT_EQ(r.error->code, c.want);
            EXPECT_EQ(r.message, "验证码错误");
        }
    }
    EXPECT_TRUE(log_->contains("verifySMSCodeRPC, errcode=51"));

    // Answers that do not parse and channel failures.
    peer_->setNextAnswer("VerifySMSCode", std::string("\x0a\xff", 2));
    CodeResult garbage;
    sdk_->verifySMSCode(phone, code, "2", "", std::nullopt, onSuccess(garbage), onFailed(garbage));
    ASSERT_TRUE(wait([&] { return garbage.done; }));
    EXPECT_EQ(garbage.code, 100);
    EXPECT_EQ(garbage.message, "verifySMSCodeRPC, parseFromData error");
    EXPECT_FALSE(garbage.error);
    channel_->failNext(-1, -255);
    CodeResult down;
    sdk_->getSmsWithBusiType(phone, 0, std::nullopt, "2", "", std::nullopt, onSuccess(down), onFailed(down));
    ASSERT_TRUE(wait([&] { return down.done; }));
    EXPECT_EQ(down.code, -1);
    EXPECT_EQ(down.message, "getSmsWithBusiTypeRPC, recv data, error=-1");
    // A use type outside the enumeration goes out as its integer, for the
    // service to judge; the field holds its low 32 bits.
    struct TypeCase {
        const char* given;
        int want;
    } types[] = {{"42", 42}, {"4294967298", 2}, {"-1", -1}};
    for (const auto& t : types) {
        const size_t before = channel_->calls().size();
        CodeResult r;
        sdk_->verifySMSCode(phone, code, t.given, "", std::nullopt, onSuccess(r), onFailed(r));
        ASSERT_TRUE(wait([&] { return r.done; })) << t.given;
        ASSERT_EQ(channel_->calls().size(), before + 1) << t.given;
        VerifySMSCodeReq request;
        const auto bytes = channel_->calls().back().request.requestData;
        ASSERT_TRUE(request.ParseFromArray(bytes.data(), static_cast<int>(bytes.size())));
        EXPECT_EQ(static_cast<int>(request.type()), t.want) << t.given;
    }
    const size_t before = channel_->calls().size();
    CodeResult wide;
    sdk_->getSmsWithBusiType(phone, 0, std::nullopt, "4294967297", "", std::nullopt, onSuccess(wide), onFailed(wide));
    ASSERT_TRUE(wait([&] { return wide.done; }));
    ASSERT_EQ(channel_->calls().size(), before + 1);
    auto sms = lastRequest<SendSMSReq>("SendSMS");
    EXPECT_EQ(static_cast<int>(sms.type()), 1);
}

TEST_F(LoginSdk, SmsRegistrationAndPasswordChange) {
    const std::string phone = "13900002222";
    CodeResult sent;
    sdk_->getSmsWithBusiType(phone, 0, std::string("6"), "2", "", std::nullopt, onSuccess(sent), onFailed(sent));
    ASSERT_TRUE(wait([&] { return sent.done; }));
    const std::string code = peer_->lastCode(phone).value();
    const std::string password = "initial-Pw1";
    secret(code);
    secret(password);

    std::optional<ZQLoginUserAuthInfo> info;
    int64_t result = -999;
    sdk_->smsRegister(
        phone, code, password,
        [&](const ZQLoginUserAuthInfo& i, int64_t c, const std::string&) {
            info = i;
            result = c;
        },
        [&](int32_t, int32_t, const platform::Error&) { result = -1000; });
    ASSERT_TRUE(wait([&] { return result != -999; }));
    EXPECT_EQ(result, 0);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->uid, peer_->uidOf(phone).value());
    EXPECT_FALSE(info->isNewUser);
    EXPECT_TRUE(info->ext);
    EXPECT_EQ(peer_->passwordHashOf(phone), ZQLoginLiteUtil::qarnSHA1(password).value());
    EXPECT_TRUE(lastCall().withTrace);
    EXPECT_EQ(events().back()["event_type"], "smsRegister");
    settle();
    EXPECT_EQ(sdk_->currentUid(), 0u) << "registration signs nobody in";
    EXPECT_EQ(sdk_->storedCreditCount(), 0u);

    // A second registration is answered with a code, still through success.
    result = -999;
    sdk_->smsRegister(
        phone, code, password, [&](const ZQLoginUserAuthInfo&, int64_t c, const std::string&) { result = c; },
        [&](int32_t, int32_t, const platform::Error&) { result = -1000; });
    ASSERT_TRUE(wait([&] { return result != -999; }));
    EXPECT_EQ(result, CerrMobExits);

    // The password change sends its argument unchanged.
    CodeResult again;
    sdk_->getSmsWithBusiType(phone, 0, std::string("6"), "3", "", std::nullopt, onSuccess(again), onFailed(again));
    ASSERT_TRUE(wait([&] { return again.done; }));
    const std::string code2 = peer_->lastCode(phone).value();
    secret(code2);
    const std::string newHash = ZQLoginLiteUtil::qarnSHA1(std::string("second-Pw2")).value();
    secret(newHash);
    int64_t changed = -999;
    sdk_->smsModifyPwd(
        phone, code2, newHash, [&](int64_t c, const std::string&) { changed = c; },
        [&](int32_t, int32_t, const platform::Error&) { changed = -1000; });
    ASSERT_TRUE(wait([&] { return changed != -999; }));
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(lastRequest<SmsModifyPwdReq>("ModifyPwdBySms").sha1pwd(), newHash);
    EXPECT_EQ(peer_->passwordHashOf(phone), newHash);
    // Its code is used up: a second change is refused.
    changed = -999;
    sdk_->smsModifyPwd(
        phone, code2, newHash, [&](int64_t c, const std::string&) { changed = c; },
        [&](int32_t, int32_t, const platform::Error&) { changed = -1000; });
    ASSERT_TRUE(wait([&] { return changed != -999; }));
    EXPECT_EQ(changed, CerrSmscodeWrong);
}

TEST_F(LoginSdk, MobileBindingCarriesTheSignedInUsersToken) {
    const std::string phone = "13900003333";
    CodeResult sent;
    sdk_->getSmsWithBusiType(phone, 0, std::string("6"), "5", "", std::nullopt, onSuccess(sent), onFailed(sent));
    ASSERT_TRUE(wait([&] { return sent.done; }));
    std::string code = peer_->lastCode(phone).value();
    secret(code);

    // Nobody signed in: no otp, and the service refuses.
    platform::Error error("unset", -999);
    sdk_->bindMobile(phone, "someone", code, [&](const platform::Error& e) { error = e; });
    ASSERT_TRUE(wait([&] { return error.code != -999; }));
    EXPECT_EQ(error.code, CerrOtpVer);
    EXPECT_TRUE(lastRequest<BindMobileReq>("BindMobile").otp().empty());

    signInBySms("13900003334");
    error.code = -999;
    sdk_->bindMobile(phone, "someone", code, [&](const platform::Error& e) { error = e; });
    ASSERT_TRUE(wait([&] { return error.code != -999; }));
    EXPECT_EQ(error.domain, "com.login.zq");
    EXPECT_EQ(error.code, 0) << error.message;
    secret(lastRequest<BindMobileReq>("BindMobile").otp());
}

TEST_F(LoginSdk, ExternalAccountBindingNeedsAFreshToken) {
    uint64_t uid = signInBySms("13900004444");
    auto token = sdk_->getOpt();
    ASSERT_TRUE(token);
    secret(*token);
    secret("qq-token");
    for (int round = 0; round < 2; ++round) {
        std::optional<ZQLoginUserAuthInfo> info;
        platform::Error error("unset", -999);
        std::optional<int32_t> channelCode = -7;
        BindThirdUser extras;
        extras.secret = std::string("qq-secret");
        secret("qq-secret");
        sdk_->bindThirdUserByUid(
            "qq", "qq-token", 3, std::to_string(uid), *token,
            round == 0 ? std::optional<BindThirdUser>(extras) : std::nullopt,
            [&](const ZQLoginUserAuthInfo& i, int64_t zero) {
                info = i;
                error = platform::Error("ok", zero);
            },
            [&](const platform::Error& e, std::optional<int32_t> ch, std::optional<int32_t>) {
                error = e;
                channelCode = ch;
            });
        ASSERT_TRUE(wait([&] { return error.code != -999; }));
        auto req = lastRequest<ThirdloginReq>("BindThirdUserByUid");
        EXPECT_EQ(req.uid(), std::to_string(uid));
        if (round == 0) {
            EXPECT_EQ(error.code, 0) << error.message;
            ASSERT_TRUE(info);
            EXPECT_EQ(info->uid, uid);
            EXPECT_EQ(info->ext, "bound:qq");
            EXPECT_EQ(nlohmann::json::parse(req.extinfo()), (nlohmann::json{{"oauth_token_secret", "qq-secret"}}));
            EXPECT_EQ(req.authurl(), "");
        } else {
            // The same token again is a replay.
            EXPECT_EQ(error.code, 20);
            EXPECT_FALSE(channelCode.has_value());
            EXPECT_TRUE(req.extinfo().empty());
            EXPECT_TRUE(req.openid().empty());
        }
    }
    auto evs = events();
    EXPECT_EQ(evs.back()["event_type"], "bindThirdUserByUid");
    EXPECT_EQ(evs.back()["errcode"], 20);
}

TEST_F(LoginSdk, QrCodeScanConfirmAndCancel) {
    uint64_t uid = signInBySms("13900005555");
    const std::string qr = peer_->createQrCode("{\"app\":\"Orvane desktop\"}");

    struct Outcome {
        bool done = false, ok = false;
        int32_t code = -999, second = -999;
        std::string desc, appinfo;
    };
    auto scan = [&](const std::string& id) {
        Outcome o;
        sdk_->qrScanReq(
            "13900005555", id,
            [&](int32_t c, const std::string& d, const std::string& a) { o = {true, true, c, 0, d, a}; },
            [&](int32_t c, int32_t s, const platform::Error& e) { o = {true, false, c, s, e.message, ""}; });
        EXPECT_TRUE(wait([&] { return o.done; }));
        return o;
    };
    Outcome first = scan(qr);
    EXPECT_TRUE(first.ok);
    EXPECT_EQ(first.code, 0);
    EXPECT_EQ(first.appinfo, "{\"app\":\"Orvane desktop\"}");
    Outcome second = scan(qr);
    EXPECT_TRUE(second.ok) << "result code 1 counts as success";
    EXPECT_EQ(second.code, 1);
    EXPECT_TRUE(lastCall().option.retryStrategy.empty());
    EXPECT_TRUE(lastCall().option.neverBind);

    auto token = sdk_->getOpt();
    ASSERT_TRUE(token);
    secret(*token);
    Outcome confirmed;
    sdk_->qrcodeConfirmReq(
        "13900005555", qr, *token, [&](int32_t c, const std::string&) { confirmed = {true, true, c, 0, "", ""}; },
        [&](int32_t c, int32_t s, const platform::Error&) { confirmed = {true, false, c, s, "", ""}; });
    ASSERT_TRUE(wait([&] { return confirmed.done; }));
    EXPECT_TRUE(confirmed.ok);
    EXPECT_EQ(peer_->qrConfirmedUid(qr), uid);
    EXPECT_TRUE(log_->has("authsdk qrcodeConfirmReq:qrcodeId:opt:success:failed:, user:13900005555, qrcodeId:" + qr));

    // A replayed token is refused for another code.
    const std::string qr2 = peer_->createQrCode("{}");
    scan(qr2);
    Outcome replay;
    sdk_->qrcodeConfirmReq(
        "13900005555", qr2, *token, [&](int32_t c, const std::string&) { replay = {true, true, c, 0, "", ""}; },
        [&](int32_t c, int32_t s, const platform::Error& e) { replay = {true, false, c, s, e.message, ""}; });
    ASSERT_TRUE(wait([&] { return replay.done; }));
    EXPECT_FALSE(replay.ok);
    EXPECT_EQ(replay.code, Reject);
    EXPECT_EQ(replay.second, 0);

    // Cancel, expiry and unknown codes.
    Outcome cancelled;
    sdk_->qrcodeCancelReq(
        "13900005555", qr2, [&](int32_t c, const std::string&) { cancelled = {true, true, c, 0, "", ""}; },
        [&](int32_t c, int32_t s, const platform::Error&) { cancelled = {true, false, c, s, "", ""}; });
    ASSERT_TRUE(wait([&] { return cancelled.done; }));
    EXPECT_TRUE(cancelled.ok);
    EXPECT_EQ(scan(qr2).code, QrcodeCancle);
    const std::string qr3 = peer_->createQrCode("{}");
    peer_->expireQrCode(qr3);
    EXPECT_EQ(scan(qr3).code, QrcodeExpire);
    Outcome unknown = scan("qr-unknown");
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(unknown.code, QrcodeNotExist);

    channel_->failNext(-2, -255);
    Outcome down = scan(qr);
    EXPECT_FALSE(down.ok);
    EXPECT_EQ(down.code, -2);
    EXPECT_EQ(down.second, -255);
    EXPECT_TRUE(
        log_->has("authsdk qrScanReq:qrcodeId:success:failed: response failed, sdkResCode:-2, srvResCode:-255"));
}

TEST_F(LoginSdk, EmailCodeObjectsUseTheSharedHeaderAndSessionText) {
    const std::string email = "user@example.org";
    sdk_->setlangCode(std::string("en"));
    CodeResult sent;
    sdk_->getEmailVerifyCode(email, "6", "3", "", std::nullopt, onSuccess(sent), onFailed(sent));
    ASSERT_TRUE(wait([&] { return sent.done; }));
    EXPECT_TRUE(sent.success);
    auto req = lastRequest<SendEmailReq>("SendEmail");
    EXPECT_EQ(req.codelen(), 6u);
    EXPECT_EQ(req.type(), CbusitypeModifyPwd);
    EXPECT_EQ(req.context(), "GetEmailVerifyCodeRPC");
    EXPECT_EQ(req.prheader().region(), "zh-cn") << "read from the shared header data";
    EXPECT_EQ(req.prheader().appver(), kAppVer);
    EXPECT_EQ(req.prheader().sys(), "ios");
    const std::string session = ZQLoginLiteData::shareInstance().sessionData();
    EXPECT_FALSE(session.empty());
    EXPECT_NE(session, sdk_->sessionData()) << "the facade keeps its own session text";
    const std::string code = peer_->lastCode(email).value();
    secret(code);

    CodeResult verified;
    sdk_->verifyEmailCode(email, code, "3", "", std::nullopt, onSuccess(verified), onFailed(verified));
    ASSERT_TRUE(wait([&] { return verified.done; }));
    EXPECT_TRUE(verified.success);
    EXPECT_EQ(lastRequest<VerifyEmailCodeReq>("VerifyEmailCode").sessiondata(), session);

    // Registration by the e-mail code stores the credential it returns.
    const std::string password = "mail-Pw-77";
    secret(password);
    std::optional<ZQLoginUserAuthInfo> info;
    CodeResult registered;
    sdk_->registerByVerifyCode(
        email, code, password, std::nullopt,
        [&](const ZQLoginUserAuthInfo& i, int64_t c) {
            info = i;
            registered.done = registered.success = true;
            registered.code = c;
        },
        onFailed(registered));
    ASSERT_TRUE(wait([&] { return registered.done; }));
    ASSERT_TRUE(registered.success) << registered.message;
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->isNewUser);
    settle();
    secret(peer_->currentCredit(info->uid));
    EXPECT_EQ(sdk_->storedCredit(info->uid), peer_->currentCredit(info->uid));
    EXPECT_EQ(peer_->passwordHashOf(email), ZQLoginLiteUtil::qarnSHA1(password).value());

    // Password change without a password sends an empty digest; a used
    // code is refused with the service's text.
    CodeResult modified;
    sdk_->modifyPwdByVerifyCode(email, code, std::nullopt, "", std::nullopt, onSuccess(modified), onFailed(modified));
    ASSERT_TRUE(wait([&] { return modified.done; }));
    EXPECT_EQ(lastRequest<ModifyPwdByCodeReq>("ModifyPwdByCode").sha1pwd(), "");
    EXPECT_EQ(modified.code, CerrSmscodeWrong);
    EXPECT_EQ(modified.message, "验证码错误");
    ASSERT_TRUE(modified.error);
    EXPECT_EQ(modified.error->code, CerrSmscodeWrong);
}

// A registration answer's credential is stored for the uid it names, uid 0
// too, and an answer without one stores the empty text it carries.
TEST_F(LoginSdk, ARegistrationStoresTheCredentialItsAnswerCarries) {
    const struct {
        uint64_t uid;
        const char* credit;
    } rows[] = {{0, "credit-of-zero"}, {77, ""}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.uid);
        RegisterByCodeRsp answer;
        answer.mutable_userdata()->set_uid(row.uid);
        answer.mutable_userdata()->set_credit(row.credit);
        peer_->setNextAnswer("RegisterByCode", answer.SerializeAsString());
        CodeResult r;
        sdk_->registerByVerifyCode(
            "a@b.c", "123456", std::string("pw"), std::nullopt,
            [&](const ZQLoginUserAuthInfo&, int64_t) { r.done = r.success = true; }, onFailed(r));
        ASSERT_TRUE(wait([&] { return r.done; }));
        ASSERT_TRUE(r.success);
        settle();
        EXPECT_EQ(sdk_->storedCredit(row.uid), std::optional<std::string>(row.credit));
    }
}

TEST_F(LoginSdk, VerifyCodeObjectsReportUnlistedCodesParseErrorsAndChannelFailures) {
    // A result the enumeration does not list reads as the fixed marker.
    VerifyEmailCodeRsp odd;
    SetVerifyEmailCodeRsp_Errcode_RawValue(odd, 57);
    odd.set_description("odd failure");
    odd.set_sessiondata("kept");
    peer_->setNextAnswer("VerifyEmailCode", odd.SerializeAsString());
    CodeResult r;
    sdk_->verifyEmailCode("a@b.c", "123456", "1", "", std::nullopt, onSuccess(r), onFailed(r));
    ASSERT_TRUE(wait([&] { return r.done; }));
    EXPECT_EQ(r.code, -72499473);
    EXPECT_EQ(r.message, "odd failure");
    EXPECT_TRUE(log_->has("authsdk VerifyEmailCodeRPC, errcode=-72499473, context=, desc=odd failure"));
    EXPECT_EQ(ZQLoginLiteData::shareInstance().sessionData(), "kept");

    peer_->setNextAnswer("RegisterByCode", std::string("\x12\x05"
                                                       "ab",
                                                       4));
    CodeResult p;
    sdk_->registerByVerifyCode(
        "a@b.c", "123456", std::string("pw"), std::nullopt,
        [&](const ZQLoginUserAuthInfo&, int64_t) { p.done = p.success = true; }, onFailed(p));
    ASSERT_TRUE(wait([&] { return p.done; }));
    EXPECT_EQ(p.code, 100);
    EXPECT_EQ(p.message, "RegisterByVerifyCodeRPC, parseFromData error");
    EXPECT_FALSE(p.error);

    channel_->failNext(1, 503);
    CodeResult f;
    auto rpc = std::make_shared<ModifyPwdByVerifyCodeRPC>("a@b.c", "123456", std::string("pw"), std::nullopt, "");
    rpc->setFailed(onFailed(f));
    rpc->run();
    ASSERT_TRUE(wait([&] { return f.done; }));
    EXPECT_EQ(f.code, 1);
    EXPECT_EQ(f.message, "ModifyPwdByVerifyCodeRPC, recv data, error=503");
    ASSERT_TRUE(f.error);
    EXPECT_EQ(f.error->code, 1);
    EXPECT_EQ(f.error->domain, "com.login.zq");

    // Business type as text; a code length that is not a number sends 0.
    auto mail = std::make_shared<GetEmailVerifyCodeRPC>("a@b.c", "six", std::nullopt, "3", "");
    CodeResult m;
    mail->setSuccess(onSuccess(m));
    mail->run();
    ASSERT_TRUE(wait([&] { return m.done; }));
    EXPECT_EQ(lastRequest<SendEmailReq>("SendEmail").codelen(), 0u);
    EXPECT_EQ(lastRequest<SendEmailReq>("SendEmail").type(), 3);
}

}  // namespace
