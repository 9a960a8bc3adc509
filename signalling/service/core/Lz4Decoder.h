#pragma once
// Streaming decoder of the compressed downlink: every block continues one LZ4
// stream and decodes into a ring whose earlier blocks are the history.
#include <cstdint>

typedef union LZ4_streamDecode_u LZ4_streamDecode_t;

namespace lz4 {

class Lz4Decoder {
public:
    static constexpr int kBlockMax = 65536;
    static constexpr int kRingSize = 5 * kBlockMax;
    static constexpr int kWrapAfter = 262143;

    Lz4Decoder() = default;
    ~Lz4Decoder() { destroy(); }
    Lz4Decoder(const Lz4Decoder&) = delete;
    Lz4Decoder& operator=(const Lz4Decoder&) = delete;

    bool init();
    // Decoded length, or 0 / negative on failure (-1 when not ready).
    int decompress(char*& out, const char* in, int len);
    void destroy();
    bool ready() const { return m_ready; }
    int position() const { return m_pos; }

private:
    LZ4_streamDecode_t* m_stream = nullptr;
    char* m_ring = nullptr;
    int m_pos = 0;
    bool m_ready = false;
};

}  // namespace lz4

namespace Service {
// Owns one decoder and destroys it with itself.
struct Lz4CoderWrapper {
    lz4::Lz4Decoder decoder;
};
}  // namespace Service
