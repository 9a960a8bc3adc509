#pragma once
// A read cursor over a caller-owned byte block that never reads past its
// end: a short read copies what is left and says so.

#include <cstdint>
#include <string>

namespace SaffraFilter {

class BundleReader {
public:
    void init(char* bytes, uint64_t length);
    // Copies size × count bytes; fewer when fewer remain (whole items, then the
    // rest of a partial item). Returns the number of items touched.
    uint64_t read(void* destination, uint64_t size, uint64_t count);
    // 0 from the start, 1 from the position, 2 from the end; the range is not
    // checked here, reads check it.
    bool seek(int64_t offset, int origin);
    bool rewind();
    // An unsigned 32-bit byte count, then the bytes; empty when the count is 0
    // or larger than what remains (the position then stays after the count).
    std::string readString();
    // 16 floats in storage order; true when all 16 were there.
    bool readMatrix(float* destination);
    // Up to `count` characters before the next newline (not consumed) into
    // `line`, which holds count + 1; null without a buffer.
    char* readLine(int count, char* line);
    const char* buffer() const { return bytes_; }
    // -1 for a reader that was never given a buffer.
    int64_t tell() const { return bytes_ ? int64_t(position_) : -1; }
    // The position as the bounds checks compare it with length().
    uint64_t position() const { return position_; }
    uint64_t length() const { return length_; }
    // At the end, or without a block to read.
    bool eof() const { return bytes_ == nullptr || position_ >= length_; }

private:
    char* bytes_ = nullptr;
    uint64_t length_ = 0;
    uint64_t position_ = 0;
};

}  // namespace SaffraFilter
