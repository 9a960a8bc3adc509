#pragma once
// The answer to a remote call, or what is known of it when the call failed.

#include "signalling/service/channel/ChannelTypes.h"

class RPCResponse {
public:
    RPCResponse() = default;

    const OptString& mBusinessContext() const { return mBusinessContext_; }
    void setMBusinessContext(OptString v) { mBusinessContext_ = std::move(v); }

    std::optional<std::int32_t> mResCode() const { return mResCode_; }
    void setMResCode(std::optional<std::int32_t> v) { mResCode_ = v; }

    const OptString& mResMsg() const { return mResMsg_; }
    void setMResMsg(OptString v) { mResMsg_ = std::move(v); }

    const OptString& mServerName() const { return mServerName_; }
    void setMServerName(OptString v) { mServerName_ = std::move(v); }

    const OptString& mFunctionName() const { return mFunctionName_; }
    void setMFunctionName(OptString v) { mFunctionName_ = std::move(v); }

    const OptString& mProtoType() const { return mProtoType_; }
    void setMProtoType(OptString v) { mProtoType_ = std::move(v); }

    const Bytes& mResponseData() const { return mResponseData_; }
    Bytes& mResponseData() { return mResponseData_; }
    void setMResponseData(Bytes v) { mResponseData_ = std::move(v); }

    const nlohmann::json& mServerHeaders() const { return mServerHeaders_; }
    nlohmann::json& mServerHeaders() { return mServerHeaders_; }
    void setMServerHeaders(nlohmann::json v) { mServerHeaders_ = std::move(v); }

    const OptString& mTraceId() const { return mTraceId_; }
    void setMTraceId(OptString v) { mTraceId_ = std::move(v); }

private:
    OptString mBusinessContext_ = std::string();
    std::optional<std::int32_t> mResCode_ = std::int32_t(0);
    OptString mResMsg_ = std::string();
    OptString mServerName_ = std::string();
    OptString mFunctionName_ = std::string();
    OptString mProtoType_ = std::string();
    Bytes mResponseData_;
    nlohmann::json mServerHeaders_ = nlohmann::json::object();
    OptString mTraceId_ = std::string();
};
