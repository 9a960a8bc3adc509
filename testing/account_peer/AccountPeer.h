#pragma once
// Account service test peer: answers every account RPC of the login SDK
// (login, register, third-party login and QR servers) from an in-memory set
// of test accounts. Requests and answers are the serialised account
// messages, so the peer plugs into any RPC transport: the signalling peer's
// RPC routing, or the direct channel beside it.
//
// It issues SMS and e-mail codes the test can read, checks passwords (SHA-1
// hex) and credentials, issues credentials in the service's record format,
// and checks one-time passwords made from them (keys, request block, nonce
// and time), refusing a replayed one.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace QarnApp::LoginServer {
class ProtoUserData;
}

namespace orvane::testing {

class AccountPeer {
public:
    // The application ids whose one-time passwords the peer accepts, and the
    // request key it shares with the clients.
    explicit AccountPeer(std::string appId, std::string requestKey);

    // One RPC: the serialised answer, or nullopt when the peer serves no such
    // (server, function).
    std::optional<std::string> handle(const std::string& server, const std::string& function,
                                      const std::string& request);

    // Accounts. The uid is assigned by the peer.
    uint64_t addAccount(const std::string& user, const std::string& password);
    // The same under a uid of the caller's (a world's users with known
    // numbers, its meeting bots); 0 when another account has that uid.
    uint64_t addAccount(const std::string& user, const std::string& password, uint64_t uid);
    std::optional<uint64_t> uidOf(const std::string& user) const;
    // The SHA-1 hex the account's password is stored as ("" when none).
    std::string passwordHashOf(const std::string& user) const;
    void addThirdToken(const std::string& channel, const std::string& token, uint64_t uid);

    // The last code sent to a mobile number or e-mail address.
    std::optional<std::string> lastCode(const std::string& target) const;
    // Every code sent so far is expired.
    void expireCodes();

    // The credential currently valid for a uid ("" when none), and the body
    // plaintext inside it.
    std::string currentCredit(uint64_t uid) const;
    // The service stops accepting the uid's credential (CreditExpire).
    void expireCredit(uint64_t uid);

    // QR codes: created by the "display" side, seen by the scanning SDK.
    std::string createQrCode(const std::string& appinfo);
    enum class QrState { Waiting, Scanned, Confirmed, Cancelled, Expired };
    std::optional<QrState> qrState(const std::string& qrcodeId) const;
    void expireQrCode(const std::string& qrcodeId);
    std::optional<uint64_t> qrConfirmedUid(const std::string& qrcodeId) const;

    // One-time passwords.
    struct OtpCheck {
        bool ok = false;
        std::string error;  // why not, when !ok
        uint64_t uid = 0;
        std::string appId, descApp, deviceId, nonce;
        uint32_t createTime = 0;
        uint32_t headerVersion = 0, headerType = 0, headerGroupId = 0;
    };
    // Decodes and checks the password without consuming its nonce.
    OtpCheck inspectOtp(const std::string& otpHex) const;
    // Checks and consumes: a second use of the same password is refused.
    OtpCheck verifyOtp(const std::string& otpHex);

    // Faults: the next answer of `function` is these bytes instead.
    void setNextAnswer(const std::string& function, std::string bytes);

    // What was asked: function names in order, and the last request bytes of
    // each function.
    std::vector<std::string> calls() const;
    std::optional<std::string> lastRequest(const std::string& function) const;

    // The region record every issued user carries.
    static constexpr const char* kRegRegion = "{\"country\":\"CN\",\"province\":\"GD\"}";

private:
    struct Account {
        uint64_t uid = 0;
        std::string user;
        std::string sha1Pwd;
        std::string credit;       // current credential (hex)
        std::string creditPlain;  // body plaintext inside it
        bool creditExpired = false;
    };
    struct Code {
        std::string code;
        bool expired = false;
    };
    struct Qr {
        std::string appinfo;
        QrState state = QrState::Waiting;
        uint64_t uid = 0;
    };

    enum class CodeCheck { Ok, Wrong, Expired };
    CodeCheck checkCode(const std::string& target, const std::string& code);
    std::string issueCode(const std::string& target);
    Account& createAccount(const std::string& user, const std::string& sha1Pwd);
    void issueCredit(Account& account);
    Account* accountByUid(uint64_t uid);
    std::string nextSession();
    void fillUserData(QarnApp::LoginServer::ProtoUserData* data, Account& account);
    OtpCheck inspectLocked(const std::string& otpHex) const;
    OtpCheck verifyLocked(const std::string& otpHex);

    std::string handleLogin(const std::string& function, const std::string& request);
    std::string handleRegister(const std::string& function, const std::string& request);
    std::string handleThird(const std::string& function, const std::string& request);
    std::string handleQr(const std::string& function, const std::string& request);

    mutable std::mutex mutex_;
    std::string appId_;
    std::string requestKey_;
    uint64_t nextUid_ = 100001;
    uint64_t serial_ = 0;
    std::map<std::string, Account> accounts_;      // by user
    std::map<std::string, uint64_t> thirdTokens_;  // channel + "/" + token
    std::map<std::string, Code> codes_;
    std::map<std::string, Qr> qrs_;
    std::set<std::string> usedNonces_;
    std::map<std::string, std::string> nextAnswers_;
    std::vector<std::string> calls_;
    std::map<std::string, std::string> lastRequests_;
};

}  // namespace orvane::testing
