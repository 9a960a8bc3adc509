#pragma once
// A broadcast group named by a string. A group whose name is absent is
// skipped when a subscription is built.

#include "signalling/service/channel/ChannelTypes.h"

class BroadUserGroupString {
public:
    BroadUserGroupString() = default;

    const OptString& mGroup() const { return mGroup_; }
    void setMGroup(OptString v) { mGroup_ = std::move(v); }

private:
    OptString mGroup_ = std::string();
};
