#pragma once
// MD5 message digest (RFC 1321) as an incremental class.

#include <cstdint>

namespace SaffraFilter::encryption {

class MD5 {
public:
    MD5() { init(); }
    void init();
    void update(const unsigned char* input, uint32_t length);
    void finalize();
    // 16 bytes; zeros before finalize.
    void raw_digest(unsigned char out[16]) const;
    // 32 lower-case hex digits and a NUL; only the NUL before finalize.
    char* hex_digest(char out[33]) const;

private:
    void transform(const unsigned char block[64]);

    uint32_t state_[4];
    uint64_t count_;  // bytes processed
    unsigned char buffer_[64];
    unsigned char digest_[16];
    bool finalized_;
};

}  // namespace SaffraFilter::encryption
