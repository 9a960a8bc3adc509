#pragma once

#include <cstdint>

#include "media/transport/common/netmod/Packet.h"

namespace mediaNetMod {

// Event types raised to a connection's handler.
enum NetEventType : uint32_t {
    kEventConnected = 0,
    kEventPacket = 1,
    kEventError = 2,
    kEventStateChange = 7,
    kEventRawData = 8,
    kEventAccepted = 10,
    kEventListenResult = 11,
};

// Connection states.
enum ConnState : uint32_t {
    kStateCreated = 0,
    kStateConnecting = 1,
    kStateConnected = 2,
    kStateClosed = 3,
    kStateListening = 4,
};

enum SocketType : uint32_t { kSockTcp = 1, kSockUdp = 2 };

// First field is the kind; kind 5 is the direct layer.
struct Extension {
    static constexpr uint32_t kDirect = 5;
    uint32_t m_kind = 0;
};

// The event record; valid only during the handler call.
struct CNetEvent {
    uint32_t m_connId = 0;
    uint32_t m_eventType = 0;
    uint64_t m_param = 0;  // the listen result; 0 in every other event
    uint32_t m_state = 0xFFFFFFFFu;
    uint32_t m_tick = 0xFFFFFFFFu;
};

// The user's callback interface. A packet passed to OnEvent becomes the
// handler's: it returns it with PacketRelease.
class IEventHandler {
public:
    virtual ~IEventHandler() = default;
    virtual void OnEvent(CNetEvent* event, Packet* packet) = 0;
};

struct ConnAttr {
    static constexpr int kMaxExtensions = 16;
    uint32_t m_sockType = kSockTcp;
    uint32_t m_localIp = 0;
    uint16_t m_localPort = 0;
    uint32_t m_remoteIp = 0;    // network order
    uint16_t m_remotePort = 0;  // host order
    IEventHandler* m_handler = nullptr;
    Extension* m_extensions[kMaxExtensions] = {};
};

}  // namespace mediaNetMod
