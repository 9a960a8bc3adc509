#pragma once
// A memory-mapped file: mode bit 0 reads, bit 1 writes. The path is copied.
// A second map in the same mode returns the mapping already made; another
// mode closes and reopens the file.

#include <cstddef>
#include <cstdint>
#include <string>

namespace SaffraFilter {

class MemMap {
public:
    explicit MemMap(const char* path);
    ~MemMap();
    MemMap(const MemMap&) = delete;
    MemMap& operator=(const MemMap&) = delete;
    // 0 with the bytes and the mapped length (file length − offset; the offset
    // must be page aligned); −1 when the file cannot be opened, is not longer
    // than the offset or cannot be mapped (outputs untouched).
    int map(uint32_t mode, uint32_t offset, void** bytes, uint32_t* length);
    void unmap();

private:
    void close();

    std::string path_;
    int fd_ = -1;
    void* addr_ = nullptr;
    size_t mappedLength_ = 0;
    uint32_t mode_ = 1;
};

}  // namespace SaffraFilter
