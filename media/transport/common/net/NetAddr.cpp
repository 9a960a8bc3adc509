#include "media/transport/common/net/NetAddr.h"

NetAddr::NetAddr() : m_property{2, 0, 0, 0, 0, 0, 0, 0} {}

bool NetAddr::operator==(const NetAddr& other) const {
    return m_ip == other.m_ip && m_tcpPorts == other.m_tcpPorts && m_udpPorts == other.m_udpPorts;
}
