#pragma once
// One pending login.

#include "signalling/service/channel/ChannelDelegates.h"

class LoginTaskWrapper {
public:
    std::uint64_t mReqId = 0;
    std::shared_ptr<LoginRequest> mRequestParam = std::make_shared<LoginRequest>();
    std::shared_ptr<LoginResponse> mResponseParam = std::make_shared<LoginResponse>();
    LoginSuccessCallBack mLoginSuccessCallBack;
    FailCallBack mLoginFailCallBack;
};
