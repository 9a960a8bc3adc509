#include "framework/device_identity/SECAes256.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

const unsigned char sbox[256] = {
    0x63, 0x7c, 0x77, 0x7b, 0xf2, 0x6b, 0x6f, 0xc5, 0x30, 0x01, 0x67, 0x2b, 0xfe, 0xd7, 0xab, 0x76, 0xca, 0x82, 0xc9,
    0x7d, 0xfa, 0x59, 0x47, 0xf0, 0xad, 0xd4, 0xa2, 0xaf, 0x9c, 0xa4, 0x72, 0xc0, 0xb7, 0xfd, 0x93, 0x26, 0x36, 0x3f,
    0xf7, 0xcc, 0x34, 0xa5, 0xe5, 0xf1, 0x71, 0xd8, 0x31, 0x15, 0x04, 0xc7, 0x23, 0xc3, 0x18, 0x96, 0x05, 0x9a, 0x07,
    0x12, 0x80, 0xe2, 0xeb, 0x27, 0xb2, 0x75, 0x09, 0x83, 0x2c, 0x1a, 0x1b, 0x6e, 0x5a, 0xa0, 0x52, 0x3b, 0xd6, 0xb3,
    0x29, 0xe3, 0x2f, 0x84, 0x53, 0xd1, 0x00, 0xed, 0x20, 0xfc, 0xb1, 0x5b, 0x6a, 0xcb, 0xbe, 0x39, 0x4a, 0x4c, 0x58,
    0xcf, 0xd0, 0xef, 0xaa, 0xfb, 0x43, 0x4d, 0x33, 0x85, 0x45, 0xf9, 0x02, 0x7f, 0x50, 0x3c, 0x9f, 0xa8, 0x51, 0xa3,
    0x40, 0x8f, 0x92, 0x9d, 0x38, 0xf5, 0xbc, 0xb6, 0xda, 0x21, 0x10, 0xff, 0xf3, 0xd2, 0xcd, 0x0c, 0x13, 0xec, 0x5f,
    0x97, 0x44, 0x17, 0xc4, 0xa7, 0x7e, 0x3d, 0x64, 0x5d, 0x19, 0x73, 0x60, 0x81, 0x4f, 0xdc, 0x22, 0x2a, 0x90, 0x88,
    0x46, 0xee, 0xb8, 0x14, 0xde, 0x5e, 0x0b, 0xdb, 0xe0, 0x32, 0x3a, 0x0a, 0x49, 0x06, 0x24, 0x5c, 0xc2, 0xd3, 0xac,
    0x62, 0x91, 0x95, 0xe4, 0x79, 0xe7, 0xc8, 0x37, 0x6d, 0x8d, 0xd5, 0x4e, 0xa9, 0x6c, 0x56, 0xf4, 0xea, 0x65, 0x7a,
    0xae, 0x08, 0xba, 0x78, 0x25, 0x2e, 0x1c, 0xa6, 0xb4, 0xc6, 0xe8, 0xdd, 0x74, 0x1f, 0x4b, 0xbd, 0x8b, 0x8a, 0x70,
    0x3e, 0xb5, 0x66, 0x48, 0x03, 0xf6, 0x0e, 0x61, 0x35, 0x57, 0xb9, 0x86, 0xc1, 0x1d, 0x9e, 0xe1, 0xf8, 0x98, 0x11,
    0x69, 0xd9, 0x8e, 0x94, 0x9b, 0x1e, 0x87, 0xe9, 0xce, 0x55, 0x28, 0xdf, 0x8c, 0xa1, 0x89, 0x0d, 0xbf, 0xe6, 0x42,
    0x68, 0x41, 0x99, 0x2d, 0x0f, 0xb0, 0x54, 0xbb, 0x16};

const unsigned char sboxinv[256] = {
    0x52, 0x09, 0x6a, 0xd5, 0x30, 0x36, 0xa5, 0x38, 0xbf, 0x40, 0xa3, 0x9e, 0x81, 0xf3, 0xd7, 0xfb, 0x7c, 0xe3, 0x39,
    0x82, 0x9b, 0x2f, 0xff, 0x87, 0x34, 0x8e, 0x43, 0x44, 0xc4, 0xde, 0xe9, 0xcb, 0x54, 0x7b, 0x94, 0x32, 0xa6, 0xc2,
    0x23, 0x3d, 0xee, 0x4c, 0x95, 0x0b, 0x42, 0xfa, 0xc3, 0x4e, 0x08, 0x2e, 0xa1, 0x66, 0x28, 0xd9, 0x24, 0xb2, 0x76,
    0x5b, 0xa2, 0x49, 0x6d, 0x8b, 0xd1, 0x25, 0x72, 0xf8, 0xf6, 0x64, 0x86, 0x68, 0x98, 0x16, 0xd4, 0xa4, 0x5c, 0xcc,
    0x5d, 0x65, 0xb6, 0x92, 0x6c, 0x70, 0x48, 0x50, 0xfd, 0xed, 0xb9, 0xda, 0x5e, 0x15, 0x46, 0x57, 0xa7, 0x8d, 0x9d,
    0x84, 0x90, 0xd8, 0xab, 0x00, 0x8c, 0xbc, 0xd3, 0x0a, 0xf7, 0xe4, 0x58, 0x05, 0xb8, 0xb3, 0x45, 0x06, 0xd0, 0x2c,
    0x1e, 0x8f, 0xca, 0x3f, 0x0f, 0x02, 0xc1, 0xaf, 0xbd, 0x03, 0x01, 0x13, 0x8a, 0x6b, 0x3a, 0x91, 0x11, 0x41, 0x4f,
    0x67, 0xdc, 0xea, 0x97, 0xf2, 0xcf, 0xce, 0xf0, 0xb4, 0xe6, 0x73, 0x96, 0xac, 0x74, 0x22, 0xe7, 0xad, 0x35, 0x85,
    0xe2, 0xf9, 0x37, 0xe8, 0x1c, 0x75, 0xdf, 0x6e, 0x47, 0xf1, 0x1a, 0x71, 0x1d, 0x29, 0xc5, 0x89, 0x6f, 0xb7, 0x62,
    0x0e, 0xaa, 0x18, 0xbe, 0x1b, 0xfc, 0x56, 0x3e, 0x4b, 0xc6, 0xd2, 0x79, 0x20, 0x9a, 0xdb, 0xc0, 0xfe, 0x78, 0xcd,
    0x5a, 0xf4, 0x1f, 0xdd, 0xa8, 0x33, 0x88, 0x07, 0xc7, 0x31, 0xb1, 0x12, 0x10, 0x59, 0x27, 0x80, 0xec, 0x5f, 0x60,
    0x51, 0x7f, 0xa9, 0x19, 0xb5, 0x4a, 0x0d, 0x2d, 0xe5, 0x7a, 0x9f, 0x93, 0xc9, 0x9c, 0xef, 0xa0, 0xe0, 0x3b, 0x4d,
    0xae, 0x2a, 0xf5, 0xb0, 0xc8, 0xeb, 0xbb, 0x3c, 0x83, 0x53, 0x99, 0x61, 0x17, 0x2b, 0x04, 0x7e, 0xba, 0x77, 0xd6,
    0x26, 0xe1, 0x69, 0x14, 0x63, 0x55, 0x21, 0x0c, 0x7d};

inline unsigned char xtime(unsigned char x) { return static_cast<unsigned char>((x << 1) ^ ((x & 0x80) ? 0x1b : 0)); }

// Inverse of xtime over the round constants: rc / 2 in GF(2^8).
inline unsigned char rcon_back(unsigned char x) { return static_cast<unsigned char>((x >> 1) ^ ((x & 1) ? 0x8d : 0)); }

}  // namespace

SECAes256::SECAes256(const ByteArray& key) {
    const size_t k = std::min(key.size(), KEY_SIZE);
    key_.assign(key.begin(), key.begin() + static_cast<std::ptrdiff_t>(k));
    salt_.assign(KEY_SIZE - k, 0);
}

size_t SECAes256::encrypt(const ByteArray& key, const ByteArray& plain, ByteArray& output) {
    return encrypt(key, plain.data(), plain.size(), output);
}

size_t SECAes256::encrypt(const ByteArray& key, const unsigned char* plain, size_t plainLength, ByteArray& output) {
    SECAes256 aes(key);
    aes.encrypt_start(plainLength, output);
    aes.encrypt_continue(plain, plainLength, output);
    return aes.encrypt_end(output);
}

size_t SECAes256::decrypt(const ByteArray& key, const ByteArray& encrypted, ByteArray& output) {
    return decrypt(key, encrypted.data(), encrypted.size(), output);
}

size_t SECAes256::decrypt(const ByteArray& key, const unsigned char* encrypted, size_t encryptedLength,
                          ByteArray& output) {
    SECAes256 aes(key);
    aes.decrypt_start(encryptedLength);
    aes.decrypt_continue(encrypted, encryptedLength, output);
    return aes.decrypt_end(output);
}

size_t SECAes256::encrypt_start(size_t plainLength, ByteArray& output) {
    for (auto& b : salt_) b = static_cast<uint8_t>(std::rand() & 0xff);
    const auto padding = static_cast<uint8_t>((BLOCK_SIZE - plainLength % BLOCK_SIZE) % BLOCK_SIZE);
    output.insert(output.end(), salt_.begin(), salt_.end());
    output.push_back(padding);
    bufferPos_ = 0;
    return output.size();
}

size_t SECAes256::encrypt_continue(const ByteArray& plain, ByteArray& output) {
    return encrypt_continue(plain.data(), plain.size(), output);
}

size_t SECAes256::encrypt_continue(const unsigned char* plain, size_t plainLength, ByteArray& output) {
    for (size_t i = 0; i < plainLength; ++i) {
        buffer_[bufferPos_++] = plain[i];
        check_and_encrypt_buffer(output);
    }
    return output.size();
}

size_t SECAes256::encrypt_end(ByteArray& output) {
    if (bufferPos_ > 0) {
        std::memset(buffer_ + bufferPos_, 0, BLOCK_SIZE - bufferPos_);
        encrypt(buffer_);
        output.insert(output.end(), buffer_, buffer_ + BLOCK_SIZE);
        bufferPos_ = 0;
    }
    return output.size();
}

void SECAes256::check_and_encrypt_buffer(ByteArray& output) {
    if (bufferPos_ == BLOCK_SIZE) {
        encrypt(buffer_);
        output.insert(output.end(), buffer_, buffer_ + BLOCK_SIZE);
        bufferPos_ = 0;
    }
}

size_t SECAes256::decrypt_start(size_t encryptedLength) {
    // Unsigned arithmetic on purpose: a short input wraps around and the
    // salt check below then never completes, yielding no plaintext.
    remainingLength_ = encryptedLength - salt_.size();
    std::fill(salt_.begin(), salt_.end(), 0);
    bufferPos_ = 0;
    saltRead_ = false;
    return remainingLength_;
}

size_t SECAes256::decrypt_continue(const ByteArray& encrypted, ByteArray& output) {
    return decrypt_continue(encrypted.data(), encrypted.size(), output);
}

size_t SECAes256::decrypt_continue(const unsigned char* encrypted, size_t encryptedLength, ByteArray& output) {
    for (size_t i = 0; i < encryptedLength; ++i) {
        buffer_[bufferPos_++] = encrypted[i];
        check_and_decrypt_buffer(output);
    }
    return output.size();
}

size_t SECAes256::decrypt_end(ByteArray& output) { return output.size(); }

void SECAes256::check_and_decrypt_buffer(ByteArray& output) {
    if (!saltRead_) {
        if (bufferPos_ == salt_.size() + 1) {
            std::copy(buffer_, buffer_ + salt_.size(), salt_.begin());
            const uint8_t padding = buffer_[salt_.size()];
            remainingLength_ -= static_cast<size_t>(padding) + 1;
            saltRead_ = true;
            bufferPos_ = 0;
        }
        return;
    }
    if (bufferPos_ == BLOCK_SIZE) {
        decrypt(buffer_);
        for (size_t i = 0; i < BLOCK_SIZE; ++i) {
            if (remainingLength_ > 0) {
                output.push_back(buffer_[i]);
                --remainingLength_;
            }
        }
        bufferPos_ = 0;
    }
}

void SECAes256::copy_key() {
    std::copy(key_.begin(), key_.end(), roundKey_);
    std::copy(salt_.begin(), salt_.end(), roundKey_ + key_.size());
}

void SECAes256::add_round_key(unsigned char* block, const unsigned char* key) {
    for (size_t i = 0; i < BLOCK_SIZE; ++i) block[i] ^= key[i];
}

void SECAes256::sub_bytes(unsigned char* block) {
    for (size_t i = 0; i < BLOCK_SIZE; ++i) block[i] = sbox[block[i]];
}

void SECAes256::sub_bytes_inv(unsigned char* block) {
    for (size_t i = 0; i < BLOCK_SIZE; ++i) block[i] = sboxinv[block[i]];
}

// The state is stored column by column: byte r + 4c is row r, column c.
void SECAes256::shift_rows(unsigned char* b) {
    unsigned char t = b[1];
    b[1] = b[5];
    b[5] = b[9];
    b[9] = b[13];
    b[13] = t;
    std::swap(b[2], b[10]);
    std::swap(b[6], b[14]);
    t = b[3];
    b[3] = b[15];
    b[15] = b[11];
    b[11] = b[7];
    b[7] = t;
}

void SECAes256::shift_rows_inv(unsigned char* b) {
    unsigned char t = b[13];
    b[13] = b[9];
    b[9] = b[5];
    b[5] = b[1];
    b[1] = t;
    std::swap(b[2], b[10]);
    std::swap(b[6], b[14]);
    t = b[7];
    b[7] = b[11];
    b[11] = b[15];
    b[15] = b[3];
    b[3] = t;
}

void SECAes256::mix_columns(unsigned char* b) {
    for (size_t c = 0; c < 16; c += 4) {
        const unsigned char a0 = b[c], a1 = b[c + 1], a2 = b[c + 2], a3 = b[c + 3];
        const unsigned char all = a0 ^ a1 ^ a2 ^ a3;
        b[c] ^= all ^ xtime(a0 ^ a1);
        b[c + 1] ^= all ^ xtime(a1 ^ a2);
        b[c + 2] ^= all ^ xtime(a2 ^ a3);
        b[c + 3] ^= all ^ xtime(a3 ^ a0);
    }
}

void SECAes256::mix_columns_inv(unsigned char* b) {
    // Pre-multiply by {04}x^2 + {05} and then apply the forward mix.
    for (size_t c = 0; c < 16; c += 4) {
        const unsigned char u = xtime(xtime(b[c] ^ b[c + 2]));
        const unsigned char v = xtime(xtime(b[c + 1] ^ b[c + 3]));
        b[c] ^= u;
        b[c + 1] ^= v;
        b[c + 2] ^= u;
        b[c + 3] ^= v;
    }
    mix_columns(b);
}

// Advances the 32-byte window of the AES-256 key schedule by eight words.
void SECAes256::expand_enc_key(unsigned char* k, unsigned char* rc) {
    k[0] ^= sbox[k[29]] ^ *rc;
    k[1] ^= sbox[k[30]];
    k[2] ^= sbox[k[31]];
    k[3] ^= sbox[k[28]];
    *rc = xtime(*rc);
    for (int i = 4; i < 16; ++i) k[i] ^= k[i - 4];
    k[16] ^= sbox[k[12]];
    k[17] ^= sbox[k[13]];
    k[18] ^= sbox[k[14]];
    k[19] ^= sbox[k[15]];
    for (int i = 20; i < 32; ++i) k[i] ^= k[i - 4];
}

// Steps the window back by eight words (exact inverse of expand_enc_key).
void SECAes256::expand_dec_key(unsigned char* k, unsigned char* rc) {
    for (int i = 31; i >= 20; --i) k[i] ^= k[i - 4];
    k[16] ^= sbox[k[12]];
    k[17] ^= sbox[k[13]];
    k[18] ^= sbox[k[14]];
    k[19] ^= sbox[k[15]];
    for (int i = 15; i >= 4; --i) k[i] ^= k[i - 4];
    *rc = rcon_back(*rc);
    k[0] ^= sbox[k[29]] ^ *rc;
    k[1] ^= sbox[k[30]];
    k[2] ^= sbox[k[31]];
    k[3] ^= sbox[k[28]];
}

void SECAes256::encrypt(unsigned char* block) {
    unsigned char rcon = 1;
    copy_key();
    add_round_key(block, roundKey_);
    for (int i = 1; i < NUM_ROUNDS; ++i) {
        sub_bytes(block);
        shift_rows(block);
        mix_columns(block);
        if (i & 1) {
            add_round_key(block, roundKey_ + 16);
        } else {
            expand_enc_key(roundKey_, &rcon);
            add_round_key(block, roundKey_);
        }
    }
    sub_bytes(block);
    shift_rows(block);
    expand_enc_key(roundKey_, &rcon);
    add_round_key(block, roundKey_);
}

void SECAes256::decrypt(unsigned char* block) {
    unsigned char rcon = 1;
    copy_key();
    for (int i = 0; i < 7; ++i) expand_enc_key(roundKey_, &rcon);
    add_round_key(block, roundKey_);
    shift_rows_inv(block);
    sub_bytes_inv(block);
    for (int i = NUM_ROUNDS - 1; i > 0; --i) {
        if (i & 1) {
            expand_dec_key(roundKey_, &rcon);
            add_round_key(block, roundKey_ + 16);
        } else {
            add_round_key(block, roundKey_);
        }
        mix_columns_inv(block);
        shift_rows_inv(block);
        sub_bytes_inv(block);
    }
    add_round_key(block, roundKey_);
}
