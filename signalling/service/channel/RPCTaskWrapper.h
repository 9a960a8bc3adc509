#pragma once
// One pending remote call: the caller's request, the response filled when the
// outcome arrives, and the blocks of the call form that made it (only that
// form's two blocks are set).

#include "signalling/service/channel/ChannelDelegates.h"

class RPCTaskWrapper {
public:
    std::uint64_t mReqId = 0;
    std::shared_ptr<RPCRequest> mRequestParam = std::make_shared<RPCRequest>();
    std::shared_ptr<RPCResponse> mResponseParam = std::make_shared<RPCResponse>();
    RPCSuccessCallBack mRPCSuccessCallBack;
    RPCFailCallBack mRPCFailCallBack;
    RPCSuccessCallBackWithTrace mRPCSuccessCallBackWithTrace;
    RPCFailCallBackWithTrace mRPCFailCallBackWithTrace;
};
