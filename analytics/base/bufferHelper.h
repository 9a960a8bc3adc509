#pragma once
// A zero-filled byte buffer of fixed size whose writes never go past its end:
// out-of-range writes and oversized copies are ignored, never done in part.

#include <cstdint>
#include <vector>

namespace statvo {

class bufferHelper {
public:
    explicit bufferHelper(std::int64_t size) : bytes_(size > 0 ? static_cast<std::size_t>(size) : 0, 0) {}

    void setValue(std::uint8_t value, std::int64_t index) {
        if (index >= 0 && static_cast<std::uint64_t>(index) < bytes_.size())
            bytes_[static_cast<std::size_t>(index)] = value;
    }
    void copy(const std::vector<std::uint8_t>& data) {
        if (data.size() <= bytes_.size()) std::copy(data.begin(), data.end(), bytes_.begin());
    }
    std::uint8_t* buffer() { return bytes_.data(); }
    const std::uint8_t* buffer() const { return bytes_.data(); }
    std::uint64_t size() const { return bytes_.size(); }

private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace statvo
