#include "media/transport/links/base/LinkBaseDataBuffer.h"

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/memory/MemPacketPool.h"
#include "media/transport/common/netmod/NetMod.h"
#include "media/transport/extend/handle/ILinkBase.h"

std::atomic<LinkBaseDataBuffer*> LinkBaseDataBuffer::s_instance{nullptr};

void LinkBaseDataBuffer::create(ILinkBaseDBProtocolHandler* handler) {
    if (s_instance.load() != nullptr) return;
    if (MemPacketPool<NetIOMsg>::m_pInstance == nullptr)
        MemPacketPool<NetIOMsg>::m_pInstance = new MemPacketPool<NetIOMsg>(kPoolPrealloc, kPoolKeep);
    s_instance.store(new LinkBaseDataBuffer(handler));
}

LinkBaseDataBuffer* LinkBaseDataBuffer::instance() { return s_instance.load(); }

void LinkBaseDataBuffer::release() {
    LinkBaseDataBuffer* b = s_instance.exchange(nullptr);
    delete b;
}

LinkBaseDataBuffer::LinkBaseDataBuffer(ILinkBaseDBProtocolHandler* handler) : m_handler(handler) {}

LinkBaseDataBuffer::~LinkBaseDataBuffer() {
    clearNetMsg();
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    m_connections.clear();
    delete MemPacketPool<NetIOMsg>::m_pInstance;
    MemPacketPool<NetIOMsg>::m_pInstance = nullptr;
}

void LinkBaseDataBuffer::OnEvent(mediaNetMod::CNetEvent* event, mediaNetMod::Packet* packet) {
    if (event == nullptr) {
        mediaNetMod::PacketRelease(packet);
        return;
    }
    MemPacketPool<NetIOMsg>* pool = MemPacketPool<NetIOMsg>::m_pInstance;
    NetIOMsg* msg = pool != nullptr ? pool->getPacket() : new NetIOMsg();
    msg->connId = event->m_connId;
    msg->eventType = event->m_eventType;
    msg->param = event->m_param;
    msg->packet = packet;
    addNetMsg(msg);
}

void LinkBaseDataBuffer::addNetMsg(NetIOMsg* msg) {
    bool wasEmpty = false;
    {
        std::lock_guard<std::recursive_mutex> g(m_mutex);
        wasEmpty = m_queue.empty();
        m_queue.push_back(msg);
    }
    if (wasEmpty && m_handler != nullptr) m_handler->wakeUpTransThread();
}

void LinkBaseDataBuffer::addConnection(uint32_t connId, ILinkBase* link) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    auto it = m_connections.find(connId);
    if (it != m_connections.end()) {
        Logger::m_instance.logger(2, "%s !!!bug in func %s, duplicated %u", "[link]", "addConnection", connId);
        m_connections.erase(it);
    }
    m_connections[connId] = link;
}

void LinkBaseDataBuffer::deleteConnection(uint32_t connId) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    m_connections.erase(connId);
}

ILinkBase* LinkBaseDataBuffer::getConnectionById(uint32_t connId) const {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    auto it = m_connections.find(connId);
    return it != m_connections.end() ? it->second : nullptr;
}

bool LinkBaseDataBuffer::isNetMsgEmpty() {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    return m_queue.empty();
}

void LinkBaseDataBuffer::handleNetMsgAsync(uint32_t now) {
    std::deque<NetIOMsg*> local;
    {
        std::lock_guard<std::recursive_mutex> g(m_mutex);
        local.swap(m_queue);
    }
    for (NetIOMsg* msg : local) onNetMsg(msg, now);
}

void LinkBaseDataBuffer::onNetMsg(NetIOMsg* msg, uint32_t now) {
    ILinkBase* link = getConnectionById(msg->connId);
    mediaNetMod::Packet* p = msg->packet;
    if (link != nullptr) {
        switch (msg->eventType) {
            case 0:
                link->onConnected();
                break;
            case 1:
            case 8:
                if (p != nullptr) {
                    if (!link->isTcpLink()) {
                        const uint32_t ip = p->m_addr.getsockaddrv4();
                        const uint16_t port = ntohs(p->m_addr.getsockportv4());
                        if (!link->acceptsDatagramFrom(ip, port)) {
                            // Not the link's proxy: no state, no address, no media.
                            link->onForeignDatagram(ip, port, now);
                            break;
                        }
                        link->setRemoteIp(ip);
                        link->setRemotePort(port);
                    }
                    link->onData(p->m_data, static_cast<uint32_t>(p->m_length), p->m_tick, now);
                }
                break;
            case 2:
                link->onError();
                break;
            case 9:
                link->onConnState();
                break;
            case 10:
                if (p != nullptr) link->onAcceptEvent(p->m_data, p->m_addr);
                break;
            case 11:
                link->onListenResult(msg->param);
                break;
            default:
                break;
        }
    }
    mediaNetMod::PacketRelease(p);
    msg->packet = nullptr;
    recycle(msg);
}

void LinkBaseDataBuffer::recycle(NetIOMsg* msg) {
    MemPacketPool<NetIOMsg>* pool = MemPacketPool<NetIOMsg>::m_pInstance;
    if (pool != nullptr)
        pool->pushPacket(msg);
    else
        delete msg;
}

void LinkBaseDataBuffer::clearNetMsg() {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    while (!m_queue.empty()) {
        NetIOMsg* msg = m_queue.front();
        m_queue.pop_front();
        mediaNetMod::PacketRelease(msg->packet);
        msg->packet = nullptr;
        recycle(msg);
    }
}
