#pragma once
// Test helper: writes bits and exp-Golomb codes to craft headers.

#include <cstdint>
#include <vector>

class BitWriter {
public:
    void bits(std::uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) bit((value >> i) & 1);
    }
    void bit(std::uint32_t b) {
        cur_ = std::uint8_t((cur_ << 1) | (b & 1));
        if (++n_ == 8) flush();
    }
    void ue(std::uint32_t v) {
        const std::uint64_t x = std::uint64_t(v) + 1;
        int len = 0;
        while ((x >> len) > 1) ++len;
        bits(0, len);
        bits(std::uint32_t(x), len + 1);
    }
    // Stop bit and alignment.
    std::vector<std::uint8_t> finish() {
        bit(1);
        while (n_ != 0) bit(0);
        return out_;
    }

private:
    void flush() {
        out_.push_back(cur_);
        cur_ = 0;
        n_ = 0;
    }
    std::vector<std::uint8_t> out_;
    std::uint8_t cur_ = 0;
    int n_ = 0;
};
