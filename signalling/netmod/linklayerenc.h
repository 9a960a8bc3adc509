#pragma once
// The encrypting link layer: RSA key exchange when the TCP link comes up, then
// RC4 over every byte in both directions.
#include "signalling/netmod/Marshallable.h"
#include "signalling/netmod/ProtoHelper.h"
#include "signalling/netmod/conn.h"

#include <cstdint>
#include <string>

typedef struct evp_pkey_st EVP_PKEY;
typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

namespace BaseNetMod {

constexpr uint32_t URI_EXCHANGE_KEY = makeUri(17, 4);          // 4356
constexpr uint32_t URI_EXCHANGE_KEY_RES = makeUri(21, 4);      // 5380
constexpr uint32_t URI_EXCHANGE_KEY_EXT = makeUri(50, 4);      // 12804
constexpr uint32_t URI_EXCHANGE_KEY_EXT_RES = makeUri(51, 4);  // 13060
constexpr int SESSIONKEY_LENGTH = 16;

struct PExchangeKey : Marshallable {
    std::string publicKey;  // modulus, unsigned big-endian
    std::string e;          // public exponent, unsigned big-endian
    void marshal(Pack& p) const override { p << publicKey << e; }
    void unmarshal(const Unpack& u) override { u >> publicKey >> e; }
};

struct PExchangeKeyRes : Marshallable {
    std::string encSessionKey;
    void marshal(Pack& p) const override { p << encSessionKey; }
    void unmarshal(const Unpack& u) override { u >> encSessionKey; }
};

struct PExchangeKeyExt : Marshallable {
    std::string publicKey;
    std::string e;
    std::string payload;  // 32-bit length
    void marshal(Pack& p) const override {
        p << publicKey << e;
        p.push_varstr32(payload);
    }
    void unmarshal(const Unpack& u) override {
        u >> publicKey >> e;
        if (!u.hasError() && u.size() > 0) payload = u.pop_varstr32();
    }
};

struct PExchangeKeyExtRes : Marshallable {
    std::string encSessionKey;
    std::string oobPacket;  // 32-bit length; may be empty
    void marshal(Pack& p) const override {
        p << encSessionKey;
        p.push_varstr32(oobPacket);
    }
    void unmarshal(const Unpack& u) override {
        u >> encSessionKey;
        if (!u.hasError() && u.size() > 0) oobPacket = u.pop_varstr32();
    }
};

// One RC4 stream (OpenSSL's legacy provider).
class RC4Stream {
public:
    RC4Stream();
    ~RC4Stream();
    RC4Stream(const RC4Stream&) = delete;
    RC4Stream& operator=(const RC4Stream&) = delete;
    bool setKey(const uint8_t* key, int len);
    bool isKeyed() const { return m_keyed; }
    // Transforms n bytes; in and out may be the same buffer.
    bool apply(const uint8_t* in, uint8_t* out, size_t n);

private:
    EVP_CIPHER_CTX* m_ctx;
    bool m_keyed = false;
};

class opensslproxy {
public:
    // All-zero arguments: the process-wide shared key (512 bits, exponent 3),
    // counted. Anything else: a private key with those parameters.
    static EVP_PKEY* Proto_RSA_generate_key(int bits, unsigned long exponent, void* cb, void* cbArg);
    static void Proto_RSA_free_key(EVP_PKEY* key);
    // Returns the plaintext length; 0 while no shared key exists, -1 when the decryption fails.
    static int Proto_RSA_private_decrypt(int len, const uint8_t* in, uint8_t* out, EVP_PKEY* key, int padding);
    static std::string Proto_BN_bn2bin(EVP_PKEY* key, const char* param);
    static bool Proto_RC4_set_key(RC4Stream& s, int len, const uint8_t* key);
    static bool Proto_RC4(RC4Stream& s, size_t len, const uint8_t* in, uint8_t* out);
    static int sharedKeyRefs();
    static EVP_PKEY* sharedKey();
    // How many times this process has generated the shared key.
    static uint64_t sharedKeyGenerations();
    static bool loadProviders();
};

class LinkLayerEnc : public ILinkLayer {
public:
    enum State { ENC_NONE = 0, ENC_KEY_SENT = 1, ENC_RESPONSE = 2, ENC_ESTABLISHED = 3 };
    explicit LinkLayerEnc(INetMod* mod);
    ~LinkLayerEnc() override;

    int init(const Extension* ext) override;
    int send(char* bytes, uint32_t n) override;
    void onConnected() override;
    void onData(RecvBuffer& buf, uint64_t count) override;

    int state() const { return m_state; }

private:
    void fail(RecvBuffer& buf, uint64_t dropTail);
    void handleResponse(RecvBuffer& buf, uint64_t n);
    bool decodeRc4Key(const std::string& enc);
    void passUpEncrypted(RecvBuffer& buf, uint64_t count);
    int sendDown(char* b, uint32_t n);

    int m_kind = LAYER_ENC;
    RC4Stream m_sendCipher;
    RC4Stream m_recvCipher;
    uint32_t m_reqUri = URI_EXCHANGE_KEY;
    uint32_t m_resUri = URI_EXCHANGE_KEY_RES;
    int m_state = ENC_NONE;
    EVP_PKEY* m_key = nullptr;
    std::string m_payload;
    INetMod* m_mod;
};

}  // namespace BaseNetMod
