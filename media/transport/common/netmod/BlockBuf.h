#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace mediaNetMod {

template <unsigned BlockSize>
struct Allocator_malloc_free {
    static constexpr size_t kBlockSize = BlockSize;
    static char* alloc(size_t blocks) { return static_cast<char*>(std::malloc(blocks * BlockSize)); }
    static void free(char* p) { std::free(p); }
};

// A connection's receive buffer: one contiguous area grown by whole blocks
// up to MaxBlocks. Received bytes are appended at the end; consumed bytes
// are removed from the front.
template <class Allocator, unsigned MaxBlocks>
class BlockBuf {
public:
    static constexpr size_t kBlockSize = Allocator::kBlockSize;
    static constexpr size_t kMaxBlocks = MaxBlocks;
    static constexpr size_t kGrowWhenFreeAtMost = 65535;

    BlockBuf() = default;
    BlockBuf(const BlockBuf&) = delete;
    BlockBuf& operator=(const BlockBuf&) = delete;
    virtual ~BlockBuf() { freeMemory(); }

    char* data() { return m_data; }
    size_t size() const { return m_size; }
    size_t blocks() const { return m_blocks; }
    size_t capacity() const { return m_blocks * kBlockSize; }
    size_t freeSpace() const { return capacity() - m_size; }
    bool empty() const { return m_size == 0; }

    // Reads into the free space: kind 1 recv(), kind 2 recvfrom() (filling
    // the address), anything else makes no call and returns 0. -1 without a
    // call when no byte is free.
    ssize_t read(int fd, sockaddr* addr, socklen_t* addrLen, int kind) {
        if (m_blocks < kMaxBlocks && freeSpace() <= kGrowWhenFreeAtMost) grow();
        if (freeSpace() == 0) return -1;
        ssize_t n;
        if (kind == 1)
            n = ::recv(fd, m_data + m_size, freeSpace(), 0);
        else if (kind == 2)
            n = ::recvfrom(fd, m_data + m_size, freeSpace(), 0, addr, addrLen);
        else
            return 0;
        if (n > 0) m_size += static_cast<size_t>(n);
        return n;
    }

    // Removes n bytes from the front.
    void erase(size_t n) {
        if (n >= m_size) {
            m_size = 0;
            return;
        }
        std::memmove(m_data, m_data + n, m_size - n);
        m_size -= n;
    }

    void clear() { m_size = 0; }

    void freeMemory() {
        if (m_data != nullptr) Allocator::free(m_data);
        m_data = nullptr;
        m_size = 0;
        m_blocks = 0;
    }

private:
    void grow() {
        char* p = Allocator::alloc(m_blocks + 1);
        if (p == nullptr) return;  // read into the old area
        if (m_size != 0) std::memcpy(p, m_data, m_size);
        if (m_data != nullptr) Allocator::free(m_data);
        m_data = p;
        ++m_blocks;
    }

    char* m_data = nullptr;
    size_t m_size = 0;
    size_t m_blocks = 0;
};

}  // namespace mediaNetMod
