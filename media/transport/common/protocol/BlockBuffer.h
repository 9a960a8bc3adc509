#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace mediaSox {

// Hands out whole blocks of BlockSize bytes from the C heap.
template <unsigned BlockSize>
struct default_block_allocator_malloc_free {
    static constexpr size_t mBlockSize = BlockSize;
    static char* ordered_malloc(size_t blocks) { return static_cast<char*>(std::malloc(blocks * BlockSize)); }
    static void ordered_free(char* p) { std::free(p); }
};

// One contiguous byte buffer that grows by exactly the blocks it needs, up to
// MaxBlocks blocks. A failed growth leaves the content untouched and reports
// false; the writer above records it in its error flag.
template <class Allocator, unsigned MaxBlocks>
class BlockBuffer {
public:
    static constexpr size_t kBlockSize = Allocator::mBlockSize;
    static constexpr size_t kMaxBlocks = MaxBlocks;

    // Process-wide statistics: blocks held by all buffers, and the peak.
    static inline std::atomic<size_t> s_current_total_blocks{0};
    static inline std::atomic<size_t> s_peak_total_blocks{0};

    BlockBuffer() = default;
    BlockBuffer(const BlockBuffer&) = delete;
    BlockBuffer& operator=(const BlockBuffer&) = delete;
    virtual ~BlockBuffer() { freeAll(); }

    char* data() { return m_data; }
    const char* data() const { return m_data; }
    size_t size() const { return m_size; }
    size_t blocks() const { return m_blocks; }
    size_t capacity() const { return m_blocks * kBlockSize; }
    size_t freeSpace() const { return capacity() - m_size; }
    bool empty() const { return m_size == 0; }

    // Makes room for `extra` more bytes; false when that would pass the
    // block limit or the allocation fails.
    bool reserveMore(size_t extra) {
        if (extra <= freeSpace()) return true;
        if (extra > kMaxBlocks * kBlockSize - m_size) return false;
        size_t need = (m_size + extra + kBlockSize - 1) / kBlockSize;
        if (need > kMaxBlocks) return false;
        char* p = Allocator::ordered_malloc(need);
        if (p == nullptr) return false;
        if (m_size != 0 && m_size <= need * kBlockSize) std::memcpy(p, m_data, m_size);
        if (m_data != nullptr) Allocator::ordered_free(m_data);
        size_t added = need - m_blocks;
        m_data = p;
        m_blocks = need;
        size_t now = s_current_total_blocks.fetch_add(added) + added;
        size_t peak = s_peak_total_blocks.load();
        while (now > peak && !s_peak_total_blocks.compare_exchange_weak(peak, now)) {}
        return true;
    }

    bool append(const void* bytes, size_t n) {
        if (!reserveMore(n)) return false;
        if (n != 0) std::memcpy(m_data + m_size, bytes, n);
        m_size += n;
        return true;
    }

    // n more bytes in use (n > 0), for the caller to write at the returned
    // place; nullptr, with nothing changed, when there is no room for them.
    char* extend(size_t n) {
        if (n == 0 || !reserveMore(n)) return nullptr;
        char* at = m_data + m_size;
        m_size += n;
        return at;
    }

    // Appends n zero bytes.
    bool appendZeros(size_t n) {
        if (!reserveMore(n)) return false;
        if (n != 0) std::memset(m_data + m_size, 0, n);
        m_size += n;
        return true;
    }

    // Shrinks the bytes in use; never grows.
    void truncate(size_t n) {
        if (n < m_size) m_size = n;
    }

    // Writes n bytes at an absolute position: in place when they fit inside
    // the data, else the data is cut at the position (or taken whole when the
    // position lies beyond it) and the bytes are appended.
    bool replace(size_t pos, const void* bytes, size_t n) {
        if (pos + n <= m_size) {
            std::memcpy(m_data + pos, bytes, n);
            return true;
        }
        if (pos < m_size) m_size = pos;
        return append(bytes, n);
    }

private:
    void freeAll() {
        if (m_data != nullptr) {
            Allocator::ordered_free(m_data);
            s_current_total_blocks.fetch_sub(m_blocks);
        }
        m_data = nullptr;
        m_size = 0;
        m_blocks = 0;
    }

    char* m_data = nullptr;
    size_t m_size = 0;
    size_t m_blocks = 0;
};

using Buffer = BlockBuffer<default_block_allocator_malloc_free<4096>, 65536>;

}  // namespace mediaSox
