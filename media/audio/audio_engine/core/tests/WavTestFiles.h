#pragma once
// Test support: 16-bit PCM WAV files with a 44-byte header.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace enginetest {

inline void writeWav(const std::filesystem::path& p, int rate, int channels, const std::vector<int16_t>& s) {
    std::string h(44, '\0');
    auto put = [&](size_t at, uint32_t v, int n) { std::memcpy(&h[at], &v, static_cast<size_t>(n)); };
    std::memcpy(&h[0], "RIFF", 4);
    put(4, static_cast<uint32_t>(36 + s.size() * 2), 4);
    std::memcpy(&h[8], "WAVEfmt ", 8);
    put(16, 16, 4);
    put(20, 1, 2);
    put(22, static_cast<uint32_t>(channels), 2);
    put(24, static_cast<uint32_t>(rate), 4);
    put(28, static_cast<uint32_t>(rate * channels * 2), 4);
    put(32, static_cast<uint32_t>(channels * 2), 2);
    put(34, 16, 2);
    std::memcpy(&h[36], "data", 4);
    put(40, static_cast<uint32_t>(s.size() * 2), 4);
    std::ofstream out(p, std::ios::binary);
    out.write(h.data(), 44);
    out.write(reinterpret_cast<const char*>(s.data()), static_cast<std::streamsize>(s.size() * 2));
}

}  // namespace enginetest
