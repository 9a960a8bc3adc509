#pragma once
// The task types of the service channel: control tasks that stay local, and
// the remote call, login, logout, subscription and compression check tasks
// that go to the server.
#include "signalling/service/core/AbstractTask.h"
#include "signalling/service/core/ServiceMessages.h"

#include <set>
#include <string>

namespace Service {

// ---- control tasks ----

class ControlTask : public AbstractTask {
public:
    std::string RequestData(const StrMap&, const StrMap&, uint64_t, uint32_t, std::ostream&) override { return {}; }
    uint32_t ResponseData(const BaseNetMod::Marshallable&, const Context&) override { return 0; }
    void HandleSuccess() override {}
    void HandleFail() override {}
};

class RequestDefaultArgs : public ControlTask {
public:
    struct RequestParam {
        uint32_t kind = 0;  // 1 routes, 2 headers
        StrMap routes, headers;
    };
    RequestDefaultArgs() = default;
    explicit RequestDefaultArgs(uint32_t kind) { req.kind = kind; }
    uint32_t uri() const override { return TASK_DEFAULT_ARGS; }
    void unmarshal(const BaseNetMod::Unpack& u) override;
    RequestParam req;
};

class AsyncOpen : public ControlTask {
public:
    AsyncOpen(int mode, std::string ip, uint16_t port) : debugMode(mode), debugIp(std::move(ip)), debugPort(port) {}
    uint32_t uri() const override { return TASK_OPEN; }
    int32_t debugMode;
    std::string debugIp;
    uint16_t debugPort;
};

class AsyncClose : public ControlTask {
public:
    uint32_t uri() const override { return TASK_CLOSE; }
};

class AsyncNetWorkChange : public ControlTask {
public:
    explicit AsyncNetWorkChange(int t) : type(t) {}
    uint32_t uri() const override { return TASK_NETWORK_CHANGE; }
    int32_t type;
};

class AsyncNotifyStatus : public ControlTask {
public:
    uint32_t uri() const override { return TASK_NOTIFY_STATUS; }
};

// ---- remote tasks ----

class RPCTask : public AbstractTask {
public:
    uint32_t responseUri() const override { return protocol::service::URI_ROUTE_RES; }
    struct RequestParam {
        std::string businessContext, serverName, functionName, protoType, requestData;
        uint32_t echoTag = 0;
        StrMap routeArgs, clientHeaders;
        std::string traceId;
        // A view for a native callback; the arrays live in `storage`.
        RPCRequestParam toRequest(std::vector<CStringKeyValue>& routeStorage,
                                  std::vector<CStringKeyValue>& headerStorage) const;
    };
    struct ResponseParam : BaseNetMod::Marshallable {
        std::string businessContext;
        uint32_t resCode = 0xFFFFFFFFu;
        std::string resMsg, serverName, functionName, protoType, responseData;
        StrMap serverHeaders;
        std::string traceId;
        uint32_t echoTag = 0;  // the u32 of the response after the payload
        void marshal(BaseNetMod::Pack& p) const override;
        virtual uint32_t uri() const { return TASK_RPC; }
        RPCResponseParam toResponse(std::vector<CStringKeyValue>& headerStorage) const;
    };
    RPCTask() = default;
    explicit RPCTask(const RPCRequestParam& p);

    uint32_t uri() const override { return TASK_RPC; }
    void marshal(BaseNetMod::Pack& p) const override { res.marshal(p); }
    void unmarshal(const BaseNetMod::Unpack& u) override;
    std::string RequestData(const StrMap& routes, const StrMap& headers, uint64_t uid, uint32_t sendNo,
                            std::ostream& trace) override;
    uint32_t ResponseData(const BaseNetMod::Marshallable& response, const Context& ctx) override;
    void HandleSuccess() override;
    void HandleFail() override;
    uint32_t srvResCode() const override { return res.resCode; }
    std::string traceId() const override { return traceIdValue; }

    RequestParam req;
    ResponseParam res;
    std::string traceIdValue;
};

class LoginTask : public AbstractTask {
public:
    uint32_t responseUri() const override { return protocol::service::URI_LOGIN_RES; }
    struct RequestParam {
        std::string businessContext;
        uint64_t uid = 0;
        std::string token;
        uint64_t loginSeq = 0;  // base of the message's sequence
        StrMap clientHeaders;
        uint32_t tokenType = 0;
    };
    struct ResponseParam : BaseNetMod::Marshallable {
        std::string businessContext;
        uint32_t resCode = 0xFFFFFFFFu;
        std::string resMsg;
        StrMap serverHeaders;
        std::string traceId;
        void marshal(BaseNetMod::Pack& p) const override {
            p << businessContext << resCode << resMsg << serverHeaders << traceId;
        }
    };
    LoginTask() = default;
    explicit LoginTask(const LoginRequestParam& p) {
        req.uid = p.uid;
        req.tokenType = p.tokenType;
    }
    uint32_t uri() const override { return TASK_LOGIN; }
    bool isNeedBind() override { return false; }
    void marshal(BaseNetMod::Pack& p) const override { res.marshal(p); }
    void unmarshal(const BaseNetMod::Unpack& u) override;
    std::string RequestData(const StrMap& routes, const StrMap& headers, uint64_t uid, uint32_t sendNo,
                            std::ostream& trace) override;
    uint32_t ResponseData(const BaseNetMod::Marshallable& response, const Context& ctx) override;
    void HandleSuccess() override;
    void HandleFail() override;
    uint32_t srvResCode() const override { return res.resCode; }
    std::string traceId() const override { return traceIdValue; }

    RequestParam req;
    ResponseParam res;
    std::string traceIdValue;
};

class LogoutTask : public AbstractTask {
public:
    uint32_t responseUri() const override { return protocol::service::URI_LOGOUT_RES; }
    struct RequestParam {
        std::string businessContext;
        uint64_t uid = 0;
    };
    struct ResponseParam : BaseNetMod::Marshallable {
        std::string businessContext;
        uint32_t resCode = 0xFFFFFFFFu;
        std::string resMsg, traceId;
        void marshal(BaseNetMod::Pack& p) const override { p << businessContext << resCode << resMsg << traceId; }
    };
    uint32_t uri() const override { return TASK_LOGOUT; }
    bool isNeedBind() override { return false; }
    void marshal(BaseNetMod::Pack& p) const override { res.marshal(p); }
    void unmarshal(const BaseNetMod::Unpack& u) override;
    std::string RequestData(const StrMap& routes, const StrMap& headers, uint64_t uid, uint32_t sendNo,
                            std::ostream& trace) override;
    uint32_t ResponseData(const BaseNetMod::Marshallable& response, const Context& ctx) override;
    void HandleSuccess() override;
    void HandleFail() override;
    uint32_t srvResCode() const override { return res.resCode; }
    std::string traceId() const override { return traceIdValue; }

    RequestParam req;
    ResponseParam res;
    std::string traceIdValue;
};

struct SubscribeResponseParam : BaseNetMod::Marshallable {
    std::string businessContext;
    uint32_t resCode = 0xFFFFFFFFu;
    std::string resMsg;
    void marshal(BaseNetMod::Pack& p) const override { p << businessContext << resCode << resMsg; }
};

extern std::vector<uint32_t> sEmptyBroadSubStrategy;

class BroadSubOrUnSubTask : public AbstractTask {
public:
    uint32_t responseUri() const override { return protocol::service::URI_SUB_RES; }
    struct RequestParam {
        std::string businessContext;
        std::set<UserGroupIdType> groups;
        bool subscribe = false;
        ScribeRequest toRequest(std::vector<BroadcastGroup>& storage) const;
    };
    using ResponseParam = SubscribeResponseParam;
    BroadSubOrUnSubTask() = default;
    explicit BroadSubOrUnSubTask(const ScribeRequest& r);
    uint32_t uri() const override { return TASK_BROAD_SUB; }
    std::vector<uint32_t>& getRetryStrategy() override { return sEmptyBroadSubStrategy; }
    void marshal(BaseNetMod::Pack& p) const override { res.marshal(p); }
    void unmarshal(const BaseNetMod::Unpack& u) override;
    std::string RequestData(const StrMap& routes, const StrMap& headers, uint64_t uid, uint32_t sendNo,
                            std::ostream& trace) override;
    uint32_t ResponseData(const BaseNetMod::Marshallable& response, const Context& ctx) override;
    void HandleSuccess() override;
    void HandleFail() override;
    uint32_t srvResCode() const override { return res.resCode; }

    RequestParam req;
    ResponseParam res;
};

class BroadSubOrUnSubTaskV2 : public AbstractTask {
public:
    uint32_t responseUri() const override { return protocol::service::URI_SUB_V2_RES; }
    struct RequestParam {
        std::string businessContext;
        std::set<UserGroupIdTypeString> groups;
        bool subscribe = false;
        std::set<std::string> toGroupsSet() const;
    };
    using ResponseParam = SubscribeResponseParam;
    uint32_t uri() const override { return TASK_BROAD_SUB_V2; }
    std::vector<uint32_t>& getRetryStrategy() override { return sEmptyBroadSubStrategy; }
    void marshal(BaseNetMod::Pack& p) const override { res.marshal(p); }
    void unmarshal(const BaseNetMod::Unpack& u) override;
    std::string RequestData(const StrMap& routes, const StrMap& headers, uint64_t uid, uint32_t sendNo,
                            std::ostream& trace) override;
    uint32_t ResponseData(const BaseNetMod::Marshallable& response, const Context& ctx) override;
    void HandleSuccess() override;
    void HandleFail() override;
    uint32_t srvResCode() const override { return res.resCode; }

    RequestParam req;
    ResponseParam res;
};

class CompressCheckTask : public AbstractTask {
public:
    uint32_t responseUri() const override { return protocol::service::URI_COMPRESS_RES; }
    struct RequestParam {
        std::string businessContext;
        uint8_t compressMode = 0;
        StrMap compressArgs;
        std::string traceId;
    };
    struct ResponseParam {
        std::string businessContext;
        uint32_t resCode = 0xFFFFFFFFu;
        std::string resMsg, traceId;
    };
    explicit CompressCheckTask(uint8_t mode) { req.compressMode = mode; }
    uint32_t uri() const override { return TASK_COMPRESS_CHECK; }
    bool isNeedBind() override { return false; }
    void unmarshal(const BaseNetMod::Unpack& u) override { AbstractTask::unmarshal(u); }
    std::string RequestData(const StrMap& routes, const StrMap& headers, uint64_t uid, uint32_t sendNo,
                            std::ostream& trace) override;
    uint32_t ResponseData(const BaseNetMod::Marshallable& response, const Context& ctx) override;
    void HandleSuccess() override;
    void HandleFail() override;
    uint32_t srvResCode() const override { return res.resCode; }
    std::string traceId() const override { return res.traceId; }

    RequestParam req;
    ResponseParam res;
};

// Key-value arrays of the native interface and string maps.
void fromCStringKeyValuesToMap(const CStringKeyValue* kv, int count, StrMap& out);
void fromMapToCStringKeyValues(const StrMap& m, CStringKeyValue* out);

}  // namespace Service
