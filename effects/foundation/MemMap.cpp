#include "effects/foundation/MemMap.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SaffraFilter {

MemMap::MemMap(const char* path) : path_(path ? path : "") {}

MemMap::~MemMap() { close(); }

void MemMap::unmap() {
    if (addr_ != nullptr) munmap(addr_, mappedLength_);
    addr_ = nullptr;
    mappedLength_ = 0;
}

void MemMap::close() {
    unmap();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

int MemMap::map(uint32_t mode, uint32_t offset, void** bytes, uint32_t* length) {
    const uint32_t m = mode & 3;
    if (bytes == nullptr || length == nullptr) return -1;
    if (m != mode_) {
        close();
        mode_ = m;
    }
    if (fd_ < 0) {
        fd_ = open(path_.c_str(), ((m & 2) ? O_RDWR : O_RDONLY) | O_CLOEXEC);
        if (fd_ < 0) return -1;
    }
    if (addr_ != nullptr) {
        *bytes = addr_;
        *length = static_cast<uint32_t>(mappedLength_);
        return 0;
    }
    struct stat st;
    // Only regular files up to 4 GiB: lengths are 32-bit.
    if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 0xFFFFFFFFll ||
        static_cast<uint64_t>(st.st_size) <= offset) {
        close();
        return -1;
    }
    const size_t size = static_cast<size_t>(st.st_size) - offset;
    // The mode is the protection; with neither bit the mapping has no access.
    const int prot = ((m & 1) ? PROT_READ : 0) | ((m & 2) ? PROT_WRITE : 0);
    void* addr = mmap(nullptr, size, prot, MAP_SHARED, fd_, offset);
    if (addr == MAP_FAILED) {
        close();
        return -1;
    }
    addr_ = addr;
    mappedLength_ = size;
    *bytes = addr_;
    *length = static_cast<uint32_t>(size);
    return 0;
}

}  // namespace SaffraFilter
