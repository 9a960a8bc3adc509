#include "effects/foundation/BundleReader.h"

#include <cstring>

#include "effects/foundation/Log.h"

namespace SaffraFilter {

void BundleReader::init(char* bytes, uint64_t length) {
    bytes_ = bytes;
    length_ = length;
    position_ = 0;
}

uint64_t BundleReader::read(void* destination, uint64_t size, uint64_t count) {
    if (bytes_ == nullptr || position_ >= length_) {
        _LogError("SaffraFilter", "warning: bundle reader out of range");
        return 0;
    }
    if (count == 0) return 0;
    if (size == 0) return count;  // empty items always fit
    const uint64_t left = length_ - position_;
    if (count <= left / size) {
        memcpy(destination, bytes_ + position_, size * count);
        position_ += size * count;
        return count;
    }
    _LogError("SaffraFilter", "warning: bundle reader out of range");
    const uint64_t whole = left / size;
    const uint64_t rest = left - whole * size;
    memcpy(destination, bytes_ + position_, left);
    position_ = length_;
    return whole + (rest > 0 ? 1 : 0);
}

bool BundleReader::seek(int64_t offset, int origin) {
    if (bytes_ == nullptr) return false;
    switch (origin) {
        case 0:
            position_ = static_cast<uint64_t>(offset);
            return true;
        case 1:
            position_ += static_cast<uint64_t>(offset);
            return true;
        case 2:
            position_ = length_ + static_cast<uint64_t>(offset);
            return true;
        default:
            return false;
    }
}

bool BundleReader::rewind() {
    if (bytes_ == nullptr) return false;
    position_ = 0;
    return true;
}

std::string BundleReader::readString() {
    if (bytes_ == nullptr || position_ >= length_) {
        _LogError("SaffraFilter", "warning: bundle reader out of range");
        return {};
    }
    if (length_ - position_ < 4) {
        position_ = length_;
        _LogError("SaffraFilter", "warning: bundle reader out of range");
        return {};
    }
    uint32_t n = 0;
    memcpy(&n, bytes_ + position_, 4);
    position_ += 4;
    if (n == 0 || n > length_ - position_) return {};
    std::string s(bytes_ + position_, n);
    position_ += n;
    return s;
}

bool BundleReader::readMatrix(float* destination) { return read(destination, 4, 16) == 16; }

char* BundleReader::readLine(int count, char* line) {
    if (bytes_ == nullptr || line == nullptr) return nullptr;
    int n = 0;
    while (n < count && position_ < length_ && bytes_[position_] != '\n') line[n++] = bytes_[position_++];
    line[n] = 0;
    return line;
}

}  // namespace SaffraFilter
