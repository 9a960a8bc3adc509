#pragma once
// Releases the user bound to the channel.

#include "signalling/service/channel/ChannelTypes.h"

class LogoutRequest {
public:
    LogoutRequest() = default;

    const OptString& mBusinessContext() const { return mBusinessContext_; }
    void setMBusinessContext(OptString v) { mBusinessContext_ = std::move(v); }

    std::optional<std::uint64_t> mUid() const { return mUid_; }
    void setMUid(std::optional<std::uint64_t> v) { mUid_ = v; }

private:
    OptString mBusinessContext_ = std::string();
    std::optional<std::uint64_t> mUid_ = std::uint64_t(0);
};
