#pragma once

namespace mediaNetMod {

// Everything the I/O loop drives.
class IConn {
public:
    virtual ~IConn() = default;
    virtual int onRecv() = 0;
    virtual void onError() = 0;
    virtual void onSend() = 0;
    virtual bool isActive() = 0;
    virtual bool onAccept() = 0;
};

}  // namespace mediaNetMod
