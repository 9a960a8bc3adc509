#pragma once
// One remote call to a named server function. Route arguments and client
// headers are dictionaries of strings; the channel's defaults are added for
// every key the request does not set. The caller's mTraceId never reaches
// the wire: the core writes its own trace id each time it sends.

#include "signalling/service/channel/ChannelTypes.h"

class RPCRequest {
public:
    RPCRequest() = default;

    const OptString& mBusinessContext() const { return mBusinessContext_; }
    void setMBusinessContext(OptString v) { mBusinessContext_ = std::move(v); }

    const OptString& mServerName() const { return mServerName_; }
    void setMServerName(OptString v) { mServerName_ = std::move(v); }

    const OptString& mFunctionName() const { return mFunctionName_; }
    void setMFunctionName(OptString v) { mFunctionName_ = std::move(v); }

    const OptString& mProtoType() const { return mProtoType_; }
    void setMProtoType(OptString v) { mProtoType_ = std::move(v); }

    const Bytes& mRequestData() const { return mRequestData_; }
    Bytes& mRequestData() { return mRequestData_; }
    void setMRequestData(Bytes v) { mRequestData_ = std::move(v); }

    const nlohmann::json& mRouteArgs() const { return mRouteArgs_; }
    nlohmann::json& mRouteArgs() { return mRouteArgs_; }
    void setMRouteArgs(nlohmann::json v) { mRouteArgs_ = std::move(v); }

    const nlohmann::json& mClientHeaders() const { return mClientHeaders_; }
    nlohmann::json& mClientHeaders() { return mClientHeaders_; }
    void setMClientHeaders(nlohmann::json v) { mClientHeaders_ = std::move(v); }

    const OptString& mTraceId() const { return mTraceId_; }
    void setMTraceId(OptString v) { mTraceId_ = std::move(v); }

private:
    OptString mBusinessContext_ = std::string();
    OptString mServerName_ = std::string();
    OptString mFunctionName_ = std::string();
    OptString mProtoType_ = std::string();
    Bytes mRequestData_;
    nlohmann::json mRouteArgs_ = nlohmann::json::object();
    nlohmann::json mClientHeaders_ = nlohmann::json::object();
    OptString mTraceId_ = std::string();
};
