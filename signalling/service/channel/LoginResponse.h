#pragma once
// The answer to a login.

#include "signalling/service/channel/ChannelTypes.h"

class LoginResponse {
public:
    LoginResponse() = default;

    const OptString& mBusinessContext() const { return mBusinessContext_; }
    void setMBusinessContext(OptString v) { mBusinessContext_ = std::move(v); }

    std::optional<std::int32_t> mResCode() const { return mResCode_; }
    void setMResCode(std::optional<std::int32_t> v) { mResCode_ = v; }

    const OptString& mResMsg() const { return mResMsg_; }
    void setMResMsg(OptString v) { mResMsg_ = std::move(v); }

    const nlohmann::json& mServerHeaders() const { return mServerHeaders_; }
    nlohmann::json& mServerHeaders() { return mServerHeaders_; }
    void setMServerHeaders(nlohmann::json v) { mServerHeaders_ = std::move(v); }

private:
    OptString mBusinessContext_ = std::string();
    std::optional<std::int32_t> mResCode_ = std::int32_t(0);
    OptString mResMsg_ = std::string();
    nlohmann::json mServerHeaders_ = nlohmann::json::object();
};
