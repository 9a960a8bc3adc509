#pragma once
// A broadcast group named by a pair of numbers. A group whose type or id is
// absent is skipped when a subscription is built.

#include "signalling/service/channel/ChannelTypes.h"

class BroadUserGroup {
public:
    BroadUserGroup() = default;

    std::optional<std::uint64_t> mGrpType() const { return mGrpType_; }
    void setMGrpType(std::optional<std::uint64_t> v) { mGrpType_ = v; }

    std::optional<std::uint64_t> mGrpId() const { return mGrpId_; }
    void setMGrpId(std::optional<std::uint64_t> v) { mGrpId_ = v; }

private:
    std::optional<std::uint64_t> mGrpType_ = std::uint64_t(0);
    std::optional<std::uint64_t> mGrpId_ = std::uint64_t(0);
};
