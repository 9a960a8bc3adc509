#include "signalling/netmod/linklayerenc.h"

#include "signalling/netmod/LogFile.h"
#include "signalling/netmod/ProtoPacket.h"
#include "signalling/netmod/netmodimp.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rsa.h>

#include <atomic>
#include <mutex>

namespace BaseNetMod {

namespace {
constexpr const char* kCls = "LinkLayerEnc";
std::mutex s_sslProxyMutex;
EVP_PKEY* g_rsaKey = nullptr;
std::atomic<int> g_rsaKeyRef{0};
std::atomic<uint64_t> g_rsaKeyGenerations{0};
constexpr int kSharedBits = 512;
constexpr unsigned long kSharedExponent = 3;

EVP_PKEY* generate(int bits, unsigned long exponent) {
    EVP_PKEY* pkey = nullptr;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    BIGNUM* e = BN_new();
    if (ctx && e && BN_set_word(e, exponent) == 1 && EVP_PKEY_keygen_init(ctx) == 1 &&
        EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, bits) == 1 && EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx, e) == 1) {
        if (EVP_PKEY_generate(ctx, &pkey) != 1) pkey = nullptr;
    }
    BN_free(e);
    EVP_PKEY_CTX_free(ctx);
    return pkey;
}

bool checkKey(EVP_PKEY* k) {
    EVP_PKEY_CTX* c = EVP_PKEY_CTX_new_from_pkey(nullptr, k, nullptr);
    bool ok = c && EVP_PKEY_check(c) == 1;
    EVP_PKEY_CTX_free(c);
    return ok;
}
}  // namespace

// ---------------- RC4 ----------------
RC4Stream::RC4Stream() : m_ctx(EVP_CIPHER_CTX_new()) {}
RC4Stream::~RC4Stream() { EVP_CIPHER_CTX_free(m_ctx); }

bool RC4Stream::setKey(const uint8_t* key, int len) {
    if (!opensslproxy::loadProviders() || !m_ctx) return false;
    EVP_CIPHER* rc4 = EVP_CIPHER_fetch(nullptr, "RC4", nullptr);
    if (!rc4) return false;
    bool ok = EVP_CIPHER_CTX_reset(m_ctx) == 1 && EVP_EncryptInit_ex(m_ctx, rc4, nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_set_key_length(m_ctx, len) == 1 &&
              EVP_EncryptInit_ex(m_ctx, nullptr, nullptr, key, nullptr) == 1;
    EVP_CIPHER_free(rc4);
    m_keyed = ok;
    return ok;
}

bool RC4Stream::apply(const uint8_t* in, uint8_t* out, size_t n) {
    if (!m_keyed) return false;
    while (n > 0) {
        int chunk = n > (1u << 30) ? (1 << 30) : int(n);
        int outl = 0;
        if (EVP_EncryptUpdate(m_ctx, out, &outl, in, chunk) != 1) return false;
        in += chunk;
        out += chunk;
        n -= size_t(chunk);
    }
    return true;
}

// ---------------- opensslproxy ----------------
// RC4 lives in the legacy provider; loading it explicitly means the default
// one must be loaded explicitly too. Both stay loaded for the process.
static OSSL_PROVIDER* s_legacyProvider = nullptr;
static OSSL_PROVIDER* s_defaultProvider = nullptr;

bool opensslproxy::loadProviders() {
    static bool ok = [] {
        s_legacyProvider = OSSL_PROVIDER_load(nullptr, "legacy");
        s_defaultProvider = OSSL_PROVIDER_load(nullptr, "default");
        return s_legacyProvider && s_defaultProvider;
    }();
    return ok;
}

EVP_PKEY* opensslproxy::Proto_RSA_generate_key(int bits, unsigned long exponent, void* cb, void* cbArg) {
    if (bits == 0 && exponent == 0 && !cb && !cbArg) {
        std::lock_guard<std::mutex> g(s_sslProxyMutex);
        if (g_rsaKeyRef.fetch_add(1) == 0 || !g_rsaKey) {
            EVP_PKEY* k = nullptr;
            for (int i = 0; i < 16 && !k; ++i) {
                k = generate(kSharedBits, kSharedExponent);
                if (k && !checkKey(k)) {
                    EVP_PKEY_free(k);
                    k = nullptr;
                }
            }
            g_rsaKey = k;
            ++g_rsaKeyGenerations;
        }
        return g_rsaKey;
    }
    return generate(bits, exponent);
}

void opensslproxy::Proto_RSA_free_key(EVP_PKEY* key) {
    if (!key) return;
    std::lock_guard<std::mutex> g(s_sslProxyMutex);
    if (key == g_rsaKey) {
        if (g_rsaKeyRef.fetch_sub(1) == 1) {
            EVP_PKEY_free(g_rsaKey);
            g_rsaKey = nullptr;
        }
        return;
    }
    EVP_PKEY_free(key);
}

int opensslproxy::sharedKeyRefs() { return g_rsaKeyRef.load(); }
uint64_t opensslproxy::sharedKeyGenerations() { return g_rsaKeyGenerations.load(); }
EVP_PKEY* opensslproxy::sharedKey() {
    std::lock_guard<std::mutex> g(s_sslProxyMutex);
    return g_rsaKey;
}

int opensslproxy::Proto_RSA_private_decrypt(int len, const uint8_t* in, uint8_t* out, EVP_PKEY* key, int padding) {
    {
        std::lock_guard<std::mutex> g(s_sslProxyMutex);
        if (!g_rsaKey) return 0;
    }
    // A decryption that fails answers -1, as the old interface does, so the
    // caller's log tells it apart from the missing key.
    if (!key || len <= 0) return -1;
    EVP_PKEY_CTX* c = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    size_t outlen = size_t(EVP_PKEY_get_size(key));
    int r = -1;
    if (c && EVP_PKEY_decrypt_init(c) == 1 && EVP_PKEY_CTX_set_rsa_padding(c, padding) == 1 &&
        EVP_PKEY_decrypt(c, out, &outlen, in, size_t(len)) == 1)
        r = int(outlen);
    EVP_PKEY_CTX_free(c);
    return r;
}

std::string opensslproxy::Proto_BN_bn2bin(EVP_PKEY* key, const char* param) {
    BIGNUM* bn = nullptr;
    if (!key || EVP_PKEY_get_bn_param(key, param, &bn) != 1 || !bn) return std::string();
    std::string s(size_t(BN_num_bytes(bn)), '\0');
    BN_bn2bin(bn, reinterpret_cast<unsigned char*>(s.data()));
    BN_free(bn);
    return s;
}

bool opensslproxy::Proto_RC4_set_key(RC4Stream& s, int len, const uint8_t* key) { return s.setKey(key, len); }
bool opensslproxy::Proto_RC4(RC4Stream& s, size_t len, const uint8_t* in, uint8_t* out) {
    return s.apply(in, out, len);
}

// ---------------- LinkLayerEnc ----------------
LinkLayerEnc::LinkLayerEnc(INetMod* mod) : m_mod(mod) {
    m_key = opensslproxy::Proto_RSA_generate_key(0, 0, nullptr, nullptr);
    NLOG(m_mod ? m_mod->getLog() : nullptr, kCls, "LinkLayerEnc", "generate key:", static_cast<const void*>(m_key));
}

LinkLayerEnc::~LinkLayerEnc() { opensslproxy::Proto_RSA_free_key(m_key); }

int LinkLayerEnc::init(const Extension* ext) {
    if (!ext) return 0;
    m_kind = ext->layerType;
    m_reqUri = ext->reqUri;
    m_resUri = ext->resUri;
    m_payload = ext->key;
    return 0;
}

int LinkLayerEnc::sendDown(char* b, uint32_t n) { return lower ? lower->send(b, n) : conn->_send(b, n); }

int LinkLayerEnc::send(char* bytes, uint32_t n) {
    if (m_state != ENC_ESTABLISHED) return -1;
    auto* p = reinterpret_cast<uint8_t*>(bytes);
    m_sendCipher.apply(p, p, n);
    return sendDown(bytes, n);
}

void LinkLayerEnc::onConnected() {
    Log* log = m_mod ? m_mod->getLog() : nullptr;
    NLOG(log, kCls, "onConnected", "enc send xchg key data,status=", m_state);
    m_state = ENC_KEY_SENT;
    conn->onLayerStatus(2, 1);
    if (!m_key) {
        NLOG(log, kCls, "onConnected", "m_RSAKey == NULL!!!");
        return;
    }
    std::string n = opensslproxy::Proto_BN_bn2bin(m_key, OSSL_PKEY_PARAM_RSA_N);
    std::string e = opensslproxy::Proto_BN_bn2bin(m_key, OSSL_PKEY_PARAM_RSA_E);
    std::string pkt;
    if (m_reqUri == URI_EXCHANGE_KEY_EXT) {
        PExchangeKeyExt m;
        m.publicKey = n;
        m.e = e;
        m.payload = m_payload;
        pkt = ProtoHelper::ProtoToString(URI_EXCHANGE_KEY_EXT, m);
    } else {
        PExchangeKey m;
        m.publicKey = n;
        m.e = e;
        pkt = ProtoHelper::ProtoToString(URI_EXCHANGE_KEY, m);
    }
    sendDown(pkt.data(), uint32_t(pkt.size()));
}

void LinkLayerEnc::fail(RecvBuffer& buf, uint64_t dropTail) {
    if (dropTail > buf.size()) dropTail = buf.size();
    buf.erase(buf.size() - dropTail, dropTail, true);
    conn->onError(-1);
}

void LinkLayerEnc::onData(RecvBuffer& buf, uint64_t count) {
    Log* log = m_mod ? m_mod->getLog() : nullptr;
    switch (m_state) {
        case ENC_NONE:
            NLOG(log, kCls, "onData", "enc on data,status=", m_state);
            fail(buf, count);
            return;
        case ENC_KEY_SENT: {
            NLOG(log, kCls, "onData", "enc on data,status=", m_state);
            int n = conn->_tryPartition();
            if (n == 0) return;
            if (n < 0) {
                fail(buf, count);
                return;
            }
            m_state = ENC_RESPONSE;
            conn->onLayerStatus(2, 2);
            handleResponse(buf, uint64_t(n));
            return;
        }
        case ENC_RESPONSE:
            handleResponse(buf, count);
            return;
        case ENC_ESTABLISHED:
        default:
            passUpEncrypted(buf, count);
            return;
    }
}

void LinkLayerEnc::passUpEncrypted(RecvBuffer& buf, uint64_t count) {
    if (buf.size() < count) {
        NLOG(m_mod ? m_mod->getLog() : nullptr, kCls, "onData",
             "Error: input.size() < nrecv, can't RC4 decrypt, size/nrecv=", buf.size(), count);
        conn->onError(-1);
        return;
    }
    if (count == 0) return;
    auto* p = reinterpret_cast<uint8_t*>(buf.data() + buf.size() - count);
    m_recvCipher.apply(p, p, count);
    if (upper)
        upper->onData(buf, count);
    else
        conn->_onData(buf, count);
}

bool LinkLayerEnc::decodeRc4Key(const std::string& enc) {
    uint8_t out[64];
    int num = opensslproxy::Proto_RSA_private_decrypt(int(enc.size()), reinterpret_cast<const uint8_t*>(enc.data()),
                                                      out, m_key, RSA_PKCS1_PADDING);
    if (num != SESSIONKEY_LENGTH) {
        NLOG(m_mod ? m_mod->getLog() : nullptr, kCls, "decodeRc4Key",
             "Error: num != SESSIONKEY_LENGTH, num/SESSIONKEY_LENGTH", num, SESSIONKEY_LENGTH);
        return false;
    }
    return opensslproxy::Proto_RC4_set_key(m_sendCipher, SESSIONKEY_LENGTH, out) &&
           opensslproxy::Proto_RC4_set_key(m_recvCipher, SESSIONKEY_LENGTH, out);
}

void LinkLayerEnc::handleResponse(RecvBuffer& buf, uint64_t n) {
    Log* log = m_mod ? m_mod->getLog() : nullptr;
    int connId = conn->getConnId();
    if (!(buf.size() > 3 && decodePacketLength(buf.data()) > 4) || n > buf.size()) {
        NLOG(log, kCls, "handleResponse", "input data error, connId/size", connId, buf.size());
        fail(buf, buf.size());
        return;
    }
    ProtoPacketPool tmpPool(0);
    ProtoPacket* pkt = tmpPool.newPacket(buf.data(), n, connId);
    if (!pkt || !pkt->getIsValid()) {
        NLOG(log, kCls, "handleResponse", "new packet failed, connId/nrecv", connId, n);
        tmpPool.freePacket(pkt);
        fail(buf, buf.size());
        return;
    }
    uint32_t uri = pkt->getUri();
    uint32_t pktLen = uint32_t(pkt->getLength());
    bool ok = false;
    std::string oob;
    if (uri == URI_EXCHANGE_KEY_RES) {
        PExchangeKeyRes res;
        if (!pkt->unpack(res))
            NLOG(log, kCls, "handleResponse", "unpack failed!");
        else
            ok = decodeRc4Key(res.encSessionKey);
    } else if (uri == URI_EXCHANGE_KEY_EXT_RES) {
        PExchangeKeyExtRes res;
        if (!pkt->unpack(res))
            NLOG(log, kCls, "handleResponse", "unpack failed!");
        else {
            ok = decodeRc4Key(res.encSessionKey);
            oob = res.oobPacket;
        }
    }
    tmpPool.freePacket(pkt);
    if (!ok) {
        NLOG(log, kCls, "handleResponse", "receive exchange error, nrecv/uri", n, uri);
        fail(buf, buf.size());
        return;
    }
    m_state = ENC_ESTABLISHED;
    conn->onLayerStatus(2, 3);
    // The connected event goes up before any out-of-band packet, so that the
    // link is already the active one when that packet reaches its owner.
    if (upper)
        upper->onConnected();
    else
        conn->_onConnected();
    if (!oob.empty()) {
        NLOG(log, kCls, "handleResponse", "Get OOB MSG from PExchangeKeyRes, connid/payLoadLen", connId, oob.size());
        conn->_onMsgOOB(oob.data(), uint32_t(oob.size()));
    }
    buf.erase(0, pktLen, true);
    // Whatever followed the response in the same read is ciphertext.
    passUpEncrypted(buf, buf.size());
}

}  // namespace BaseNetMod
