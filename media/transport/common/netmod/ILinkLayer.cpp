#include "media/transport/common/netmod/ILinkLayer.h"

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/netmod/CConn.h"

namespace mediaNetMod {

int ILinkLayer::connect(sockaddrv46& addr, uint32_t sockType) {
    return m_lower != nullptr ? m_lower->connect(addr, sockType) : m_conn->_connect(addr, sockType);
}

int ILinkLayer::close() { return m_lower != nullptr ? m_lower->close() : m_conn->_close(); }

void ILinkLayer::send(Packet* packet) {
    if (m_lower != nullptr)
        m_lower->send(packet);
    else
        m_conn->_send(packet);
}

void ILinkLayer::onConnected() {
    if (m_upper != nullptr)
        m_upper->onConnected();
    else
        m_conn->_onConnected();
}

void ILinkLayer::onData(ssize_t bytes, sockaddrv46& from) {
    if (m_upper != nullptr)
        m_upper->onData(bytes, from);
    else
        m_conn->_onData(from);
}

void ILinkLayer::onSend() {
    if (m_upper != nullptr)
        m_upper->onSend();
    else
        m_conn->_onSend();
}

void ILinkLayer::onError() {
    if (m_upper != nullptr)
        m_upper->onError();
    else
        m_conn->_onError();
}

void LinkLayerDirect::onConnected() {
    Logger::m_instance.logger(2, "[netio] LinkLayerDirect::onConnected");
    ILinkLayer::onConnected();
}

void LinkLayerDirect::onData(ssize_t bytes, sockaddrv46& from) {
    if (m_upper != nullptr)
        m_upper->onData(bytes, from);
    else
        m_conn->_onDataDirect(from);
}

}  // namespace mediaNetMod
