#pragma once
// The credential record the account service issues at login, and the one-time
// password made from it for a target application.
//
// Records are little-endian. A credential record is an 8-byte header word, a
// 16-bit body length and the body (AES-128-CBC under a key derived from the
// uid). A one-time password re-encrypts the body with a nonce and the
// creation time appended, under a key derived from both application ids and
// the uid, and packs it with an encrypted request block; it travels as
// lowercase hexadecimal text.

#include <cstdint>
#include <string>

class CreditHelper {
public:
    // Packing primitives: a push appends; a pop reads from the front and
    // removes what it read, and leaves the string unchanged when it fails.
    static int PushChar(std::string& buf, uint8_t value);
    static int PushUint32(std::string& buf, uint32_t value);
    static int PushUint64(std::string& buf, uint64_t value);
    // Writes the low 16 bits of the length, then the bytes.
    static int PushString(std::string& buf, const std::string& value);
    static int PopChar(std::string& buf, uint8_t& value);        // -1 when empty
    static int PopUint32(std::string& buf, uint32_t& value);     // -1 when short
    static int PopUint64(std::string& buf, uint64_t& value);     // -1 when short
    static int PopString(std::string& buf, std::string& value);  // -1 no length, -2 short body

    // Bit runs of the header word, positions counted from the most
    // significant bit (position 0 is bit 63), both ends inclusive.
    static uint32_t GetBits(uint64_t word, int first, int last);
    static void SetBits(uint64_t& word, int first, int last, uint64_t value);

    static uint32_t GetCredHeaderVer(uint64_t header);
    static uint32_t GetCredHeaderLen(uint64_t header);
    static uint32_t GetCredHeaderType(uint64_t header);
    static uint32_t GetCredHeaderGroupId(uint64_t header);
    static uint32_t GetCredHeaderRamId(uint64_t header);
    static uint32_t GetCredHeaderCache(uint64_t header);
    // Forms reading the header from a record's bytes; 0 when shorter than 8.
    static uint32_t GetCredHeaderVer(const std::string& record);
    static uint32_t GetCredHeaderLen(const std::string& record);
    static uint32_t GetCredHeaderType(const std::string& record);

    static void SetCredHeaderVer(uint64_t& header, uint32_t value);
    static void SetCredHeaderLen(uint64_t& header, uint32_t value);
    static void SetCredHeaderType(uint64_t& header, uint32_t value);
    static void SetCredHeaderGroupId(uint64_t& header, uint32_t value);
    static void SetCredHeaderRamId(uint64_t& header, uint32_t value);
    static void SetCredHeaderCache(uint64_t& header, uint32_t value);

    // Credential key: MD5 of the uid's 8 bytes.
    static int GenKey2(uint64_t uid, std::string& out);
    // Password key: MD5 of PushString(appId), PushString(descApp), the uid.
    static int GenKey3(const std::string& appId, const std::string& descApp, uint64_t uid, std::string& out);

    // uid, then application id, target application id and device id as
    // PushString writes them.
    static std::string PackReqJson(uint64_t uid, const std::string& appId, const std::string& descApp,
                                   const std::string& deviceId);
    static int PackOtpBin(uint8_t kind, uint32_t createTime, const std::string& encryptedReq,
                          const std::string& newCredit, std::string& out);

    // The key shared with the account service that seals the request block
    // (16 bytes; a build setting).
    static const std::string& RequestKey();

    // Makes the one-time password; returns its length, or -2 (record length
    // differs from its header), -3 (body does not decrypt) or -4 (re-encryption
    // failed). On failure `out` is left as given.
    static int GetOtp(const std::string& credit, uint64_t uid, const std::string& appId, const std::string& descApp,
                      uint32_t createTime, const std::string& nonce, const std::string& deviceId, std::string& out);
};

// Entry point the rest of the SDK calls.
class CreditHelperOC {
public:
    // The one-time password, or the empty text when none can be made.
    static std::string getOptWithCredit(const std::string& credit, uint64_t zquid, const std::string& appid,
                                        const std::string& descapp, uint32_t createTime, const std::string& deviceid);
    // 32 capital letters drawn uniformly with the system's cryptographic
    // random source.
    static std::string ret32bitString();
};
