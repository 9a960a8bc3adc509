#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Byte-oriented AES-256 with a small footprint: no expanded key schedule is
// kept; the round keys of each block are derived on the fly from a 32-byte
// working key. Ciphertext framing: [salt (32 - key length bytes)] [padding
// count] [ECB blocks of the zero-padded plaintext].
class SECAes256 {
public:
    using ByteArray = std::vector<uint8_t>;

    static constexpr size_t BLOCK_SIZE = 16;
    static constexpr size_t KEY_SIZE = 32;
    static constexpr int NUM_ROUNDS = 14;

    explicit SECAes256(const ByteArray& key);

    // One-shot forms: append to `output` and return its total size.
    static size_t encrypt(const ByteArray& key, const ByteArray& plain, ByteArray& output);
    static size_t encrypt(const ByteArray& key, const unsigned char* plain, size_t plainLength, ByteArray& output);
    static size_t decrypt(const ByteArray& key, const ByteArray& encrypted, ByteArray& output);
    static size_t decrypt(const ByteArray& key, const unsigned char* encrypted, size_t encryptedLength,
                          ByteArray& output);

    size_t encrypt_start(size_t plainLength, ByteArray& output);
    size_t encrypt_continue(const ByteArray& plain, ByteArray& output);
    size_t encrypt_continue(const unsigned char* plain, size_t plainLength, ByteArray& output);
    size_t encrypt_end(ByteArray& output);

    size_t decrypt_start(size_t encryptedLength);
    size_t decrypt_continue(const ByteArray& encrypted, ByteArray& output);
    size_t decrypt_continue(const unsigned char* encrypted, size_t encryptedLength, ByteArray& output);
    size_t decrypt_end(ByteArray& output);

private:
    void check_and_encrypt_buffer(ByteArray& output);
    void check_and_decrypt_buffer(ByteArray& output);

    void encrypt(unsigned char* block);
    void decrypt(unsigned char* block);

    void copy_key();
    void add_round_key(unsigned char* block, const unsigned char* key);
    static void sub_bytes(unsigned char* block);
    static void sub_bytes_inv(unsigned char* block);
    static void shift_rows(unsigned char* block);
    static void shift_rows_inv(unsigned char* block);
    static void mix_columns(unsigned char* block);
    static void mix_columns_inv(unsigned char* block);
    static void expand_enc_key(unsigned char* key, unsigned char* rc);
    static void expand_dec_key(unsigned char* key, unsigned char* rc);

    ByteArray key_;
    ByteArray salt_;
    unsigned char roundKey_[KEY_SIZE] = {};
    unsigned char buffer_[3 * BLOCK_SIZE] = {};
    uint8_t bufferPos_ = 0;
    size_t remainingLength_ = 0;
    bool saltRead_ = false;
};
