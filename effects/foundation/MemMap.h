#pragma once
// A read-only mapping of a whole file.

#include <cstdint>
#include <string>

namespace SaffraFilter {

class MemMap {
public:
  explicit MemMap(const char* path);
  ~MemMap();
  MemMap(const MemMap&) = delete;
  MemMap& operator=(const MemMap&) = delete;
  // Mode 1 maps the file read-only from offset; 0 with the bytes and the
  // file length, -1 when the file cannot be opened or mapped.
  int map(uint32_t mode, uint32_t offset, void** bytes, uint32_t* length);

private:
  std::string path_;
  int fd_ = -1;
  void* addr_ = nullptr;
  size_t mappedLength_ = 0;
};

}  // namespace SaffraFilter
