#pragma once

#include <cstdint>

#include "media/transport/common/net/NetAddr.h"

// Named views of the proxy properties a NetAddr carries. The shared record
// keeps them as a numbered array; these are the roles the links give them.
namespace proxyAddr {
inline uint32_t& extValue2High(NetAddr& a) { return a.m_property[0]; }  // area, attribute 2 >> 4
inline uint32_t& areaType(NetAddr& a) { return a.m_property[1]; }       // attribute 2
inline uint32_t& oriUserArea(NetAddr& a) { return a.m_property[2]; }    // attribute 5
inline uint32_t& proxyAttr6(NetAddr& a) { return a.m_property[3]; }     // attribute 6
inline uint32_t& groupId(NetAddr& a) { return a.m_property[4]; }        // attribute 3
inline uint32_t& proxyAttr10(NetAddr& a) { return a.m_property[5]; }    // attribute 10
inline uint32_t& proxyAttr0(NetAddr& a) { return a.m_property[6]; }     // attribute 0
inline uint32_t& failCount(NetAddr& a) { return a.m_property[7]; }
inline uint8_t& loginOk(NetAddr& a) { return a.m_flag; }
inline uint16_t& mark(NetAddr& a) { return a.m_word1; }
inline uint16_t& udpRecvTimeout(NetAddr& a) { return a.m_word2; }
inline uint32_t get(const NetAddr& a, int i) { return a.m_property[i]; }
// The same roles under the names of the address conversion.
inline uint32_t& extValue0(NetAddr& a) { return proxyAttr0(a); }
inline uint32_t& extValue2(NetAddr& a) { return areaType(a); }
inline uint32_t& extValue5(NetAddr& a) { return oriUserArea(a); }
inline uint32_t& extValue6(NetAddr& a) { return proxyAttr6(a); }
inline uint32_t& proxyIdLow(NetAddr& a) { return proxyAttr10(a); }
inline uint32_t& proxyGroupId(NetAddr& a) { return groupId(a); }
}  // namespace proxyAddr
