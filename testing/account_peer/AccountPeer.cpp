#include "testing/account_peer/AccountPeer.h"

#include "login/proto/account_login.pb.h"
#include "login/proto/account_qr.pb.h"
#include "login/proto/account_register.pb.h"
#include "login/proto/account_thirdlogin.pb.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

using namespace QarnApp::LoginServer;

namespace orvane::testing {

namespace {

// The service side's own crypto, written apart from the client's helpers so
// that a fault in one is not mirrored by the other.
std::string md5(const std::string& data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), out, &len, EVP_md5(), nullptr);
    return std::string(reinterpret_cast<char*>(out), len);
}

std::string sha1Hex(const std::string& data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), out, &len, EVP_sha1(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string s;
    for (unsigned i = 0; i < len; ++i) {
        s += hex[out[i] >> 4];
        s += hex[out[i] & 15];
    }
    return s;
}

std::optional<std::string> aes128(const std::string& in, const std::string& key, bool encrypt) {
    if (key.size() < 16) return std::nullopt;
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    auto* k = reinterpret_cast<const unsigned char*>(key.data());
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, k, k, encrypt) != 1) return std::nullopt;
    std::string out(in.size() + 32, '\0');
    int a = 0, b = 0;
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    if (EVP_CipherUpdate(ctx.get(), o, &a, reinterpret_cast<const unsigned char*>(in.data()), int(in.size())) != 1)
        return std::nullopt;
    if (EVP_CipherFinal_ex(ctx.get(), o + a, &b) != 1) return std::nullopt;
    out.resize(size_t(a + b));
    return out;
}

std::string toHex(const std::string& bin) {
    static const char* hex = "0123456789abcdef";
    std::string s;
    for (unsigned char c : bin) {
        s += hex[c >> 4];
        s += hex[c & 15];
    }
    return s;
}

std::optional<std::string> fromHex(const std::string& hex) {
    if (hex.size() % 2) return std::nullopt;
    std::string out;
    for (size_t i = 0; i < hex.size(); i += 2) {
        auto d = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            return -1;  // the service writes and expects lowercase
        };
        int hi = d(hex[i]), lo = d(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += char(hi * 16 + lo);
    }
    return out;
}

void le(std::string& s, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) s += char((v >> (8 * i)) & 0xff);
}
void str16(std::string& s, const std::string& v) {
    le(s, v.size(), 2);
    s += v;
}

// Little-endian reader that records any overrun.
struct Reader {
    const std::string& s;
    size_t pos = 0;
    bool bad = false;
    uint64_t num(int n) {
        if (pos + size_t(n) > s.size()) {
            bad = true;
            return 0;
        }
        uint64_t v = 0;
        for (int i = 0; i < n; ++i) v |= uint64_t(uint8_t(s[pos + size_t(i)])) << (8 * i);
        pos += size_t(n);
        return v;
    }
    std::string str() {
        size_t n = size_t(num(2));
        if (bad || pos + n > s.size()) {
            bad = true;
            return {};
        }
        std::string v = s.substr(pos, n);
        pos += n;
        return v;
    }
};

std::string uidKey(uint64_t uid) {
    std::string s;
    le(s, uid, 8);
    return md5(s);
}

std::string passwordKey(const std::string& appId, const std::string& descApp, uint64_t uid) {
    std::string s;
    str16(s, appId);
    str16(s, descApp);
    le(s, uid, 8);
    return md5(s);
}

std::string randomDigits(int n) {
    std::string s;
    while (int(s.size()) < n) {
        unsigned char b = 0;
        RAND_bytes(&b, 1);
        if (b < 250) s += char('0' + b % 10);
    }
    return s;
}

// Header word of the credentials the peer issues: version 1, type 2,
// group id 0x1234, ram id 5, cache flag set; the length is filled per record.
constexpr uint64_t kHeaderVersion = 1, kHeaderType = 2, kHeaderGroup = 0x1234, kHeaderRam = 5;

}  // namespace

AccountPeer::AccountPeer(std::string appId, std::string requestKey)
    : appId_(std::move(appId)), requestKey_(std::move(requestKey)) {}

uint64_t AccountPeer::addAccount(const std::string& user, const std::string& password) {
    std::lock_guard<std::mutex> lock(mutex_);
    return createAccount(user, sha1Hex(password)).uid;
}

uint64_t AccountPeer::addAccount(const std::string& user, const std::string& password, uint64_t uid) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (const Account* other = accountByUid(uid); other && other->user != user) return 0;
    auto& a = accounts_[user];
    a.uid = uid;
    a.user = user;
    a.sha1Pwd = sha1Hex(password);
    return uid;
}

std::optional<uint64_t> AccountPeer::uidOf(const std::string& user) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = accounts_.find(user);
    if (it == accounts_.end()) return std::nullopt;
    return it->second.uid;
}

std::string AccountPeer::passwordHashOf(const std::string& user) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = accounts_.find(user);
    return it == accounts_.end() ? std::string() : it->second.sha1Pwd;
}

void AccountPeer::addThirdToken(const std::string& channel, const std::string& token, uint64_t uid) {
    std::lock_guard<std::mutex> lock(mutex_);
    thirdTokens_[channel + "/" + token] = uid;
}

std::optional<std::string> AccountPeer::lastCode(const std::string& target) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = codes_.find(target);
    if (it == codes_.end()) return std::nullopt;
    return it->second.code;
}

void AccountPeer::expireCodes() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [k, c] : codes_) c.expired = true;
}

std::string AccountPeer::currentCredit(uint64_t uid) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [u, a] : accounts_)
        if (a.uid == uid) return a.credit;
    return {};
}

void AccountPeer::expireCredit(uint64_t uid) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto* a = accountByUid(uid)) a->creditExpired = true;
}

std::string AccountPeer::createQrCode(const std::string& appinfo) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string id = "qr-" + randomDigits(10);
    qrs_[id] = Qr{appinfo, QrState::Waiting, 0};
    return id;
}

std::optional<AccountPeer::QrState> AccountPeer::qrState(const std::string& id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = qrs_.find(id);
    if (it == qrs_.end()) return std::nullopt;
    return it->second.state;
}

void AccountPeer::expireQrCode(const std::string& id) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = qrs_.find(id);
    if (it != qrs_.end()) it->second.state = QrState::Expired;
}

std::optional<uint64_t> AccountPeer::qrConfirmedUid(const std::string& id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = qrs_.find(id);
    if (it == qrs_.end() || it->second.state != QrState::Confirmed) return std::nullopt;
    return it->second.uid;
}

void AccountPeer::setNextAnswer(const std::string& function, std::string bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    nextAnswers_[function] = std::move(bytes);
}

std::vector<std::string> AccountPeer::calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

std::optional<std::string> AccountPeer::lastRequest(const std::string& function) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = lastRequests_.find(function);
    if (it == lastRequests_.end()) return std::nullopt;
    return it->second;
}

AccountPeer::OtpCheck AccountPeer::inspectOtp(const std::string& otpHex) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return inspectLocked(otpHex);
}

AccountPeer::OtpCheck AccountPeer::verifyOtp(const std::string& otpHex) {
    std::lock_guard<std::mutex> lock(mutex_);
    return verifyLocked(otpHex);
}

AccountPeer::OtpCheck AccountPeer::verifyLocked(const std::string& otpHex) {
    OtpCheck check = inspectLocked(otpHex);
    if (!check.ok) return check;
    if (!usedNonces_.insert(check.nonce).second) {
        check.ok = false;
        check.error = "replayed";
    }
    return check;
}

AccountPeer::OtpCheck AccountPeer::inspectLocked(const std::string& otpHex) const {
    OtpCheck c;
    auto fail = [&c](const char* why) {
        c.ok = false;
        c.error = why;
        return c;
    };
    auto bin = fromHex(otpHex);
    if (!bin || bin->empty()) return fail("not hexadecimal");
    Reader r{*bin};
    uint64_t rest = r.num(4);
    uint64_t kind = r.num(1), letter = r.num(1), one = r.num(1);
    c.createTime = uint32_t(r.num(4));
    std::string req = r.str();
    std::string cred = r.str();
    if (r.bad || r.pos != bin->size() || rest != bin->size() - 4) return fail("bad record");
    if (kind != 1 || letter != 'V' || one != 1) return fail("bad packing");
    auto reqPlain = aes128(req, requestKey_, false);
    if (!reqPlain) return fail("request block does not decrypt");
    Reader rq{*reqPlain};
    c.uid = rq.num(8);
    c.appId = rq.str();
    c.descApp = rq.str();
    c.deviceId = rq.str();
    if (rq.bad || rq.pos != reqPlain->size()) return fail("bad request block");
    if (c.appId != appId_) return fail("unknown application");
    Reader rc{cred};
    uint64_t header = rc.num(8);
    std::string body = rc.str();
    if (rc.bad || rc.pos != cred.size()) return fail("bad credential record");
    if (((header >> 40) & 0xffff) != cred.size()) return fail("credential length field");
    c.headerVersion = uint32_t(header >> 56);
    c.headerType = uint32_t((header >> 36) & 0xf);
    c.headerGroupId = uint32_t((header >> 20) & 0xffff);
    auto plain = aes128(body, passwordKey(c.appId, c.descApp, c.uid), false);
    if (!plain) return fail("credential does not decrypt");
    // plaintext = issued body plaintext, nonce (u16 length + bytes), time.
    const Account* account = nullptr;
    for (const auto& [u, a] : accounts_)
        if (a.uid == c.uid) account = &a;
    if (!account || account->creditPlain.empty()) return fail("no credential issued");
    const std::string& issued = account->creditPlain;
    if (plain->size() < issued.size() + 6 || plain->compare(0, issued.size(), issued) != 0)
        return fail("not made from the current credential");
    std::string tail = plain->substr(issued.size());
    Reader rt{tail};
    c.nonce = rt.str();
    uint32_t innerTime = uint32_t(rt.num(4));
    if (rt.bad || rt.pos != tail.size()) return fail("bad nonce and time");
    if (innerTime != c.createTime) return fail("time mismatch");
    if (c.nonce.size() != 32) return fail("bad nonce");
    c.ok = true;
    return c;
}

AccountPeer::Account& AccountPeer::createAccount(const std::string& user, const std::string& sha1Pwd) {
    auto& a = accounts_[user];
    if (a.uid == 0) a.uid = nextUid_++;
    a.user = user;
    a.sha1Pwd = sha1Pwd;
    return a;
}

AccountPeer::Account* AccountPeer::accountByUid(uint64_t uid) {
    for (auto& [u, a] : accounts_)
        if (a.uid == uid) return &a;
    return nullptr;
}

void AccountPeer::issueCredit(Account& account) {
    account.creditPlain =
        "uid=" + std::to_string(account.uid) + ";serial=" + std::to_string(++serial_) + ";rand=" + randomDigits(8);
    std::string body = *aes128(account.creditPlain, uidKey(account.uid), true);
    uint64_t header = (kHeaderVersion << 56) | (uint64_t(10 + body.size()) << 40) | (kHeaderType << 36) |
                      (kHeaderGroup << 20) | (kHeaderRam << 15) | (1ULL << 14);
    std::string record;
    le(record, header, 8);
    str16(record, body);
    account.credit = toHex(record);
    account.creditExpired = false;
}

std::string AccountPeer::issueCode(const std::string& target) {
    Code c{randomDigits(6), false};
    codes_[target] = c;
    return c.code;
}

AccountPeer::CodeCheck AccountPeer::checkCode(const std::string& target, const std::string& code) {
    auto it = codes_.find(target);
    if (it == codes_.end() || it->second.code != code) return CodeCheck::Wrong;
    if (it->second.expired) return CodeCheck::Expired;
    codes_.erase(it);  // a code is good for one use
    return CodeCheck::Ok;
}

void AccountPeer::fillUserData(ProtoUserData* data, Account& a) {
    issueCredit(a);
    data->set_uid(a.uid);
    data->set_credit(a.credit);
    data->set_regregion(kRegRegion);
    const std::string& u = a.user;
    data->set_mobilemask(u.size() > 4 ? std::string(u.size() - 4, '*') + u.substr(u.size() - 4) : u);
}

std::string AccountPeer::nextSession() { return "session-" + std::to_string(++serial_); }

std::optional<std::string> AccountPeer::handle(const std::string& server, const std::string& function,
                                               const std::string& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(function);
    lastRequests_[function] = request;
    std::string answer;
    if (server == "QarnApp.LoginServer.LoginObj")
        answer = handleLogin(function, request);
    else if (server == "QarnApp.RegisterServer.RegisterObj")
        answer = handleRegister(function, request);
    else if (server == "QarnApp.ThirdloginServer.ThirdloginObj")
        answer = handleThird(function, request);
    else if (server == "QarnApp.QrServer.QrObj")
        answer = handleQr(function, request);
    else
        return std::nullopt;
    if (answer == "\x01unknown") return std::nullopt;
    auto fault = nextAnswers_.find(function);
    if (fault != nextAnswers_.end()) {
        answer = fault->second;
        nextAnswers_.erase(fault);
    }
    return answer;
}

namespace {
const std::string kUnknown = "\x01unknown";
}

std::string AccountPeer::handleLogin(const std::string& function, const std::string& request) {
    if (function == "LoginSendSms") {
        SendSmsReq req;
        SendSmsRsp rsp;
        rsp.set_context(req.ParseFromString(request) ? req.context() : "");
        if (req.user().empty()) {
            rsp.set_errcode(ParamErr);
            rsp.set_description("请输入手机号");
        } else {
            issueCode(req.user());
            rsp.set_errcode(Success);
            rsp.set_description("验证码已发送");
        }
        rsp.set_sessiondata(nextSession());
        rsp.set_dynver("dv1");
        return rsp.SerializeAsString();
    }
    if (function == "LoginBySms") {
        SmsLoginReq req;
        SmsLoginRsp rsp;
        req.ParseFromString(request);
        rsp.set_context(req.context());
        rsp.set_sessiondata(nextSession());
        switch (checkCode(req.user(), req.smscode())) {
            case CodeCheck::Wrong:
                rsp.set_errcode(SmscodeErr);
                rsp.set_description("验证码错误");
                return rsp.SerializeAsString();
            case CodeCheck::Expired:
                rsp.set_errcode(SmscodeExpire);
                rsp.set_description("验证码已过期");
                return rsp.SerializeAsString();
            case CodeCheck::Ok:
                break;
        }
        bool created = accounts_.find(req.user()) == accounts_.end();
        Account& a = createAccount(req.user(), created ? "" : accounts_[req.user()].sha1Pwd);
        fillUserData(rsp.mutable_userdata(), a);
        rsp.set_isnewuser(created ? 1 : 2);
        rsp.set_errcode(Success);
        rsp.set_description("ok");
        return rsp.SerializeAsString();
    }
    if (function == "LoginByPwd") {
        PwdLoginReq req;
        PwdLoginRsp rsp;
        req.ParseFromString(request);
        rsp.set_context(req.context());
        rsp.set_sessiondata(nextSession());
        auto it = accounts_.find(req.user());
        if (it == accounts_.end()) {
            rsp.set_errcode(UserNot);
            rsp.set_description("账号不存在");
        } else if (it->second.sha1Pwd.empty() || it->second.sha1Pwd != req.password()) {
            rsp.set_errcode(PwdErr);
            rsp.set_description("密码错误");
        } else {
            fillUserData(rsp.mutable_userdata(), it->second);
            rsp.set_strategy(3);
            rsp.set_errcode(Success);
            rsp.set_description("ok");
        }
        return rsp.SerializeAsString();
    }
    if (function == "LoginByCredit") {
        CreditLoginReq req;
        CreditLoginRsp rsp;
        req.ParseFromString(request);
        rsp.set_context(req.context());
        Account* a = accountByUid(std::strtoull(req.user().c_str(), nullptr, 10));
        if (!a || a->credit.empty() || a->credit != req.credit()) {
            rsp.set_errcode(CreditErr);
            rsp.set_description("登录凭证无效");
        } else if (a->creditExpired) {
            rsp.set_errcode(CreditExpire);
            rsp.set_description("登录凭证已过期");
        } else {
            fillUserData(rsp.mutable_userdata(), *a);
            rsp.set_errcode(Success);
            rsp.set_description("ok");
        }
        return rsp.SerializeAsString();
    }
    return kUnknown;
}

std::string AccountPeer::handleRegister(const std::string& function, const std::string& request) {
    // An otp, when one is sent, must be a fresh one-time password of a user.
    auto otpRefused = [this](const std::string& otp) { return !otp.empty() && !verifyLocked(otp).ok; };
    if (function == "SendSMS" || function == "SendEmail") {
        SendSMSReq sms;
        SendEmailReq mail;
        bool isSms = function == "SendSMS";
        bool parsed = isSms ? sms.ParseFromString(request) : mail.ParseFromString(request);
        std::string target = isSms ? sms.mobile() : mail.email();
        std::string otp = isSms ? sms.otp() : mail.otp();
        int code = Csuccess;
        std::string desc = "验证码已发送";
        if (!parsed || target.empty()) {
            code = CerrParam;
            desc = "请输入手机号或邮箱";
        } else if (otpRefused(otp)) {
            code = CerrOtpVer;
            desc = "安全校验未通过";
        } else {
            issueCode(target);
        }
        auto fill = [&](auto& rsp) {
            rsp.set_context(isSms ? sms.context() : mail.context());
            rsp.set_errcode(static_cast<ClientRegisterErr>(code));
            rsp.set_description(desc);
            rsp.set_sessiondata(nextSession());
            return rsp.SerializeAsString();
        };
        if (isSms) {
            SendSMSRsp rsp;
            return fill(rsp);
        }
        SendEmailRsp rsp;
        return fill(rsp);
    }
    if (function == "VerifySMSCode" || function == "VerifyEmailCode") {
        VerifySMSCodeReq sms;
        VerifyEmailCodeReq mail;
        bool isSms = function == "VerifySMSCode";
        if (isSms)
            sms.ParseFromString(request);
        else
            mail.ParseFromString(request);
        std::string target = isSms ? sms.mobile() : mail.email();
        std::string given = isSms ? sms.code() : mail.code();
        int code = Csuccess;
        std::string desc = "verified";
        if (otpRefused(isSms ? sms.otp() : mail.otp())) {
            code = CerrOtpVer;
            desc = "安全校验未通过";
        } else {
            // Checking leaves the code usable: verification is a preview.
            auto it = codes_.find(target);
            if (it == codes_.end() || it->second.code != given) {
                code = isSms ? CerrSmscodeWrong : CerrEmailcodeWrong;
                desc = "验证码错误";
            } else if (it->second.expired) {
                code = isSms ? CerrSmscodeExpire : CerrEmailcodeExpire;
                desc = "验证码已过期";
            }
        }
        auto fill = [&](auto& rsp) {
            rsp.set_context(isSms ? sms.context() : mail.context());
            rsp.set_errcode(static_cast<ClientRegisterErr>(code));
            rsp.set_description(desc);
            rsp.set_sessiondata(nextSession());
            return rsp.SerializeAsString();
        };
        if (isSms) {
            VerifySMSCodeRsp rsp;
            return fill(rsp);
        }
        VerifyEmailCodeRsp rsp;
        return fill(rsp);
    }
    auto codeError = [](CodeCheck c) { return c == CodeCheck::Wrong ? CerrSmscodeWrong : CerrSmscodeExpire; };
    if (function == "RegisterBySms" || function == "RegisterByCode") {
        bool bySms = function == "RegisterBySms";
        SmsRegisterReq sreq;
        RegisterByCodeReq creq;
        if (bySms)
            sreq.ParseFromString(request);
        else
            creq.ParseFromString(request);
        std::string user = bySms ? sreq.user() : creq.user();
        std::string code = bySms ? sreq.smscode() : creq.code();
        std::string pwd = bySms ? sreq.sha1pwd() : creq.sha1pwd();
        int result = Csuccess;
        std::string desc = "registered";
        ProtoUserData data;
        if (accounts_.count(user)) {
            result = CerrMobExits;
            desc = "账号已存在";
        } else if (CodeCheck c = checkCode(user, code); c != CodeCheck::Ok) {
            result = codeError(c);
            desc = c == CodeCheck::Wrong ? "验证码错误" : "验证码已过期";
        } else {
            Account& a = createAccount(user, pwd);
            fillUserData(&data, a);
        }
        auto fill = [&](auto& rsp, const std::string& context) {
            rsp.set_context(context);
            rsp.set_errcode(static_cast<ClientRegisterErr>(result));
            rsp.set_description(desc);
            rsp.set_sessiondata(nextSession());
            *rsp.mutable_userdata() = data;
            return rsp.SerializeAsString();
        };
        if (bySms) {
            SmsRegisterRsp rsp;
            return fill(rsp, sreq.context());
        }
        RegisterByCodeRsp rsp;
        return fill(rsp, creq.context());
    }
    if (function == "ModifyPwdBySms" || function == "ModifyPwdByCode") {
        bool bySms = function == "ModifyPwdBySms";
        SmsModifyPwdReq sreq;
        ModifyPwdByCodeReq creq;
        if (bySms)
            sreq.ParseFromString(request);
        else
            creq.ParseFromString(request);
        std::string user = bySms ? sreq.user() : creq.user();
        int result = Csuccess;
        std::string desc = "modified";
        auto it = accounts_.find(user);
        if (it == accounts_.end()) {
            result = CerrNoUser;
            desc = "账号不存在";
        } else if (!bySms && otpRefused(creq.otp())) {
            result = CerrOtpVer;
            desc = "安全校验未通过";
        } else if (CodeCheck c = checkCode(user, bySms ? sreq.smscode() : creq.code()); c != CodeCheck::Ok) {
            result = codeError(c);
            desc = c == CodeCheck::Wrong ? "验证码错误" : "验证码已过期";
        } else {
            it->second.sha1Pwd = bySms ? sreq.sha1pwd() : creq.sha1pwd();
        }
        auto fill = [&](auto& rsp, const std::string& context) {
            rsp.set_context(context);
            rsp.set_errcode(static_cast<ClientRegisterErr>(result));
            rsp.set_description(desc);
            rsp.set_sessiondata(nextSession());
            return rsp.SerializeAsString();
        };
        if (bySms) {
            SmsModifyPwdRsp rsp;
            return fill(rsp, sreq.context());
        }
        ModifyPwdByCodeRsp rsp;
        return fill(rsp, creq.context());
    }
    if (function == "BindMobile") {
        BindMobileReq req;
        BindMobileRsp rsp;
        req.ParseFromString(request);
        rsp.set_context(req.context());
        OtpCheck otp = req.otp().empty() ? OtpCheck{} : verifyLocked(req.otp());
        if (!otp.ok) {
            rsp.set_errcode(CerrOtpVer);
            rsp.set_description(req.otp().empty() ? "缺少安全校验" : "安全校验未通过：" + otp.error);
        } else if (CodeCheck c = checkCode(req.mobile(), req.smscode()); c != CodeCheck::Ok) {
            rsp.set_errcode(codeError(c));
            rsp.set_description("bad code");
        } else {
            rsp.set_errcode(Csuccess);
            rsp.set_description("bound");
        }
        rsp.set_sessiondata(nextSession());
        return rsp.SerializeAsString();
    }
    return kUnknown;
}

std::string AccountPeer::handleThird(const std::string& function, const std::string& request) {
    ThirdloginReq req;
    ThirdloginRsp rsp;
    req.ParseFromString(request);
    rsp.set_version(1);
    rsp.set_context(req.context());
    if (function == "Thirdlogin") {
        auto it = thirdTokens_.find(req.channel() + "/" + req.token());
        Account* a = it == thirdTokens_.end() ? nullptr : accountByUid(it->second);
        if (!a) {
            rsp.set_rescode("3");
            rsp.set_message("unknown token");
            return rsp.SerializeAsString();
        }
        issueCredit(*a);
        nlohmann::json data = {{"uid", a->uid},
                               {"newUser", false},
                               {"loginToken", a->credit},
                               {"thirdUser", {{"channel", req.channel()}, {"openid", req.openid()}}}};
        rsp.set_rescode("0");
        rsp.set_message("ok");
        rsp.set_data(data.dump());
        return rsp.SerializeAsString();
    }
    if (function == "BindThirdUserByUid") {
        OtpCheck otp = verifyLocked(req.opttoken());
        if (!otp.ok || std::to_string(otp.uid) != req.uid()) {
            rsp.set_rescode("20");
            rsp.set_message("安全校验未通过");
            return rsp.SerializeAsString();
        }
        thirdTokens_[req.channel() + "/" + req.token()] = otp.uid;
        nlohmann::json data = {{"uid", otp.uid}, {"newUser", false}, {"ext", "bound:" + req.channel()}};
        rsp.set_rescode("0");
        rsp.set_message("bound");
        rsp.set_data(data.dump());
        return rsp.SerializeAsString();
    }
    return kUnknown;
}

std::string AccountPeer::handleQr(const std::string& function, const std::string& request) {
    auto lookup = [this](const std::string& id, Errcode& code) -> Qr* {
        auto it = qrs_.find(id);
        if (it == qrs_.end()) {
            code = QrcodeNotExist;
            return nullptr;
        }
        if (it->second.state == QrState::Expired) {
            code = QrcodeExpire;
            return nullptr;
        }
        if (it->second.state == QrState::Cancelled) {
            code = QrcodeCancle;
            return nullptr;
        }
        code = Success;
        return &it->second;
    };
    if (function == "QrScan") {
        QrScanReq req;
        QrScanRsp rsp;
        req.ParseFromString(request);
        rsp.set_context(req.context());
        Errcode code;
        Qr* qr = lookup(req.qrcodeid(), code);
        if (qr) {
            // A second scan of the same code answers 1: already scanned.
            code = qr->state == QrState::Waiting ? Success : NextVer;
            qr->state = QrState::Scanned;
            rsp.set_appinfo(qr->appinfo);
        }
        rsp.set_errcode(code);
        rsp.set_description(code == Success ? "scanned" : code == NextVer ? "scanned again" : "qr code unusable");
        return rsp.SerializeAsString();
    }
    if (function == "QrConfirm") {
        QrConfirmReq req;
        QrConfirmRsp rsp;
        req.ParseFromString(request);
        rsp.set_context(req.context());
        Errcode code;
        Qr* qr = lookup(req.qrcodeid(), code);
        std::string desc = "qr code unusable";
        if (qr && qr->state != QrState::Scanned) {
            code = QrcodeNoScan;
            desc = "not scanned";
        } else if (qr) {
            OtpCheck otp = verifyLocked(req.otp());
            if (!otp.ok) {
                code = otp.error == "replayed" ? Reject : CreditErr;
                desc = "安全校验未通过：" + otp.error;
            } else {
                qr->state = QrState::Confirmed;
                qr->uid = otp.uid;
                code = Success;
                desc = "confirmed";
            }
        }
        rsp.set_errcode(code);
        rsp.set_description(desc);
        return rsp.SerializeAsString();
    }
    if (function == "QrCancel") {
        QrCancelReq req;
        QrCancelRsp rsp;
        req.ParseFromString(request);
        rsp.set_context(req.context());
        Errcode code;
        Qr* qr = lookup(req.qrcodeid(), code);
        if (qr) qr->state = QrState::Cancelled;
        rsp.set_errcode(code);
        rsp.set_description(code == Success ? "cancelled" : "qr code unusable");
        return rsp.SerializeAsString();
    }
    return kUnknown;
}

}  // namespace orvane::testing
