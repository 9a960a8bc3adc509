#pragma once
// One pending string-group subscription or unsubscription.

#include "signalling/service/channel/ChannelDelegates.h"

class BroadScribeTaskV2Wrapper {
public:
    std::uint64_t mReqId = 0;
    std::shared_ptr<BroadStrScribeRequest> mRequestParam = std::make_shared<BroadStrScribeRequest>();
    std::shared_ptr<BroadStrScribeResponse> mResponseParam = std::make_shared<BroadStrScribeResponse>();
    BroadStrSuccessCallBack mBroadSuccessCallBack;
    FailCallBack mBroadFailCallBack;
};
