#pragma once
// Packet objects handed to consumers, and the pool that makes them.
#include "signalling/netmod/Marshallable.h"
#include "signalling/netmod/MutexLock.h"

#include <cstdint>
#include <deque>
#include <set>

namespace BaseNetMod {

enum MemType { MEM_POOL = 0, MEM_ALONE = 1 };

class IProtoPacket {
public:
    virtual ~IProtoPacket() {}
    virtual int getConnId() const = 0;
    virtual uint32_t getUri() const = 0;
    virtual int getLength() const = 0;
    virtual int getRes() const = 0;
    virtual const char* getData() const = 0;
    virtual bool unpack(Marshallable& msg) const = 0;
    virtual IProtoPacket* clone() const = 0;
    virtual bool getIsValid() const = 0;
};

class ProtoPacket : public IProtoPacket {
public:
    ProtoPacket(char* data, int length);
    ProtoPacket(char* data, int length, uint32_t uri);
    ProtoPacket(char* data, int length, uint32_t uri, int connId);
    ProtoPacket(char* data, int length, uint32_t uri, int connId, int res);
    ~ProtoPacket() override;

    int getConnId() const override { return m_connId; }
    uint32_t getUri() const override { return m_uri; }
    int getLength() const override { return m_length; }
    int getRes() const override { return m_res; }
    const char* getData() const override { return m_data; }
    bool unpack(Marshallable& msg) const override;
    IProtoPacket* clone() const override;
    bool getIsValid() const override { return m_valid; }

    void setConnId(int id) { m_connId = id; }
    void setUri(uint32_t uri) { m_uri = uri; }
    void setRes(int res) { m_res = res; }
    void setDataLen(int len) { m_length = len; }
    void setIsValid(bool v) { m_valid = v; }
    void setMemType(MemType t) { m_memType = t; }
    MemType getMemType() const { return m_memType; }

    void marshal(uint32_t uri, const Marshallable& msg);
    void unmarshal(const char* bytes, int count);
    void reset();

private:
    int m_connId = -1;
    char* m_data = nullptr;
    int m_length = 0;
    int m_capacity = 0;
    uint32_t m_uri = 0;
    int m_res = kDefaultRes;
    MemType m_memType = MEM_ALONE;
    bool m_valid = true;
    static constexpr int kDefaultRes = 200;
};

class ProtoPacketPool {
public:
    static constexpr int kPreallocBytes = 512;
    ProtoPacketPool() : ProtoPacketPool(50) {}
    explicit ProtoPacketPool(int count);
    ~ProtoPacketPool();
    ProtoPacketPool(const ProtoPacketPool&) = delete;
    ProtoPacketPool& operator=(const ProtoPacketPool&) = delete;

    ProtoPacket* newPacket(const char* bytes, uint64_t count, int connId);
    ProtoPacket* newPacket(uint32_t uri, const Marshallable& msg);
    ProtoPacket* newPacket(uint32_t uri, const char* packetBytes, uint64_t count);
    ProtoPacket* newPacket(uint32_t uri, const char* body, uint64_t count, int connId);
    void freePacket(IProtoPacket* pkt);

    size_t freeCount();
    size_t handedOutCount();

private:
    MutexLock m_mutex;
    std::deque<ProtoPacket*> m_free;
    std::set<ProtoPacket*> m_alone;
};

}  // namespace BaseNetMod
