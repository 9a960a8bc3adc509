#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>

#include "media/transport/common/netmod/NetModTypes.h"

class ILinkBase;

// Woken from the socket thread when the first event enters an empty queue.
class ILinkBaseDBProtocolHandler {
public:
    virtual ~ILinkBaseDBProtocolHandler() = default;
    virtual void wakeUpTransThread() = 0;
};

// One queued socket event.
struct NetIOMsg {
    uint32_t connId = 0xFFFFFFFFu;
    uint32_t eventType = 0xFFFFFFFFu;
    uint64_t param = ~0ull;
    mediaNetMod::Packet* packet = nullptr;
    void reset() { *this = NetIOMsg(); }
};

// The hand-over of socket events from the socket thread to the transport
// thread: the socket layer queues every event here, the transport thread
// drains the queue and calls the link that owns the connection. No link
// code runs on the socket thread.
// The queue has no length limit: neither it nor the record pool ever
// refuses an event.
class LinkBaseDataBuffer : public mediaNetMod::IEventHandler {
public:
    static constexpr uint32_t kPoolPrealloc = 200;
    static constexpr uint32_t kPoolKeep = 600;

    static void create(ILinkBaseDBProtocolHandler* handler);
    static LinkBaseDataBuffer* instance();
    static void release();

    ~LinkBaseDataBuffer() override;

    // Socket thread.
    void OnEvent(mediaNetMod::CNetEvent* event, mediaNetMod::Packet* packet) override;
    void addNetMsg(NetIOMsg* msg);

    // Transport thread; the connection registry may also change on the
    // threads that open and close links, so it is guarded like the queue.
    void addConnection(uint32_t connId, ILinkBase* link);
    void deleteConnection(uint32_t connId);
    ILinkBase* getConnectionById(uint32_t connId) const;
    void onTransRun(uint32_t now) { handleNetMsgAsync(now); }
    void onTransStop() { clearNetMsg(); }
    bool isNetMsgEmpty();
    void onNetMsg(NetIOMsg* msg, uint32_t now);
    void clearNetMsg();

    size_t connectionCount() const {
        std::lock_guard<std::recursive_mutex> g(m_mutex);
        return m_connections.size();
    }

private:
    explicit LinkBaseDataBuffer(ILinkBaseDBProtocolHandler* handler);
    void handleNetMsgAsync(uint32_t now);
    static void recycle(NetIOMsg* msg);

    static std::atomic<LinkBaseDataBuffer*> s_instance;

    std::map<uint32_t, ILinkBase*> m_connections;
    mutable std::recursive_mutex m_mutex;
    std::deque<NetIOMsg*> m_queue;
    ILinkBaseDBProtocolHandler* m_handler;
};
