#pragma once

#include <string>
#include <vector>

#include "media/transport/info/ISmartDnsProxy.h"

// A resolver the application may supply for the media servers' names.
class ILiveEngineDnsDelegate {
public:
    // The application's resolver; none is supplied in this system.
    static ILiveEngineDnsDelegate* createDns() { return nullptr; }
    virtual ~ILiveEngineDnsDelegate() = default;
    virtual void setPreResolveHosts(const std::vector<std::string>& hosts) = 0;
    virtual void getByName(const std::string& host, std::vector<std::string>& ips) = 0;
    virtual void release() = 0;
};

// The DNS proxy handed to the transport: forwards to the application's
// resolver when there is one; otherwise every answer is empty and the
// transport resolves the names itself.
class LiveEngineSmartDns : public ISmartDnsProxy {
public:
    LiveEngineSmartDns();
    ~LiveEngineSmartDns() override;

    void setPreResolveHosts(const std::vector<std::string>& hosts) override;
    void getByName(const std::string& host, std::vector<std::string>& ips) override;
    ILiveEngineDnsDelegate* dnsDelegate() const { return m_delegate; }

private:
    ILiveEngineDnsDelegate* m_delegate;
};
