#pragma once
// Base of the verify-code request objects of the register server: fills the
// request header from the shared header data, turns a login result's region
// and mobile mask into its extension text, and runs the common send path
// (one RPC, session text in and out, result or failure callbacks).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"

namespace QarnApp::LoginServer {
class ProtoHeader;
class ProtoUserData;
}  // namespace QarnApp::LoginServer

struct ZQLoginUserAuthInfo;

class BaseRPC {
public:
    using Failed = std::function<void(int64_t code, const std::string& message, const std::optional<platform::Error>&)>;

    virtual ~BaseRPC() = default;

    static void prepareHeader(QarnApp::LoginServer::ProtoHeader* header);
    static std::optional<std::string> handleLoginRespExt(const std::optional<std::string>& region,
                                                         const std::optional<std::string>& mobilemask);

    // The integer value of a decimal text as a number object would give it:
    // leading blanks, an optional sign and digits; 0 when there are none.
    static int64_t integerValue(const std::string& text);

public:
    // What a subclass's response answers: its result, context, description,
    // session text, and (registrations) the user record.
    struct Answer {
        int32_t errcode = 0;
        std::string context;
        std::string description;
        std::string sessiondata;
        const QarnApp::LoginServer::ProtoUserData* userData = nullptr;
    };
    using Parser = std::function<bool(const std::string& bytes, Answer& answer)>;
    using OnSuccess = std::function<void(const Answer& answer)>;

    // Sends `bytes` to the register server's `function`; the handlers hold
    // `self`, so the object lives until one of them has run.
    static void sendRegisterRpc(std::shared_ptr<BaseRPC> self, const char* className, const char* function,
                                std::string bytes, Parser parse, OnSuccess onSuccess, Failed failed);
};
