#pragma once
// The module manager as the rest of the network layer sees it.
#include "signalling/netmod/CNetEvent.h"

#include <cstdint>
#include <string>

namespace BaseNetMod {

class MutexLock;
class IChannel;
class IProtoPacket;
class ITaskThread;
class IBaseProvider;
class Log;

using NetworkType = int;

class IBaseMod {
public:
    virtual void stopInstance() = 0;
    virtual ITaskThread* getTaskThread() = 0;
    virtual void setUid(uint64_t uid) = 0;
    virtual IChannel* createChannel(uint32_t appId, const std::string& region) = 0;
    virtual IChannel* createLocalChannel() = 0;
    virtual void deleteChannel(IChannel* ch) = 0;
    virtual MutexLock* getLock() = 0;
    virtual void onSystemNetworkChanged(NetworkType type) = 0;
    virtual ~IBaseMod() {}

    static IBaseMod* createInstance(Log* log, int networkType, IBaseProvider* provider);
    static void releaseInstance(IBaseMod* mod);
};

// What the network module hands upwards: events and packets on the task
// thread, and the release call of the I/O thread when it ends.
class INetModOwner {
public:
    virtual ~INetModOwner() {}
    virtual void onNetEvent(int connId, CNetEvent& evt) = 0;
    virtual void onNetData(int connId, IProtoPacket* pkt) = 0;
    virtual void jniRelease() {}
};

}  // namespace BaseNetMod
