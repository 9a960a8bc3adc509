// Compressed messages: the input is a sequence of blocks that continue one
// stream through the channel's decoder, with its history, and through the
// handling of the decoded inner packets. Each block starts with a control
// byte and a length byte:
//   control bit 0 clear: the bytes are handed over as a compressed block as
//     they are;
//   control bit 0 set: the bytes are a plain inner packet body, compressed
//     here by an encoder kept in step with the decoder's ring (so that valid
//     blocks reach far past the decoder's first checks); bits 1-2 choose the
//     inner URI (a unicast, a broadcast, a compressed message or the bytes
//     as a whole packet); bit 3 sets the acknowledgement flag.
// The decoder and the encoder start afresh for every input, so a crash
// replays from its input alone.
#include "FuzzChannel.h"

#include "signalling/netmod/Marshallable.h"
#include "signalling/service/core/ServiceMessages.h"

#include <lz4.h>

#include <cstring>
#include <vector>

using namespace protocol::service;

namespace {

// The compressing side of the stream: the same ring layout as the decoder,
// so that the history the encoder refers to is where the decoder keeps it.
class Encoder {
public:
    Encoder() : ring_(lz4::Lz4Decoder::kRingSize) { LZ4_initStream(&stream_, sizeof stream_); }
    std::string compress(const std::string& plain) {
        if (plain.empty() || plain.size() > size_t(lz4::Lz4Decoder::kBlockMax)) return std::string();
        char* at = ring_.data() + pos_;
        std::memcpy(at, plain.data(), plain.size());
        std::string out(size_t(LZ4_compressBound(int(plain.size()))), '\0');
        int n = LZ4_compress_fast_continue(&stream_, at, out.data(), int(plain.size()), int(out.size()), 1);
        out.resize(n > 0 ? size_t(n) : 0);
        pos_ = pos_ + int(plain.size()) <= lz4::Lz4Decoder::kWrapAfter ? pos_ + int(plain.size()) : 0;
        return out;
    }

private:
    LZ4_stream_t stream_;
    std::vector<char> ring_;
    int pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const uint32_t uris[] = {URI_UNICAST, URI_BROADCAST, URI_COMPRESS_MSG, 0};
    Service::ServiceChannel* ch = fuzzsvc::channel();
    BaseNetMod::AutoLock l(fuzzsvc::moduleLock());
    if (!ch->decoder.decoder.init()) return 0;
    Encoder enc;
    size_t i = 0;
    while (i + 2 <= size) {
        uint8_t control = data[i];
        size_t n = std::min<size_t>(size_t(data[i + 1]) * 4, size - i - 2);
        std::string bytes(reinterpret_cast<const char*>(data + i + 2), n);
        i += 2 + n;
        PCS_CompressMsg m;
        m.needAck = (control & 8) != 0;
        uint32_t uri = uris[(control >> 1) & 3];
        m.innerUri = uri;
        if (control & 1) {
            std::string plain =
                uri ? fuzzsvc::packet(uri, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) : bytes;
            m.data = enc.compress(plain);
        } else {
            m.data = bytes;
        }
        ch->handleCompressMsg(m);
    }
    return 0;
}
