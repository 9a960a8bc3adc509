#pragma once
// Subscribes or unsubscribes broadcast groups named by strings. Null elements
// and groups without a name are skipped, and a name listed twice is sent once.

#include <memory>

#include "signalling/service/channel/BroadUserGroupString.h"

class BroadStrScribeRequest {
public:
    BroadStrScribeRequest() = default;

    const OptString& mBusinessContext() const { return mBusinessContext_; }
    void setMBusinessContext(OptString v) { mBusinessContext_ = std::move(v); }

    const std::vector<std::shared_ptr<BroadUserGroupString>>& mUserGrps() const { return mUserGrps_; }
    std::vector<std::shared_ptr<BroadUserGroupString>>& mUserGrps() { return mUserGrps_; }
    void setMUserGrps(std::vector<std::shared_ptr<BroadUserGroupString>> v) { mUserGrps_ = std::move(v); }

private:
    OptString mBusinessContext_ = std::string();
    std::vector<std::shared_ptr<BroadUserGroupString>> mUserGrps_;
};
