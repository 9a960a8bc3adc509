#pragma once

#include <sys/types.h>

#include <cstdint>

#include "media/transport/common/netmod/NetModTypes.h"
#include "media/transport/common/netmod/sockaddrv46.h"

namespace mediaNetMod {

class CConn;

// A layer between a connection and its user. Downward operations pass to the
// lower layer and from the lowest to the connection's socket work; upward
// operations pass to the upper layer and from the top to the connection's
// delivery to its handler.
class ILinkLayer {
public:
    virtual ~ILinkLayer() = default;
    virtual int init(Extension* ext) = 0;
    virtual int connect(sockaddrv46& addr, uint32_t sockType);
    virtual int close();
    virtual void send(Packet* packet);
    virtual void onConnected();
    virtual void onData(ssize_t bytes, sockaddrv46& from);
    virtual void onSend();
    virtual void onError();

    void setConn(CConn* conn) { m_conn = conn; }
    void setUpper(ILinkLayer* l) { m_upper = l; }
    void setLower(ILinkLayer* l) { m_lower = l; }
    ILinkLayer* upper() const { return m_upper; }
    ILinkLayer* lower() const { return m_lower; }

protected:
    ILinkLayer* m_upper = nullptr;
    ILinkLayer* m_lower = nullptr;
    CConn* m_conn = nullptr;
};

// Extension kind 5: delivers every received byte unframed (event 8).
class LinkLayerDirect : public ILinkLayer {
public:
    int init(Extension*) override { return 0; }
    void onConnected() override;
    void onData(ssize_t bytes, sockaddrv46& from) override;
};

}  // namespace mediaNetMod
