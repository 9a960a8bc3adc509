#pragma once
// The service protocol: requests, responses, pushes and acknowledgements.
// URI = message number * 256 + 88; a response is its request's number + 1.
#include "signalling/netmod/ApLinkMgr.h"
#include "signalling/service/core/ServiceTypes.h"

#include <set>
#include <string>

namespace protocol::service {

using BaseNetMod::Pack;
using BaseNetMod::Unpack;
using Service::StrMap;
using Service::UserGroupIdType;
using Service::UserGroupIdTypeString;

constexpr uint32_t kServiceNo = 88;
constexpr uint32_t svcUri(uint32_t number) { return (number << 8) | kServiceNo; }

enum : uint32_t {
    URI_LOGIN_REQ = svcUri(5651),
    URI_LOGIN_RES = svcUri(5652),
    URI_LOGOUT_REQ = svcUri(5653),
    URI_LOGOUT_RES = svcUri(5654),
    URI_PING_REQ = svcUri(5655),
    URI_PING_RES = svcUri(5656),
    URI_FORCE_OUT = svcUri(5657),
    URI_ROUTE_REQ = svcUri(5661),
    URI_ROUTE_RES = svcUri(5662),
    URI_UNICAST = svcUri(5663),
    URI_UNICAST_RES = svcUri(5664),
    URI_SUB_REQ = svcUri(5665),
    URI_SUB_RES = svcUri(5666),
    URI_BROADCAST = svcUri(5667),
    URI_COMPRESS_REQ = svcUri(5669),
    URI_COMPRESS_RES = svcUri(5670),
    URI_COMPRESS_MSG = svcUri(5671),
    URI_COMPRESS_MSG_RES = svcUri(5672),
    URI_SUB_V2_REQ = svcUri(5673),
    URI_SUB_V2_RES = svcUri(5674),
    URI_BROADCAST_V2 = svcUri(5675),
};

class WithSdkContext : public BaseNetMod::Marshallable {
public:
    std::string sdkContext;
    std::ostream& trace(std::ostream& os) const override { return os; }
};

// The keep-alive answer belongs to the network layer, which reads its
// heartbeat; the channel reads its server time from the same message.
using BaseNetMod::PCS_ServicePingResponse;

struct PCS_ServiceRouteRequest : WithSdkContext {
    uint64_t uid = 0;
    uint32_t appId = 0;
    uint32_t instanceId = 0;
    std::string serverName, functionName, protoType, requestData;
    uint32_t echoTag = 0;
    StrMap routeArgs, clientHeaders;
    std::string traceId;
    void marshal(Pack& p) const override {
        p << sdkContext << uid << appId << instanceId << serverName << functionName << protoType;
        p.push_varstr32(requestData);
        p << echoTag << routeArgs << clientHeaders << traceId;
    }
    void unmarshal(const Unpack& u) override {
        u >> sdkContext >> uid >> appId >> instanceId >> serverName >> functionName >> protoType;
        if (!u.hasError()) requestData = u.pop_varstr32();
        u >> echoTag >> routeArgs >> clientHeaders >> traceId;
    }
};

// The u32 after the payload is the echo tag that a resend carries back; the
// servers fill it with the CRC-32 of the payload (0: none), which the task
// manager checks for answers with code 200.
struct PCS_ServiceRouteResponse : WithSdkContext {
    uint32_t resCode = 0;
    std::string resMsg, serverName, functionName, protoType, responseData;
    uint32_t echoTag = 0;
    StrMap serverHeaders;
    std::string traceId;
    void marshal(Pack& p) const override {
        p << sdkContext << resCode << resMsg << serverName << functionName << protoType;
        p.push_varstr32(responseData);
        p << echoTag << serverHeaders << traceId;
    }
    void unmarshal(const Unpack& u) override {
        u >> sdkContext >> resCode >> resMsg >> serverName >> functionName >> protoType;
        if (!u.hasError()) responseData = u.pop_varstr32();
        u >> echoTag >> serverHeaders >> traceId;
    }
};

struct PCS_ServiceLoginRequest : WithSdkContext {
    uint64_t uid = 0;
    uint32_t appId = 0;
    uint32_t instanceId = 0;
    uint64_t loginSeq = 0;
    std::string reserved1, reserved2, token;
    StrMap clientHeaders;
    uint32_t tokenType = 0;
    std::string traceId;
    void marshal(Pack& p) const override {
        p << sdkContext << uid << appId << instanceId << loginSeq << reserved1 << reserved2 << token << clientHeaders
          << tokenType << traceId;
    }
    void unmarshal(const Unpack& u) override {
        u >> sdkContext >> uid >> appId >> instanceId >> loginSeq >> reserved1 >> reserved2 >> token >> clientHeaders >>
            tokenType >> traceId;
    }
};

struct PCS_ServiceLoginResponse : WithSdkContext {
    uint32_t resCode = 0;
    std::string resMsg;
    StrMap serverHeaders;
    std::string traceId;
    void marshal(Pack& p) const override { p << sdkContext << resCode << resMsg << serverHeaders << traceId; }
    void unmarshal(const Unpack& u) override { u >> sdkContext >> resCode >> resMsg >> serverHeaders >> traceId; }
};

struct PCS_ServiceLogoutRequest : WithSdkContext {
    uint64_t uid = 0;
    uint32_t appId = 0;
    uint32_t instanceId = 0;
    std::string traceId;
    void marshal(Pack& p) const override { p << sdkContext << uid << appId << instanceId << traceId; }
    void unmarshal(const Unpack& u) override { u >> sdkContext >> uid >> appId >> instanceId >> traceId; }
};

struct PCS_ServiceLogoutResponse : WithSdkContext {
    uint32_t resCode = 0;
    std::string resMsg, traceId;
    void marshal(Pack& p) const override { p << sdkContext << resCode << resMsg << traceId; }
    void unmarshal(const Unpack& u) override { u >> sdkContext >> resCode >> resMsg >> traceId; }
};

template <class G>
struct SubscribeRequestT : WithSdkContext {
    uint32_t appId = 0;
    std::set<G> subscribeGroups, unsubscribeGroups;
    std::string traceId;
    void marshal(Pack& p) const override {
        p << sdkContext << appId << subscribeGroups << unsubscribeGroups << traceId;
    }
    void unmarshal(const Unpack& u) override {
        u >> sdkContext >> appId >> subscribeGroups >> unsubscribeGroups;
        if (!u.hasError() && u.size() > 0) u >> traceId;
    }
};
struct PCS_ServiceSubcribeUserGroup : SubscribeRequestT<UserGroupIdType> {};
struct PCS_ServiceSubcribeUserGroupV2 : SubscribeRequestT<UserGroupIdTypeString> {};

struct SubscribeResponseBase : WithSdkContext {
    uint32_t resCode = 0;
    std::string resMsg, traceId;
    void marshal(Pack& p) const override { p << sdkContext << resCode << resMsg << traceId; }
    void unmarshal(const Unpack& u) override {
        u >> sdkContext >> resCode;
        if (u.hasError() || u.size() == 0) return;
        u >> resMsg;
        if (u.hasError() || u.size() == 0) return;
        u >> traceId;
    }
};
struct PCS_ServiceSubcribeUserGroupRes : SubscribeResponseBase {};
struct PCS_ServiceSubcribeUserGroupResV2 : SubscribeResponseBase {};

struct PCS_ServiceCompressRequest : WithSdkContext {
    uint8_t compressMode = 0;
    StrMap compressArgs;
    std::string traceId;
    void marshal(Pack& p) const override { p << sdkContext << compressMode << compressArgs << traceId; }
    void unmarshal(const Unpack& u) override { u >> sdkContext >> compressMode >> compressArgs >> traceId; }
    std::ostream& trace(std::ostream& os) const override { return Marshallable::trace(os); }
};

struct PCS_ServiceCompressResponse : WithSdkContext {
    uint32_t resCode = 0;
    std::string resMsg, traceId;
    void marshal(Pack& p) const override { p << sdkContext << resCode << resMsg << traceId; }
    void unmarshal(const Unpack& u) override { u >> sdkContext >> resCode >> resMsg >> traceId; }
    std::ostream& trace(std::ostream& os) const override { return Marshallable::trace(os); }
};

// ---- pushes ----

struct PCS_ServiceForceOut : WithSdkContext {
    uint64_t uid = 0;
    uint32_t appId = 0, instId = 0, code = 0;
    std::string desc;
    void marshal(Pack& p) const override { p << uid << appId << instId << code << desc; }
    void unmarshal(const Unpack& u) override { u >> uid >> appId >> instId >> code >> desc; }
};

struct PushPayload {
    std::string serverName, functionName, protoType, data;
    uint32_t crc = 0;
    uint64_t srvId = 0, seqId = 0;
    std::string traceId;
    void put(Pack& p) const {
        p << serverName << functionName << protoType;
        p.push_varstr32(data);
        p << crc << srvId << seqId << traceId;
    }
    void get(const Unpack& u) {
        u >> serverName >> functionName >> protoType;
        if (!u.hasError()) data = u.pop_varstr32();
        u >> crc >> srvId >> seqId >> traceId;
    }
};

struct PCS_ServiceBroadCast : WithSdkContext, PushPayload {
    uint32_t appId = 0;
    uint64_t groupType = 0, groupId = 0;
    void marshal(Pack& p) const override {
        p << appId << groupType << groupId;
        put(p);
    }
    void unmarshal(const Unpack& u) override {
        u >> appId >> groupType >> groupId;
        get(u);
    }
};

struct PCS_ServiceBroadCastV2 : WithSdkContext, PushPayload {
    uint32_t appId = 0;
    std::string group;
    void marshal(Pack& p) const override {
        p << appId << group;
        put(p);
    }
    void unmarshal(const Unpack& u) override {
        u >> appId >> group;
        get(u);
    }
};

struct PCS_ServiceUnicast : WithSdkContext, PushPayload {
    uint64_t uid = 0;
    uint32_t appId = 0, instId = 0;
    void marshal(Pack& p) const override {
        p << sdkContext << uid << appId << instId;
        put(p);
    }
    void unmarshal(const Unpack& u) override {
        u >> sdkContext >> uid >> appId >> instId;
        get(u);
    }
};

struct PCS_ServiceUnicastRes : WithSdkContext {
    void marshal(Pack& p) const override { p << sdkContext; }
    void unmarshal(const Unpack& u) override { u >> sdkContext; }
};

struct PCS_CompressMsg : WithSdkContext {
    uint32_t innerUri = 0;
    std::string data;
    bool needAck = false;
    void marshal(Pack& p) const override {
        p << sdkContext << innerUri;
        p.push_varstr32(data);
        p << needAck;
    }
    void unmarshal(const Unpack& u) override {
        u >> sdkContext >> innerUri;
        if (!u.hasError()) data = u.pop_varstr32();
        u >> needAck;
    }
};

struct PCS_CompressMsgRes : WithSdkContext {
    void marshal(Pack& p) const override { p << sdkContext; }
    void unmarshal(const Unpack& u) override { u >> sdkContext; }
};

}  // namespace protocol::service
