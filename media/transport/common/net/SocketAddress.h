#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <string>

// A socket address of some family, as the HTTP client of the links uses it.
class SocketAddress {
public:
    virtual ~SocketAddress() = default;
    virtual operator sockaddr*() = 0;
    virtual operator unsigned int() = 0;
    virtual bool operator==(SocketAddress& other) = 0;
    virtual void SetPort(uint16_t port) = 0;
    virtual uint16_t GetPort() = 0;
    virtual void SetAddress(sockaddr* sa) = 0;
    virtual std::string Convert(bool includePort) = 0;
    virtual std::string Reverse() = 0;
    virtual int GetFamily() = 0;
    virtual bool IsValid() = 0;
    virtual SocketAddress* GetCopy() = 0;
};
