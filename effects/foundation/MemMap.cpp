#include "effects/foundation/MemMap.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SaffraFilter {

MemMap::MemMap(const char* path) : path_(path ? path : "") {}

MemMap::~MemMap() {
  if (addr_ != nullptr) munmap(addr_, mappedLength_);
  if (fd_ >= 0) close(fd_);
}

int MemMap::map(uint32_t mode, uint32_t offset, void** bytes, uint32_t* length) {
  if (mode != 1 || bytes == nullptr || length == nullptr || addr_ != nullptr) return -1;
  fd_ = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return -1;
  struct stat st;
  if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 0xFFFFFFFFll) return -1;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  *length = static_cast<uint32_t>(size);
  if (size == 0 || offset >= size) {
    *bytes = nullptr;
    return 0;
  }
  mappedLength_ = static_cast<size_t>(size - offset);
  addr_ = mmap(nullptr, mappedLength_, PROT_READ, MAP_SHARED, fd_, offset);
  if (addr_ == MAP_FAILED) {
    addr_ = nullptr;
    return -1;
  }
  *bytes = addr_;
  return 0;
}

}  // namespace SaffraFilter
