#pragma once
// Shared by the fuzz targets that run a sequence of steps against one live
// object: a reader of the steps' fields out of the input, and the check of
// the invariants each step must keep.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fuzzsteps {

// A broken invariant is a finding: libFuzzer keeps the input that broke it.
inline void check(bool ok) {
    if (!ok) std::abort();
}

// A fresh folder of this run for the files a target's objects write
// (stores, defaults, keys): in memory where the system has a tmpfs, as a
// write there that syncs itself to disk costs a few microseconds instead of
// the milliseconds a disk takes, which would otherwise be most of an
// input's time. It is removed when the run ends (after the objects made
// later, whose destructors may still write, are gone).
inline std::filesystem::path scratchFolder(const char* name) {
    std::error_code ec;
    const bool inMemory = std::filesystem::is_directory("/dev/shm", ec);
    std::string path = std::string(inMemory ? "/dev/shm/" : "/tmp/") + name + "-XXXXXX";
    if (::mkdtemp(path.data()) == nullptr) std::abort();
    static std::vector<std::filesystem::path> made;
    if (made.empty())
        std::atexit([] {
            std::error_code ignored;
            for (const auto& folder : made) std::filesystem::remove_all(folder, ignored);
        });
    made.emplace_back(path);
    return path;
}

// Reads the step fields, little-endian; past the end every field reads 0
// and every run is empty.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool empty() const { return m_pos >= m_size; }
    std::uint32_t u8() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    std::uint32_t u16() {
        const std::uint32_t low = u8();
        return low | u8() << 8;
    }
    std::uint32_t u32() {
        const std::uint32_t low = u16();
        return low | u16() << 16;
    }
    std::uint64_t u64() {
        const std::uint64_t low = u32();
        return low | std::uint64_t{u32()} << 32;
    }
    // A run of at most 255 bytes, its length first.
    std::string bytes() { return run(u8()); }
    // A run of at most 65535 bytes, its two-byte length first.
    std::string longBytes() { return run(u16()); }

private:
    std::string run(std::size_t length) {
        const std::size_t n = std::min(length, m_size - std::min(m_pos, m_size));
        std::string s(reinterpret_cast<const char*>(m_data + m_pos), n);
        m_pos += n;
        return s;
    }

    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

}  // namespace fuzzsteps
