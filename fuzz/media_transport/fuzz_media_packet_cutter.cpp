// Feeds arbitrary bytes, in arbitrary read sizes, to the TCP stream framer
// of a socket connection and checks that every delivered packet is exactly
// as long as its framing length and that packets come out in stream order.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/netmod/CConn.h"
#include "media/transport/common/netmod/IoEngine.h"
#include "media/transport/common/netmod/MemPool.h"
#include "media/transport/common/netmod/NetMod.h"
#include "media/transport/common/protocol/Request.h"

using namespace mediaNetMod;

namespace {

class Collect : public IEventHandler {
public:
    void OnEvent(CNetEvent* e, Packet* p) override {
        if (e->m_eventType == kEventPacket && p != nullptr) {
            if (p->m_length < 4 || mediaCore::peekFramingLength(p->m_data) != p->m_length) __builtin_trap();
            stream.append(p->m_data, p->m_length);
        }
        if (e->m_eventType == kEventError) failed = true;
        PacketRelease(p);
    }
    std::string stream;
    bool failed = false;
};

struct Quiet : public ILoggerCallback {
    void mediaLog(unsigned int, const char*) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Quiet quiet;
    Logger::m_instance.setLoggerCallback(&quiet);
    if (size < 1) return 0;
    const size_t step = static_cast<size_t>(data[0] % 64) + 1;  // read size
    ++data;
    --size;

    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return 0;
    Collect sink;
    ConnAttr attr;
    attr.m_sockType = kSockTcp;
    attr.m_handler = &sink;
    sockaddrv46 peer;
    CConn* conn = new CConn(false);
    conn->init(&attr, pair[0], peer);
    for (size_t off = 0; off < size && !sink.failed; off += step) {
        size_t n = size - off < step ? size - off : step;
        if (::write(pair[1], data + off, n) != static_cast<ssize_t>(n)) break;
        conn->onRecv();
    }
    // Whatever was delivered is a prefix of the input stream.
    if (sink.stream.size() > size || std::memcmp(sink.stream.data(), data, sink.stream.size()) != 0) __builtin_trap();
    delete conn;
    ::close(pair[1]);
    return 0;
}
