#pragma once
// The answer to a string-group subscription or unsubscription.

#include "signalling/service/channel/ChannelTypes.h"

class BroadStrScribeResponse {
public:
    BroadStrScribeResponse() = default;

    const OptString& mBusinessContext() const { return mBusinessContext_; }
    void setMBusinessContext(OptString v) { mBusinessContext_ = std::move(v); }

    std::optional<std::int32_t> mResCode() const { return mResCode_; }
    void setMResCode(std::optional<std::int32_t> v) { mResCode_ = v; }

private:
    OptString mBusinessContext_ = std::string();
    std::optional<std::int32_t> mResCode_ = std::int32_t(0);
};
