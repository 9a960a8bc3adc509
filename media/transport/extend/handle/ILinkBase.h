#pragma once

// The link a packet came on, as the protocol handlers see it.
class ILinkBase {
public:
    virtual ~ILinkBase() = default;
    virtual bool isTcpLink() const = 0;
    // Stamps the link's last-receive time and counts one received packet;
    // a proxy link that receives nothing for a minute is closed.
    virtual void addRecvNum() = 0;
};
