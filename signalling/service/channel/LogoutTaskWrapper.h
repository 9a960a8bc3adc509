#pragma once
// One pending logout.

#include "signalling/service/channel/ChannelDelegates.h"

class LogoutTaskWrapper {
public:
    std::uint64_t mReqId = 0;
    std::shared_ptr<LogoutRequest> mRequestParam = std::make_shared<LogoutRequest>();
    std::shared_ptr<LogoutResponse> mResponseParam = std::make_shared<LogoutResponse>();
    LogoutSuccessCallBack mLogoutSuccessCallBack;
    FailCallBack mLogoutFailCallBack;
};
