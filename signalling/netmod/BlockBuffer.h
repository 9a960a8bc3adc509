#pragma once
// Growable byte buffer made of whole blocks, used behind every Pack and as the
// receive buffer of a connection.
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace BaseNetMod {

struct default_block_allocator_malloc_free {
    static char* ordered_malloc(size_t n) { return static_cast<char*>(std::malloc(n)); }
    static void ordered_free(char* p) { std::free(p); }
};

template <class Alloc, uint64_t B, uint64_t M>
class BlockBuffer {
public:
    static constexpr uint64_t kBlockSize = B;
    static constexpr uint64_t kMaxBlocks = M;

    BlockBuffer() = default;
    BlockBuffer(const BlockBuffer&) = delete;
    BlockBuffer& operator=(const BlockBuffer&) = delete;
    virtual ~BlockBuffer() { freeStorage(); }

    char* data() { return m_data; }
    const char* data() const { return m_data; }
    uint64_t size() const { return m_size; }
    uint64_t blocks() const { return m_blocks; }
    uint64_t capacity() const { return m_blocks * B; }
    uint64_t freeSpace() const { return capacity() - m_size; }
    char* tail() { return m_data + m_size; }
    bool empty() const { return m_size == 0; }

    // Grows to exactly the blocks needed for n more bytes; no doubling.
    bool increase_capacity(uint64_t n) {
        if (n == 0) return true;
        if (capacity() - m_size >= n) return true;
        uint64_t need = m_size + n;
        uint64_t count = (need + B - 1) / B;
        if (count > M) return false;
        char* p = Alloc::ordered_malloc(count * B);
        if (!p) return false;
        if (m_data) {
            if (m_size) std::memcpy(p, m_data, m_size);
            Alloc::ordered_free(m_data);
        }
        m_data = p;
        m_blocks = count;
        return true;
    }

    bool append(const char* src, uint64_t n) {
        if (n == 0) return true;
        if (!increase_capacity(n)) return false;
        std::memcpy(m_data + m_size, src, n);
        m_size += n;
        return true;
    }

    // Marks n bytes written directly into tail() as used.
    void increase_size(uint64_t n) { m_size += n; }

    bool replace(uint64_t pos, const char* src, uint64_t n) {
        if (pos < m_size && pos + n < m_size) {
            if (n) std::memcpy(m_data + pos, src, n);
            return true;
        }
        if (pos < m_size) m_size = pos;
        if (n == 0) return true;
        return append(src, n);
    }

    void erase(uint64_t pos, uint64_t n, bool keep) {
        if (pos > m_size) pos = m_size;
        uint64_t after = m_size - pos;
        if (n < after) {
            std::memmove(m_data + pos, m_data + pos + n, after - n);
            m_size -= n;
        } else {
            m_size = pos;
        }
        if (m_size == 0 && !keep && m_data) freeStorage();
    }

private:
    void freeStorage() {
        if (m_data) Alloc::ordered_free(m_data);
        m_data = nullptr;
        m_size = 0;
        m_blocks = 0;
    }

    char* m_data = nullptr;
    uint64_t m_size = 0;
    uint64_t m_blocks = 0;
};

using MarshalBuffer = BlockBuffer<default_block_allocator_malloc_free, 4096, 65536>;
using RecvBuffer = BlockBuffer<default_block_allocator_malloc_free, 65536, 64>;

}  // namespace BaseNetMod
