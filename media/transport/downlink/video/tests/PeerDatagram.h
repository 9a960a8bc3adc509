#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "media/transport/common/protocol/AvpControlMsgs.h"
#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/common/protocol/Pack.h"
#include "media/transport/common/protocol/VideoStreamMsgs.h"

// What the media peer sends the client, read as the proxy protocol handler
// would: a stream-data message becomes a received packet record (handed
// over, the payload moved), a bandwidth-notice answer is handed on.
namespace vdltest {

// A UDP socket bound to an ephemeral loopback port (written to port). Its
// receive buffer is the link's UDP connection's (2 MB; forced where the
// system cap is lower and the process may), so a fast-access burst pushed
// all at once is not cut off by the kernel while the test loop is busy.
inline int bindLoopbackUdp(uint16_t& port) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int size = 2 * 1024 * 1024;
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

// A TCP connection to the peer's listener on loopback; -1 when refused.
inline int connectLoopbackTcp(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whole messages out of a TCP byte stream (each starts with its u32 length,
// little-endian), handed to onMessage; a partial tail stays in pending.
template <class OnMessage>
void splitStream(std::string& pending, const char* data, size_t size, OnMessage&& onMessage) {
    pending.append(data, size);
    size_t off = 0;
    while (pending.size() - off >= 10) {
        uint32_t len = 0;
        std::memcpy(&len, pending.data() + off, 4);
        if (len < 10) {  // lost the message boundary
            pending.clear();
            return;
        }
        if (pending.size() - off < len) break;
        onMessage(pending.data() + off, static_cast<size_t>(len));
        off += len;
    }
    pending.erase(0, off);
}

// The peer's address on loopback.
inline sockaddr_in loopbackPeer(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

inline uint32_t realNowMs() {
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// With onFastAccess, a fast-access burst message is handed on as read.
template <class OnRecord, class OnBweRes, class OnFastAccess>
void readPeerDatagram(const char* data, size_t size, uint32_t now, OnRecord&& onRecord, OnBweRes&& onBweRes,
                      OnFastAccess&& onFastAccess);

template <class OnRecord, class OnBweRes>
void readPeerDatagram(const char* data, size_t size, uint32_t now, OnRecord&& onRecord, OnBweRes&& onBweRes) {
    readPeerDatagram(data, size, now, onRecord, onBweRes, [](protocol::media::PLiveVideoFastAccess&) {});
}

template <class OnRecord, class OnBweRes, class OnFastAccess>
void readPeerDatagram(const char* data, size_t size, uint32_t now, OnRecord&& onRecord, OnBweRes&& onBweRes,
                      OnFastAccess&& onFastAccess) {
    using namespace protocol::media;
    if (size < 10) return;
    mediaSox::Unpack head(data, size);
    uint32_t len = 0, uri = 0;
    uint16_t res = 0;
    head >> len >> uri >> res;
    mediaSox::Unpack up(data + 10, size - 10);
    if (uri == mediaUri::PLiveVideoStreamDataDown) {
        PLiveVideoStreamDataDown m;
        m.unmarshal(up);
        if (up.hasError()) return;
        auto* rec = new PStreamData3();
        rec->uid = m.uid;
        rec->streamId = m.streamId;
        rec->seqNum = m.seqNum;
        rec->frameType = m.frameType;
        rec->frameId = m.frameId;
        rec->flags = m.flags;
        rec->frameNum = m.frameNum;
        rec->stampc = m.stampc;
        rec->data.swap(m.data);
        rec->extByte = m.extByte;
        rec->extWord = m.extWord;
        rec->svcInfo = m.svcInfo;
        rec->sendTimestamp = m.sendTimestamp;
        rec->recv.localRecvTick = now;
        onRecord(rec);
    } else if (uri == mediaUri::PLiveVideoFastAccess) {
        PLiveVideoFastAccess m;
        m.unmarshal(up);
        if (up.hasError()) return;
        m.recv.localRecvTick = now;
        onFastAccess(m);
    } else if (uri == mediaUri::PLiveNotifyAVPDlBweStatusRes) {
        PLiveNotifyAVPDlBweStatusRes r;
        r.unmarshal(up);
        onBweRes(r);
    }
}

}  // namespace vdltest
