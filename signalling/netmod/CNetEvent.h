#pragma once
// The event record a connection reports to its manager.

namespace BaseNetMod {

struct CNetEvent {
    enum EVENT {
        EV_NONE = 0,
        EV_CONNECTING = 1,
        EV_CONNECTED = 2,
        EV_SENDING = 3,
        EV_DATA = 4,
        EV_ERROR = 5,
        EV_CLOSED = 6,
    };
    int connId = 0;
    EVENT type = EV_NONE;
    int errorCode = 0;
    int layerStatus = 0;
};

}  // namespace BaseNetMod
