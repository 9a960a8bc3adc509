// The HTTP response parser of the transport's client: any byte stream, cut
// into pieces at positions the input chooses, must parse without crashing;
// the body handed over never exceeds what the head announced.
#include <cstddef>
#include <cstdint>
#include <string>

#include "media/transport/links/module/HttpLink.h"

namespace {
struct Parser : HttpClientSocket {
    void OnData(const char* d, uint32_t len) override {
        HttpClientSocket::OnData(d, len);
        bodyBytes += len;
    }
    bool OnDataComplete() override {
        ++completes;
        return true;
    }
    uint64_t bodyBytes = 0;
    int completes = 0;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    Parser p;
    p.setBodyUntilClose(data[0] & 1);
    // The first byte picks the piece length, so lines and chunks straddle pieces.
    size_t piece = 1 + data[1] % 64;
    const char* bytes = reinterpret_cast<const char*>(data + 2);
    size -= 2;
    for (size_t off = 0; off < size; off += piece) {
        size_t n = size - off < piece ? size - off : piece;
        p.onBinData(bytes + off, static_cast<uint32_t>(n));
    }
    if (p.contentLengthSeen() && p.GetPos() > p.GetContentLength()) __builtin_trap();
    return 0;
}
