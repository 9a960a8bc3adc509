#pragma once
// Plain records shared by the service core: borrowed texts, the native request
// records, call options, broadcast groups and the channel status values.
#include "signalling/netmod/Marshallable.h"

#include <cstdint>
#include <map>
#include <ostream>
#include <string>

namespace Service {

using StrMap = std::map<std::string, std::string>;

// A borrowed text: valid only during the call that hands it over.
struct CString {
    const char* data = nullptr;
    int length = 0;
    CString() = default;
    CString(const char* d, int n) : data(d), length(n) {}
    explicit CString(const std::string& s) : data(s.data()), length(int(s.size())) {}
    std::string str() const { return (data && length > 0) ? std::string(data, size_t(length)) : std::string(); }
};

struct CStringKeyValue {
    CString key;
    CString value;
};

struct CallOptions {
    bool withoutAuth = false;
    bool oneWay = false;
    void setWithoutAuth() { withoutAuth = true; }
    bool isWithoutAuth() const { return withoutAuth; }
    void setOneWay(bool v) { oneWay = v; }
    bool isOneWay() const { return oneWay; }
};

struct CallRetryOptions {
    uint32_t timeoutMills = 10000;
    // The time-out never goes below one second.
    void setTimeoutMills(uint32_t v) { timeoutMills = v <= 1000 ? 1000 : v; }
    uint32_t getTimeouMills() const { return timeoutMills; }
};

struct RPCRequestParam {
    CString businessContext, serverName, functionName, protoType, requestData;
    CStringKeyValue* routeArgs = nullptr;
    int routeArgsCount = 0;
    CStringKeyValue* clientHeaders = nullptr;
    int clientHeadersCount = 0;
    CallRetryOptions retryOptions;
    CallOptions callOptions;
};

struct RPCResponseParam {
    CString businessContext;
    int32_t resCode = 0;
    CString resMsg, serverName, functionName, protoType, responseData;
    CStringKeyValue* serverHeaders = nullptr;
    int serverHeadersCount = 0;
};

struct BroadcastGroup {
    uint64_t groupType = 0;
    uint64_t groupId = 0;
    BroadcastGroup() = default;
    BroadcastGroup(uint64_t type, uint64_t id) : groupType(type), groupId(id) {}
    bool operator<(const BroadcastGroup& o) const {
        return groupId != o.groupId ? groupId < o.groupId : groupType < o.groupType;
    }
    bool operator==(const BroadcastGroup& o) const { return groupType == o.groupType && groupId == o.groupId; }
    std::string getString() const {
        return "groupType=" + std::to_string(groupType) + ", groupId=" + std::to_string(groupId);
    }
};

struct ScribeRequest {
    bool subscribe = false;
    BroadcastGroup* groups = nullptr;
    int groupsCount = 0;
    CallRetryOptions retryOptions;
};

struct LoginRequestParam {
    uint64_t uid = 0;
    uint32_t tokenType = 0;
    CallRetryOptions retryOptions;
};
struct LoginResponseParam {
    int32_t resCode = 0;
    CString resMsg;
};
struct ScribeResponse {
    int32_t resCode = 0;
    CString resMsg;
};

// A numeric broadcast group as it travels: type then id.
class UserGroupIdType : public BaseNetMod::Marshallable, public BroadcastGroup {
public:
    UserGroupIdType() = default;
    UserGroupIdType(uint64_t type, uint64_t id) : BroadcastGroup(type, id) {}
    explicit UserGroupIdType(const BroadcastGroup& g) : BroadcastGroup(g) {}
    void marshal(BaseNetMod::Pack& p) const override { p << groupType << groupId; }
    void unmarshal(const BaseNetMod::Unpack& u) override {
        groupType = u.pop_uint64();
        groupId = u.pop_uint64();
    }
    bool operator<(const UserGroupIdType& o) const { return BroadcastGroup::operator<(o); }
    bool operator==(const UserGroupIdType& o) const { return BroadcastGroup::operator==(o); }
};

// A broadcast group named by a string.
class UserGroupIdTypeString : public BaseNetMod::Marshallable {
public:
    UserGroupIdTypeString() = default;
    explicit UserGroupIdTypeString(std::string n) : name(std::move(n)) {}
    void marshal(BaseNetMod::Pack& p) const override { p << name; }
    void unmarshal(const BaseNetMod::Unpack& u) override { u >> name; }
    bool operator<(const UserGroupIdTypeString& o) const { return name < o.name; }
    bool operator==(const UserGroupIdTypeString& o) const { return name == o.name; }
    std::string name;
};

// Packed into the context field of every request; the server returns it.
class Context : public BaseNetMod::Marshallable {
public:
    uint32_t reqId = 0;
    std::string businessContext;
    void marshal(BaseNetMod::Pack& p) const override { p << reqId << businessContext; }
    void unmarshal(const BaseNetMod::Unpack& u) override { u >> reqId >> businessContext; }
};

// Channel status values.
enum StatusInner : int {
    ST_INIT = 0,
    ST_CONNECTING = 1,
    ST_CONNECT_TIMEOUT = 2,
    ST_CONNECTED = 3,
    ST_DISCONNECTED = 4,
    ST_CLOSED = 5,
    ST_BOUND = 6,
    ST_RECONNECTING = 255,
};

enum CompressMode : uint32_t { CM_UNAVAILABLE = 0, CM_COMPRESS = 1, CM_RESTART = 2, CM_NONE = 3 };

}  // namespace Service
