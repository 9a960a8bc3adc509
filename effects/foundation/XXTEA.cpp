#include "effects/foundation/XXTEA.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "effects/foundation/Log.h"

#ifndef ORVANE_EFFECT_FILE_KEY
#define ORVANE_EFFECT_FILE_KEY ""
#endif

namespace SaffraFilter {

namespace {

constexpr uint32_t kDelta = 0x9E3779B9u;

void prepareKey(const void* key, uint32_t k[4]) {
    unsigned char bytes[16] = {};
    const char* text = static_cast<const char*>(key);
    for (int i = 0; text != nullptr && i < 16 && text[i] != '\0'; ++i) bytes[i] = static_cast<unsigned char>(text[i]);
    for (int i = 0; i < 4; ++i)
        k[i] = uint32_t(bytes[i * 4]) | uint32_t(bytes[i * 4 + 1]) << 8 | uint32_t(bytes[i * 4 + 2]) << 16 |
               uint32_t(bytes[i * 4 + 3]) << 24;
}

inline uint32_t mx(uint32_t sum, uint32_t y, uint32_t z, uint32_t p, uint32_t e, const uint32_t k[4]) {
    return (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (k[(p & 3) ^ e] ^ z));
}

void encryptWords(uint32_t* v, uint32_t n, const uint32_t k[4]) {
    uint32_t z = v[n - 1], y, sum = 0;
    for (uint32_t q = 6 + 52 / n; q > 0; --q) {
        sum += kDelta;
        const uint32_t e = (sum >> 2) & 3;
        for (uint32_t p = 0; p < n; ++p) {
            y = v[(p + 1) % n];
            v[p] += mx(sum, y, z, p, e, k);
            z = v[p];
        }
    }
}

void decryptWords(uint32_t* v, uint32_t n, const uint32_t k[4]) {
    const uint32_t q = 6 + 52 / n;
    uint32_t sum = q * kDelta, y = v[0], z;
    while (sum != 0) {
        const uint32_t e = (sum >> 2) & 3;
        uint32_t p;
        for (p = n - 1; p > 0; --p) {
            z = v[p - 1];
            v[p] -= mx(sum, y, z, p, e, k);
            y = v[p];
        }
        z = v[n - 1];
        v[0] -= mx(sum, y, z, p, e, k);
        y = v[0];
        sum -= kDelta;
    }
}

std::vector<uint32_t> toWords(const void* data, unsigned long len, size_t words) {
    std::vector<uint32_t> v(words, 0);
    const unsigned char* b = static_cast<const unsigned char*>(data);
    for (unsigned long i = 0; i < len; ++i) v[i / 4] |= uint32_t(b[i]) << (8 * (i % 4));
    return v;
}

void toBytes(const std::vector<uint32_t>& v, unsigned char* out, unsigned long len) {
    for (unsigned long i = 0; i < len; ++i) out[i] = static_cast<unsigned char>(v[i / 4] >> (8 * (i % 4)));
}

std::mutex g_keyMutex;
std::string& keyStore() {
    static std::string key = ORVANE_EFFECT_FILE_KEY;
    return key;
}

}  // namespace

void* XXTEAEncrypt(const void* data, unsigned long len, const void* key, unsigned long* outLen) {
    if (len == 0 || data == nullptr) return nullptr;
    // The words must stay countable in 32 bits.
    if (len > 0xFFFFFFF0ul) return nullptr;
    const size_t n = (len + 3) / 4 + 1;
    std::vector<uint32_t> v = toWords(data, len, n);
    v[n - 1] = static_cast<uint32_t>(len);
    uint32_t k[4];
    prepareKey(key, k);
    encryptWords(v.data(), static_cast<uint32_t>(n), k);
    const unsigned long bytes = static_cast<unsigned long>(n * 4);
    auto* out = static_cast<unsigned char*>(malloc(bytes + 1));
    if (out == nullptr) return nullptr;
    toBytes(v, out, bytes);
    out[bytes] = 0;
    if (outLen) *outLen = bytes;
    return out;
}

void* XXTEADecrypt(const void* data, unsigned long len, const void* key, unsigned long* outLen) {
    if (len == 0 || data == nullptr) return nullptr;
    if (len > 0xFFFFFFF0ul) return nullptr;
    const size_t m = (len + 3) / 4;
    if (m < 2) return nullptr;
    std::vector<uint32_t> v = toWords(data, len, m);
    uint32_t k[4];
    prepareKey(key, k);
    decryptWords(v.data(), static_cast<uint32_t>(m), k);
    const uint64_t l = v[m - 1];
    const uint64_t words = m * 4;
    if (l + 7 < words || l + 4 > words) return nullptr;
    auto* out = static_cast<unsigned char*>(malloc(l + 1));
    if (out == nullptr) return nullptr;
    toBytes(v, out, static_cast<unsigned long>(l));
    out[l] = 0;
    if (outLen) *outLen = static_cast<unsigned long>(l);
    return out;
}

void SetEffectFileKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(g_keyMutex);
    keyStore() = key;
}

std::string EffectFileKey() {
    std::lock_guard<std::mutex> lock(g_keyMutex);
    return keyStore();
}

namespace {

using Codec = void* (*)(const void*, unsigned long, const void*, unsigned long*);

bool runCodec(Codec codec, const char* data, uint32_t len, Data& out, const char* failure) {
    const std::string key = EffectFileKey();
    unsigned long outLen = 0;
    void* result = codec(data, len, key.c_str(), &outLen);
    if (result == nullptr || outLen == 0) {
        free(result);
        _LogError("SaffraFilter", "%s", failure);
        return false;
    }
    out.copy(static_cast<unsigned char*>(result), outLen);
    free(result);
    return true;
}

bool readWholeFile(const std::string& path, std::vector<unsigned char>& bytes) {
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    unsigned char chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    fclose(f);
    return true;
}

bool convertFile(Codec codec, const std::string& inPath, const std::string& outPath) {
    std::vector<unsigned char> input;
    if (!readWholeFile(inPath, input)) {
        _LogError("SaffraFilter", "Open of file failed!");
        return false;
    }
    FILE* out = fopen(outPath.c_str(), "wb");
    if (out == nullptr) {
        _LogError("SaffraFilter", "Open of file failed!");
        return false;
    }
    const std::string key = EffectFileKey();
    unsigned long outLen = 0;
    void* result = input.empty() ? nullptr : codec(input.data(), input.size(), key.c_str(), &outLen);
    if (result != nullptr) fwrite(result, 1, outLen, out);
    free(result);
    fclose(out);
    return true;
}

}  // namespace

bool EncryptSFFile(const char* data, uint32_t len, Data& out) {
    return runCodec(XXTEAEncrypt, data, len, out, "EncryptSFFile failed, the out data is null or empty!");
}

bool DecryptSFFile(const char* data, uint32_t len, Data& out) {
    return runCodec(XXTEADecrypt, data, len, out, "DecryptSFFile failed, the out data is null or empty!");
}

bool EncryptSFFile(const std::string& inPath, const std::string& outPath) {
    return convertFile(XXTEAEncrypt, inPath, outPath);
}

bool DecryptSFFile(const std::string& inPath, const std::string& outPath) {
    return convertFile(XXTEADecrypt, inPath, outPath);
}

}  // namespace SaffraFilter
