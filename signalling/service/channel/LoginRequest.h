#pragma once
// Logs a user in on the channel (bind). mToken is carried but never read: the
// credential is asked of the token provider when the core builds the login.

#include "signalling/service/channel/ChannelTypes.h"

class LoginRequest {
public:
    LoginRequest() = default;

    const OptString& mBusinessContext() const { return mBusinessContext_; }
    void setMBusinessContext(OptString v) { mBusinessContext_ = std::move(v); }

    std::optional<std::uint64_t> mUid() const { return mUid_; }
    void setMUid(std::optional<std::uint64_t> v) { mUid_ = v; }

    std::int64_t mTokenType() const { return mTokenType_; }
    void setMTokenType(std::int64_t v) { mTokenType_ = v; }

    const OptString& mToken() const { return mToken_; }
    void setMToken(OptString v) { mToken_ = std::move(v); }

    const nlohmann::json& mClientHeaders() const { return mClientHeaders_; }
    nlohmann::json& mClientHeaders() { return mClientHeaders_; }
    void setMClientHeaders(nlohmann::json v) { mClientHeaders_ = std::move(v); }

private:
    OptString mBusinessContext_ = std::string();
    std::optional<std::uint64_t> mUid_ = std::uint64_t(0);
    std::int64_t mTokenType_ = 0;
    OptString mToken_ = std::string();
    nlohmann::json mClientHeaders_ = nlohmann::json::object();
};
