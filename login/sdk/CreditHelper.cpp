#include "login/sdk/CreditHelper.h"

#include "login/sdk/OpenSSLHelper.h"

#include <openssl/rand.h>

#include <cstdio>
#include <cstring>

#ifndef ORVANE_LOGIN_REQUEST_KEY
#error "ORVANE_LOGIN_REQUEST_KEY must be defined by the build"
#endif

namespace {

template <typename T>
int pushRaw(std::string& buf, T value) {
    char bytes[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i)
        bytes[i] = static_cast<char>((static_cast<uint64_t>(value) >> (8 * i)) & 0xff);
    buf.append(bytes, sizeof(T));
    return 0;
}

template <typename T>
int popRaw(std::string& buf, T& value) {
    if (buf.size() < sizeof(T)) return -1;
    uint64_t v = 0;
    for (size_t i = 0; i < sizeof(T); ++i) v |= static_cast<uint64_t>(static_cast<uint8_t>(buf[i])) << (8 * i);
    value = static_cast<T>(v);
    buf.erase(0, sizeof(T));
    return 0;
}

uint64_t headerOf(const std::string& record) {
    uint64_t header = 0;
    std::string copy = record.substr(0, 8);
    popRaw(copy, header);
    return header;
}

}  // namespace

int CreditHelper::PushChar(std::string& buf, uint8_t value) { return pushRaw(buf, value); }
int CreditHelper::PushUint32(std::string& buf, uint32_t value) { return pushRaw(buf, value); }
int CreditHelper::PushUint64(std::string& buf, uint64_t value) { return pushRaw(buf, value); }

int CreditHelper::PushString(std::string& buf, const std::string& value) {
    pushRaw(buf, static_cast<uint16_t>(value.size() & 0xffff));
    buf.append(value);
    return 0;
}

int CreditHelper::PopChar(std::string& buf, uint8_t& value) { return popRaw(buf, value); }
int CreditHelper::PopUint32(std::string& buf, uint32_t& value) { return popRaw(buf, value); }
int CreditHelper::PopUint64(std::string& buf, uint64_t& value) { return popRaw(buf, value); }

int CreditHelper::PopString(std::string& buf, std::string& value) {
    if (buf.size() < 2) return -1;
    size_t len = static_cast<uint8_t>(buf[0]) | (static_cast<size_t>(static_cast<uint8_t>(buf[1])) << 8);
    if (buf.size() - 2 < len) return -2;
    value.assign(buf, 2, len);
    buf.erase(0, 2 + len);
    return 0;
}

uint32_t CreditHelper::GetBits(uint64_t word, int first, int last) {
    int width = last - first + 1;
    int shift = 63 - last;
    uint64_t mask = width >= 64 ? ~0ULL : ((1ULL << width) - 1);
    return static_cast<uint32_t>((word >> shift) & mask);
}

void CreditHelper::SetBits(uint64_t& word, int first, int last, uint64_t value) {
    int width = last - first + 1;
    int shift = 63 - last;
    uint64_t mask = width >= 64 ? ~0ULL : ((1ULL << width) - 1);
    word = (word & ~(mask << shift)) | ((value & mask) << shift);
}

// Field positions from the most significant bit: version bits 63-56, length
// 55-40, type 39-36, group id 35-20, ram id 19-15, cache flag 14.
uint32_t CreditHelper::GetCredHeaderVer(uint64_t h) { return GetBits(h, 0, 7); }
uint32_t CreditHelper::GetCredHeaderLen(uint64_t h) { return GetBits(h, 8, 23); }
uint32_t CreditHelper::GetCredHeaderType(uint64_t h) { return GetBits(h, 24, 27); }
uint32_t CreditHelper::GetCredHeaderGroupId(uint64_t h) { return GetBits(h, 28, 43); }
uint32_t CreditHelper::GetCredHeaderRamId(uint64_t h) { return GetBits(h, 44, 48); }
uint32_t CreditHelper::GetCredHeaderCache(uint64_t h) { return GetBits(h, 49, 49); }

uint32_t CreditHelper::GetCredHeaderVer(const std::string& r) {
    return r.size() < 8 ? 0 : GetCredHeaderVer(headerOf(r));
}
uint32_t CreditHelper::GetCredHeaderLen(const std::string& r) {
    return r.size() < 8 ? 0 : GetCredHeaderLen(headerOf(r));
}
uint32_t CreditHelper::GetCredHeaderType(const std::string& r) {
    return r.size() < 8 ? 0 : GetCredHeaderType(headerOf(r));
}

void CreditHelper::SetCredHeaderVer(uint64_t& h, uint32_t v) { SetBits(h, 0, 7, v); }
void CreditHelper::SetCredHeaderLen(uint64_t& h, uint32_t v) { SetBits(h, 8, 23, v); }
void CreditHelper::SetCredHeaderType(uint64_t& h, uint32_t v) { SetBits(h, 24, 27, v); }
void CreditHelper::SetCredHeaderGroupId(uint64_t& h, uint32_t v) { SetBits(h, 28, 43, v); }
void CreditHelper::SetCredHeaderRamId(uint64_t& h, uint32_t v) { SetBits(h, 44, 48, v); }
void CreditHelper::SetCredHeaderCache(uint64_t& h, uint32_t v) { SetBits(h, 49, 49, v); }

int CreditHelper::GenKey2(uint64_t uid, std::string& out) {
    std::string buf;
    PushUint64(buf, uid);
    out = OpenSSLHelper::MD5_16(buf);
    return 0;
}

int CreditHelper::GenKey3(const std::string& appId, const std::string& descApp, uint64_t uid, std::string& out) {
    std::string buf;
    PushString(buf, appId);
    PushString(buf, descApp);
    PushUint64(buf, uid);
    out = OpenSSLHelper::MD5_16(buf);
    return 0;
}

std::string CreditHelper::PackReqJson(uint64_t uid, const std::string& appId, const std::string& descApp,
                                      const std::string& deviceId) {
    std::string buf;
    PushUint64(buf, uid);
    PushString(buf, appId);
    PushString(buf, descApp);
    PushString(buf, deviceId);
    return buf;
}

int CreditHelper::PackOtpBin(uint8_t kind, uint32_t createTime, const std::string& encryptedReq,
                             const std::string& newCredit, std::string& out) {
    out.clear();
    PushUint32(out, static_cast<uint32_t>(encryptedReq.size() + newCredit.size() + 11));
    PushChar(out, kind);
    PushChar(out, 'V');
    PushChar(out, 1);
    PushUint32(out, createTime);
    PushString(out, encryptedReq);
    PushString(out, newCredit);
    return 0;
}

const std::string& CreditHelper::RequestKey() {
    static_assert(sizeof(ORVANE_LOGIN_REQUEST_KEY) == 17, "the login request key must be 16 bytes");
    static const std::string key = ORVANE_LOGIN_REQUEST_KEY;
    return key;
}

int CreditHelper::GetOtp(const std::string& credit, uint64_t uid, const std::string& appId, const std::string& descApp,
                         uint32_t createTime, const std::string& nonce, const std::string& deviceId, std::string& out) {
    std::string record = OpenSSLHelper::HexToBin(credit);
    uint32_t creditLen = GetCredHeaderLen(record);
    if (creditLen != record.size()) {
        std::printf("creditLen %u, binCredit.size() %lu\n", creditLen, static_cast<unsigned long>(record.size()));
        return -2;
    }
    uint64_t header = 0;
    std::string body;
    std::string key2;
    std::string key3;
    GenKey2(uid, key2);
    GenKey3(appId, descApp, uid, key3);
    std::string plain;
    if (PopUint64(record, header) == 0 && PopString(record, body) == 0) plain = OpenSSLHelper::AesDecrypt(body, key2);
    if (plain.empty()) {
        std::printf("AesDecrypt err");
        return -3;
    }
    PushString(plain, nonce);
    PushUint32(plain, createTime);
    std::string cipher = OpenSSLHelper::AesEncrypt(plain, key3);
    // The new record's length must fit the header's 16-bit length field.
    if (cipher.empty() || cipher.size() + 10 > 0xffff) {
        std::printf("AesEncrypt err");
        return -4;
    }
    SetCredHeaderLen(header, static_cast<uint32_t>(cipher.size() + 10));
    std::string newCredit;
    PushUint64(newCredit, header);
    PushString(newCredit, cipher);

    std::string req = OpenSSLHelper::AesEncrypt(PackReqJson(uid, appId, descApp, deviceId), RequestKey());
    std::string bin;
    PackOtpBin(1, createTime, req, newCredit, bin);
    out = OpenSSLHelper::Bin2Hex(bin);
    return static_cast<int>(out.size());
}

std::string CreditHelperOC::getOptWithCredit(const std::string& credit, uint64_t zquid, const std::string& appid,
                                             const std::string& descapp, uint32_t createTime,
                                             const std::string& deviceid) {
    std::string out;
    CreditHelper::GetOtp(credit, zquid, appid, descapp, createTime, ret32bitString(), deviceid, out);
    return out;
}

std::string CreditHelperOC::ret32bitString() {
    std::string out;
    out.reserve(32);
    while (out.size() < 32) {
        unsigned char bytes[64];
        if (RAND_bytes(bytes, sizeof bytes) != 1) continue;
        for (unsigned char b : bytes) {
            // 234 = 9 x 26: rejecting the bytes above it keeps every letter
            // equally likely.
            if (b < 234 && out.size() < 32) out.push_back(static_cast<char>('A' + b % 26));
        }
    }
    return out;
}
