#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>

#include "media/transport/common/netmod/NetModTypes.h"
#include "media/transport/common/netmod/sockaddrv46.h"

// The socket module as the links layer sees it: connections by numeric id,
// packets from a pool, events through each connection's handler.
namespace mediaNetMod {

extern pthread_t s_hThread;
extern bool s_hasThread;

Packet* PacketAlloc(const void* bytes, size_t length);
void PacketRelease(Packet* packet);
int ConnCreate(ConnAttr* attr, bool printLog);
int ConnCreate(ConnAttr* attr, int fd, const sockaddrv46& peer, bool printLog);
int ConnConnect(int id, uint32_t ip, uint16_t port);
int ConnListen(int id, uint16_t port);
int ConnSetNodelay(int id, bool on);
void ConnSend(int id, Packet* packet);
int ConnClose(int id);

void* mediaNetLoop(void* arg);

}  // namespace mediaNetMod

int NetModStart();
int NetModStop();
