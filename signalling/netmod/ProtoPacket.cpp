#include "signalling/netmod/ProtoPacket.h"

#include "signalling/netmod/ProtoHelper.h"

#include <cstring>
#include <string>

namespace BaseNetMod {

namespace {
uint32_t rd32(const char* p) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(p);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}
}  // namespace

ProtoPacket::ProtoPacket(char* data, int length) : ProtoPacket(data, length, 0, -1, 200) {}
ProtoPacket::ProtoPacket(char* data, int length, uint32_t uri) : ProtoPacket(data, length, uri, -1, 200) {}
ProtoPacket::ProtoPacket(char* data, int length, uint32_t uri, int connId)
    : ProtoPacket(data, length, uri, connId, 200) {}
ProtoPacket::ProtoPacket(char* data, int length, uint32_t uri, int connId, int res)
    : m_connId(connId), m_data(data), m_length(length), m_capacity(length), m_uri(uri), m_res(res) {}

ProtoPacket::~ProtoPacket() { delete[] m_data; }

bool ProtoPacket::unpack(Marshallable& msg) const {
    if (m_length < int(kPacketHeaderSize) || !m_data) return false;
    Unpack up(m_data + kPacketHeaderSize, uint64_t(m_length - kPacketHeaderSize));
    msg.unmarshal(up);
    return !up.hasError();
}

IProtoPacket* ProtoPacket::clone() const {
    char* d = new char[m_length > 0 ? m_length : 1];
    if (m_length > 0) std::memcpy(d, m_data, m_length);
    ProtoPacket* p = new ProtoPacket(d, m_length, m_uri, m_connId, m_res);
    p->m_valid = m_valid;
    p->m_memType = MEM_ALONE;
    return p;
}

void ProtoPacket::marshal(uint32_t uri, const Marshallable& msg) {
    std::string s = ProtoHelper::ProtoToString(uri, msg);
    if (int(s.size()) > m_capacity) {
        delete[] m_data;
        m_data = new char[s.size()];
        m_capacity = int(s.size());
    }
    std::memcpy(m_data, s.data(), s.size());
    m_length = int(s.size());
    m_uri = uri;
    m_res = 200;
}

void ProtoPacket::unmarshal(const char* bytes, int count) {
    // The received bytes are kept whether or not they form a valid packet:
    // an invalid one still reaches its consumer (to be reported and
    // dropped) with these bytes as its data, never with what the buffer
    // held before.
    bool copied = count > 0 && bytes && count <= m_capacity;
    if (copied) std::memcpy(m_data, bytes, size_t(count));
    if (count < 4) {
        m_length = 0;
        m_valid = false;
        return;
    }
    m_length = int32_t(rd32(bytes));
    if (count < 8) {
        m_uri = 0;
        m_valid = false;
        return;
    }
    m_uri = rd32(bytes + 4);
    if (count < 10) {
        m_res = 0;
        m_valid = false;
        return;
    }
    m_res = int(uint16_t(uint8_t(bytes[8]) | uint8_t(bytes[9]) << 8));
    if (!(copied && count == m_length && uint32_t(count) <= kMaxPacketSize)) m_valid = false;
}

void ProtoPacket::reset() {
    if (m_data && m_length > 0) std::memset(m_data, 0, std::min(m_length, m_capacity));
    m_connId = -1;
    m_valid = true;
}

ProtoPacketPool::ProtoPacketPool(int count) {
    for (int i = 0; i < count; ++i) {
        ProtoPacket* p = new ProtoPacket(new char[kPreallocBytes](), kPreallocBytes);
        p->setMemType(MEM_POOL);
        m_free.push_back(p);
    }
}

ProtoPacketPool::~ProtoPacketPool() {
    AutoLock l(m_mutex);
    for (auto* p : m_free) delete p;
    for (auto* p : m_alone) delete p;
    m_free.clear();
    m_alone.clear();
}

ProtoPacket* ProtoPacketPool::newPacket(const char* bytes, uint64_t count, int connId) {
    if (count >= kMaxPacketSize) return nullptr;
    ProtoPacket* p = nullptr;
    m_mutex.lock();
    if (count <= uint64_t(kPreallocBytes) && !m_free.empty()) {
        p = m_free.front();
        m_free.pop_front();
        m_mutex.unlock();
        p->setMemType(MEM_POOL);
        p->setConnId(connId);
        p->setIsValid(true);
        p->unmarshal(bytes, int(count));
    } else {
        p = new ProtoPacket(new char[count ? count : 1], int(count));
        p->setMemType(MEM_ALONE);
        p->setConnId(connId);
        p->unmarshal(bytes, int(count));
        m_alone.insert(p);
        m_mutex.unlock();
    }
    if (p->getLength() != int(count)) {
        p->setDataLen(int(count));
        p->setIsValid(false);
        p->setRes(1);
    }
    return p;
}

ProtoPacket* ProtoPacketPool::newPacket(uint32_t uri, const Marshallable& msg) {
    std::string s = ProtoHelper::ProtoToString(uri, msg);
    m_mutex.lock();
    if (!m_free.empty() && s.size() <= size_t(kPreallocBytes)) {
        ProtoPacket* p = m_free.front();
        m_free.pop_front();
        m_mutex.unlock();
        p->setConnId(-1);
        p->setMemType(MEM_POOL);
        p->setIsValid(true);
        p->marshal(uri, msg);
        return p;
    }
    if (s.size() >= kMaxPacketSize) {
        m_mutex.unlock();
        return nullptr;
    }
    ProtoPacket* p = new ProtoPacket(new char[s.size()], int(s.size()));
    p->setMemType(MEM_ALONE);
    p->setConnId(-1);
    p->unmarshal(s.data(), int(s.size()));
    m_alone.insert(p);
    m_mutex.unlock();
    return p;
}

ProtoPacket* ProtoPacketPool::newPacket(uint32_t uri, const char* bytes, uint64_t count) {
    if (!bytes || count < kPacketHeaderSize || count >= kMaxPacketSize) return nullptr;
    std::string s(bytes, count);
    for (int i = 0; i < 4; ++i) s[i] = char(uint32_t(count) >> (8 * i));
    for (int i = 0; i < 4; ++i) s[4 + i] = char(uri >> (8 * i));
    s[8] = char(200);
    s[9] = 0;
    return newPacket(s.data(), count, -1);
}

ProtoPacket* ProtoPacketPool::newPacket(uint32_t uri, const char* body, uint64_t count, int connId) {
    if (!body || count >= kMaxPacketSize) return nullptr;
    std::string s(kPacketHeaderSize, '\0');
    uint32_t len = uint32_t(count + kPacketHeaderSize);
    for (int i = 0; i < 4; ++i) s[i] = char(len >> (8 * i));
    for (int i = 0; i < 4; ++i) s[4 + i] = char(uri >> (8 * i));
    s[8] = char(200);
    s.append(body, count);
    return newPacket(s.data(), s.size(), connId);
}

void ProtoPacketPool::freePacket(IProtoPacket* ip) {
    ProtoPacket* p = static_cast<ProtoPacket*>(ip);
    if (!p) return;
    if (p->getMemType() == MEM_ALONE) {
        {
            AutoLock l(m_mutex);
            m_alone.erase(p);
        }
        delete p;
        return;
    }
    p->reset();
    AutoLock l(m_mutex);
    m_free.push_back(p);
}

size_t ProtoPacketPool::freeCount() {
    AutoLock l(m_mutex);
    return m_free.size();
}
size_t ProtoPacketPool::handedOutCount() {
    AutoLock l(m_mutex);
    return m_alone.size();
}

}  // namespace BaseNetMod
