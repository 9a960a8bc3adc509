#include "effects/foundation/BundleReader.h"

#include <cstring>

#include "effects/foundation/Log.h"

namespace SaffraFilter {

void BundleReader::init(char* bytes, uint64_t length) {
  bytes_ = bytes;
  length_ = bytes ? length : 0;
  position_ = 0;
}

uint64_t BundleReader::read(void* destination, uint64_t size, uint64_t count) {
  if (bytes_ == nullptr || position_ >= length_ || size == 0 || count == 0) return 0;
  const uint64_t left = length_ - position_;
  if (count <= left / size) {
    memcpy(destination, bytes_ + position_, size * count);
    position_ += size * count;
    return count;
  }
  _LogWarn("SaffraFilter", "warning: bundle reader out of range");
  const uint64_t whole = left / size;
  const uint64_t rest = left - whole * size;
  memcpy(destination, bytes_ + position_, left);
  position_ = length_;
  return whole + (rest > 0 ? 1 : 0);
}

bool BundleReader::seek(int64_t offset, int origin) {
  if (bytes_ == nullptr) return false;
  switch (origin) {
    case 0: position_ = static_cast<uint64_t>(offset); return true;
    case 1: position_ += static_cast<uint64_t>(offset); return true;
    case 2: position_ = length_ + static_cast<uint64_t>(offset); return true;
    default: return false;
  }
}

}  // namespace SaffraFilter
