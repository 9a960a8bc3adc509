#pragma once
// Subscribes or unsubscribes numeric broadcast groups. Elements may be null;
// null elements and groups lacking a type or an id are skipped, and a group
// listed twice is sent once.

#include <memory>

#include "signalling/service/channel/BroadUserGroup.h"

class BroadScribeRequest {
public:
    BroadScribeRequest() = default;

    const OptString& mBusinessContext() const { return mBusinessContext_; }
    void setMBusinessContext(OptString v) { mBusinessContext_ = std::move(v); }

    const std::vector<std::shared_ptr<BroadUserGroup>>& mUserGrps() const { return mUserGrps_; }
    std::vector<std::shared_ptr<BroadUserGroup>>& mUserGrps() { return mUserGrps_; }
    void setMUserGrps(std::vector<std::shared_ptr<BroadUserGroup>> v) { mUserGrps_ = std::move(v); }

private:
    OptString mBusinessContext_ = std::string();
    std::vector<std::shared_ptr<BroadUserGroup>> mUserGrps_;
};
