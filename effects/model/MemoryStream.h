#pragma once
// A read cursor over bytes held elsewhere: typed little-endian reads that
// advance the position and never go past the end (a short read reads
// nothing and moves to the end).

#include <cstdint>
#include <cstring>
#include <string>

namespace SaffraFilter {

class MemoryStream {
public:
    MemoryStream(const uint8_t* bytes, int32_t size) : bytes_(bytes), size_(bytes && size > 0 ? size : 0) {}

    template <typename T>
    bool read(T& out) {
        if (position_ < 0 || size_ - position_ < int32_t(sizeof(T))) {
            position_ = size_;
            failed_ = true;
            return false;
        }
        std::memcpy(&out, bytes_ + position_, sizeof(T));
        position_ += int32_t(sizeof(T));
        return true;
    }
    // `length` bytes as a string; false (and the end) when fewer remain or
    // the length is negative.
    bool readString(int32_t length, std::string& out) {
        if (length < 0 || position_ < 0 || size_ - position_ < length) {
            position_ = size_;
            failed_ = true;
            return false;
        }
        out.assign(reinterpret_cast<const char*>(bytes_) + position_, size_t(length));
        position_ += length;
        return true;
    }
    // The same as a value: empty when the bytes are not there.
    std::string ReadString(int32_t length) {
        std::string out;
        readString(length, out);
        return out;
    }
    bool skip(int32_t count) {
        if (count < 0 || position_ < 0 || size_ - position_ < count) {
            position_ = size_;
            failed_ = true;
            return false;
        }
        position_ += count;
        return true;
    }
    int32_t position() const { return position_; }
    // False once any read asked for more than there was.
    bool ok() const { return !failed_; }
    int32_t size() const { return size_; }

private:
    const uint8_t* bytes_;
    int32_t size_;
    int32_t position_ = 0;
    bool failed_ = false;
};

}  // namespace SaffraFilter
