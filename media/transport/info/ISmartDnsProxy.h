#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The media engine's resolver, handed to the transport inside the account
// data. The transport only asks getByName, on its DNS thread, and uses the
// dotted-decimal IPv4 texts it appends; an empty answer means none.
class ISmartDnsProxy {
public:
    virtual ~ISmartDnsProxy() = default;
    virtual void setPreResolveHosts(const std::vector<std::string>& hosts) { (void)hosts; }
    virtual uint32_t getByNameWithReqId(const std::string& host) {
        (void)host;
        return 0;
    }
    virtual void getByName(const std::string& host, std::vector<std::string>& out) = 0;
    virtual uint32_t getNextRequstId() { return 0; }
    virtual void cancelRequest(uint32_t requestId) { (void)requestId; }
    virtual std::string getClientWanIP() { return std::string(); }
    virtual void release() {}
};
