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
    // Asynchronous questions by request: this system has no resolver that
    // answers them.
    virtual void getByNameWithReqId(const std::string&, unsigned, int, unsigned long long, std::vector<std::string>&) {}
    virtual void getByName(const std::string& host, std::vector<std::string>& out) = 0;
    virtual uint32_t getNextRequstId() { return 0; }
    virtual void cancelRequest(const std::string&, unsigned long long) {}
    virtual std::string getClientWanIP() { return std::string(); }
    virtual void release() {}
};
