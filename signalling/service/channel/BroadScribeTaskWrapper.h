#pragma once
// One pending numeric-group subscription or unsubscription.

#include "signalling/service/channel/ChannelDelegates.h"

class BroadScribeTaskWrapper {
public:
    std::uint64_t mReqId = 0;
    std::shared_ptr<BroadScribeRequest> mRequestParam = std::make_shared<BroadScribeRequest>();
    std::shared_ptr<BroadScribeResponse> mResponseParam = std::make_shared<BroadScribeResponse>();
    BroadSuccessCallBack mBroadSuccessCallBack;
    FailCallBack mBroadFailCallBack;
};
