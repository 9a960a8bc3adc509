#include "testing/analytics_peer/AnalyticsPeer.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/provider.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "testing/WaitUntil.h"

namespace orvane::testing {

namespace {

// Kept for the process: DES lives in the legacy provider.
OSSL_PROVIDER* g_legacy = nullptr;
OSSL_PROVIDER* g_default = nullptr;

void loadProviders() {
    static std::once_flag once;
    std::call_once(once, [] {
        g_legacy = OSSL_PROVIDER_load(nullptr, "legacy");
        g_default = OSSL_PROVIDER_load(nullptr, "default");
        // Released before OpenSSL's own exit handler runs (registered after it).
        std::atexit([] {
            if (g_legacy) OSSL_PROVIDER_unload(g_legacy);
            if (g_default) OSSL_PROVIDER_unload(g_default);
            g_legacy = g_default = nullptr;
        });
    });
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string trim(const std::string& s) {
    auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

std::optional<std::string> cipher(const EVP_CIPHER* c, const unsigned char* key, const unsigned char* iv, bool encrypt,
                                  bool padding, const std::string& in) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    std::string out(in.size() + 32, '\0');
    int n1 = 0, n2 = 0;
    bool ok = ctx && EVP_CipherInit_ex(ctx, c, nullptr, key, iv, encrypt) == 1;
    if (ok) EVP_CIPHER_CTX_set_padding(ctx, padding);
    ok = ok && EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n1,
                                reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size())) == 1;
    ok = ok && EVP_CipherFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n1, &n2) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) return std::nullopt;
    out.resize(static_cast<size_t>(n1 + n2));
    return out;
}

std::string md5Raw(const std::string& text) {
    unsigned char d[16];
    unsigned int n = 0;
    EVP_Digest(text.data(), text.size(), d, &n, EVP_md5(), nullptr);
    return std::string(reinterpret_cast<char*>(d), 16);
}

}  // namespace

struct AnalyticsPeer::Rsa {
    EVP_PKEY* key = nullptr;
    ~Rsa() { EVP_PKEY_free(key); }
};

AnalyticsPeer::AnalyticsPeer(Options options) : options_(std::move(options)), rsa_(std::make_unique<Rsa>()) {
    loadProviders();
    // A 128-bit RSA key, as small as the collector's own: OpenSSL will not
    // generate one, so it is put together from two 64-bit primes.
    BN_CTX* bctx = BN_CTX_new();
    BIGNUM *p = BN_new(), *q = BN_new(), *n = BN_new(), *e = BN_new(), *d = BN_new();
    BIGNUM *p1 = BN_new(), *q1 = BN_new(), *phi = BN_new(), *dp = BN_new(), *dq = BN_new(), *qinv = BN_new();
    BN_set_word(e, 65537);
    for (;;) {
        BN_generate_prime_ex(p, 64, 0, nullptr, nullptr, nullptr);
        BN_generate_prime_ex(q, 64, 0, nullptr, nullptr, nullptr);
        if (BN_cmp(p, q) == 0) continue;
        BN_mul(n, p, q, bctx);
        if (BN_num_bits(n) != 128) continue;
        BN_sub(p1, p, BN_value_one());
        BN_sub(q1, q, BN_value_one());
        BN_mul(phi, p1, q1, bctx);
        if (!BN_mod_inverse(d, e, phi, bctx)) continue;
        break;
    }
    BN_mod(dp, d, p1, bctx);
    BN_mod(dq, d, q1, bctx);
    BN_mod_inverse(qinv, q, p, bctx);
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, n);
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, e);
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_D, d);
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_FACTOR1, p);
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_FACTOR2, q);
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_EXPONENT1, dp);
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_EXPONENT2, dq);
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_COEFFICIENT1, qinv);
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    if (ctx && EVP_PKEY_fromdata_init(ctx) == 1) EVP_PKEY_fromdata(ctx, &rsa_->key, EVP_PKEY_KEYPAIR, params);
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    for (BIGNUM* b : {p, q, n, e, d, p1, q1, phi, dp, dq, qinv}) BN_free(b);
    BN_CTX_free(bctx);

    if (rsa_->key) {
        unsigned char* der = nullptr;
        int len = i2d_PUBKEY(rsa_->key, &der);
        if (len > 0) publicKeyB64_ = base64(std::string(reinterpret_cast<char*>(der), static_cast<size_t>(len)));
        OPENSSL_free(der);
    }

    for (const char* method : {"GET", "POST"}) {
        http_.route(method, "/c.gif", [this](const HttpRequest& r) { return onReport(r); });
    }
}

AnalyticsPeer::~AnalyticsPeer() { stop(); }

bool AnalyticsPeer::start() { return http_.start(); }
void AnalyticsPeer::stop() { http_.stop(); }

std::string AnalyticsPeer::reportUrl(const std::string& host) const {
    return "http://" + host + ":" + std::to_string(port()) + "/c.gif";
}

void AnalyticsPeer::setFault(Fault fault, int count) {
    std::lock_guard<std::mutex> lock(mu_);
    fault_ = fault;
    faultCount_ = count;
}

std::string AnalyticsPeer::percentDecode(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hexDigit(s[i + 1]) >= 0 && hexDigit(s[i + 2]) >= 0) {
            out += static_cast<char>(hexDigit(s[i + 1]) * 16 + hexDigit(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::map<std::string, std::string> AnalyticsPeer::parseQuery(const std::string& query, std::vector<std::string>* keys) {
    std::map<std::string, std::string> out;
    size_t pos = 0;
    while (pos <= query.size()) {
        size_t amp = query.find('&', pos);
        std::string pair = query.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
        if (!pair.empty()) {
            size_t eq = pair.find('=');
            std::string k = percentDecode(pair.substr(0, eq));
            std::string v = eq == std::string::npos ? std::string() : percentDecode(pair.substr(eq + 1));
            if (keys) keys->push_back(k);
            out[k] = v;
        }
        if (amp == std::string::npos) break;
        pos = amp + 1;
    }
    return out;
}

std::string AnalyticsPeer::md5Hex(const std::string& text) {
    static const char* digits = "0123456789abcdef";
    std::string raw = md5Raw(text), out;
    for (unsigned char c : raw) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::optional<std::string> AnalyticsPeer::desEcb(const std::string& data, const std::string& keyText, bool encrypt) {
    loadProviders();
    unsigned char key[8] = {0};
    std::memcpy(key, keyText.data(), std::min<size_t>(8, keyText.size()));
    return cipher(EVP_des_ecb(), key, nullptr, encrypt, true, data);
}

std::string AnalyticsPeer::base64(const std::string& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

std::optional<std::string> AnalyticsPeer::unbase64(const std::string& text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out(text.size() / 4 * 3 + 1, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return std::nullopt;
    size_t pad = 0;
    if (!text.empty() && text.back() == '=') ++pad;
    if (text.size() > 1 && text[text.size() - 2] == '=') ++pad;
    out.resize(static_cast<size_t>(n) - pad);
    return out;
}

std::string AnalyticsPeer::sealConfig(const nlohmann::json& payload, const std::string& time,
                                      const std::string& lastModified, const std::string& configKeyText, int code) {
    std::string key = md5Hex(time + configKeyText).substr(0, 8);
    auto sealed = desEcb(payload.dump(), key, true);
    nlohmann::json body = {{"code", code}, {"data", base64(sealed.value_or(""))}, {"time", time}};
    if (!lastModified.empty()) body["lastModifiedTime"] = lastModified;
    return body.dump();
}

void AnalyticsPeer::setConfig(const std::string& path, const nlohmann::json& payload, const std::string& time,
                              const std::string& lastModifiedTime, int code, int status) {
    HttpResponse r =
        HttpResponse::json(sealConfig(payload, time, lastModifiedTime, options_.configKeyText, code), status);
    http_.respond("GET", path, r);
}

std::vector<HttpRequest> AnalyticsPeer::configRequests(const std::string& path) const {
    std::vector<HttpRequest> out;
    for (auto& r : http_.requests()) {
        if (r.path == path) out.push_back(r);
    }
    return out;
}

std::optional<std::string> AnalyticsPeer::openPost(const HttpRequest& request, CollectedReport& report) const {
    auto target = parseQuery(request.query);
    if (target["act"] != "mbsdkdata" || target["enc"] != "b64") return std::nullopt;
    try {
        report.postRetries = std::stol(target["EC"]);
    } catch (...) {
        report.postRetries = -1;
    }
    std::string smk = target["smkdata"];
    if (smk.size() < 8) return std::nullopt;
    size_t keyLen = static_cast<size_t>(std::stoul(smk.substr(0, 8)));
    std::string hex = smk.substr(8), cipherKey;
    if (hex.size() % 2) return std::nullopt;
    for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = hexDigit(hex[i]), lo = hexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        cipherKey += static_cast<char>(hi * 16 + lo);
    }
    // RSA-decrypt the AES key text.
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(rsa_->key, nullptr);
    std::string plain(64, '\0');
    size_t plainLen = plain.size();
    bool ok = ctx && EVP_PKEY_decrypt_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
              EVP_PKEY_decrypt(ctx, reinterpret_cast<unsigned char*>(plain.data()), &plainLen,
                               reinterpret_cast<const unsigned char*>(cipherKey.data()), cipherKey.size()) == 1;
    EVP_PKEY_CTX_free(ctx);
    if (!ok || plainLen < keyLen) return std::nullopt;
    std::string aesKeyText = plain.substr(0, keyLen);
    // Body: the length as eight digits (the Base64 text after it may begin
    // with digits too), then Base64 of the AES text.
    const std::string& body = request.body;
    const size_t digits = 8;
    if (body.size() < digits || body.find_first_not_of("0123456789") < digits) return std::nullopt;
    size_t length = static_cast<size_t>(std::stoul(body.substr(0, digits)));
    auto sealed = unbase64(body.substr(digits));
    if (!sealed) return std::nullopt;
    std::string k = md5Raw(aesKeyText);
    auto opened = cipher(EVP_aes_128_cbc(), reinterpret_cast<const unsigned char*>(k.data()),
                         reinterpret_cast<const unsigned char*>(k.data()), false, false, *sealed);
    if (!opened || opened->size() < length) return std::nullopt;
    report.postLengthOk = request.header("Content-Length") == std::to_string(body.size());
    return opened->substr(0, length);
}

HttpResponse AnalyticsPeer::onReport(const HttpRequest& request) {
    CollectedReport report;
    report.method = request.method;
    report.host = trim(request.header("Host"));
    report.target = request.target;
    if (request.method == "POST") {
        report.query = openPost(request, report).value_or("");
    } else {
        report.query = request.query;
    }
    report.params = parseQuery(report.query, &report.keys);
    report.keyValid = !report.query.empty() &&
                      md5Hex(report.param("act") + report.param("time") + options_.signingText) == report.param("key");

    Fault fault = Fault::None;
    {
        std::lock_guard<std::mutex> lock(mu_);
        attempts_.push_back(report);
        if (faultCount_ != 0 && fault_ != Fault::None) {
            fault = fault_;
            if (faultCount_ > 0 && --faultCount_ == 0) fault_ = Fault::None;
        }
        if (fault == Fault::None) reports_.push_back(report);
    }
    HttpResponse r;
    switch (fault) {
        case Fault::None:
            r = HttpResponse::withStatus(200);
            r.headers.push_back({"Content-Type", "image/gif"});
            break;
        case Fault::Status500:
            r = HttpResponse::withStatus(500);
            break;
        case Fault::CloseBeforeHead:
            r = HttpResponse::withStatus(200);
            r.cutAfter = 0;
            break;
        case Fault::NoAnswer:
            r.neverAnswer = true;
            break;
        case Fault::FakeOkInNon200:
            r = HttpResponse::withStatus(503);
            r.reason = "Unavailable, not 200 OK";
            break;
    }
    return r;
}

std::vector<CollectedReport> AnalyticsPeer::reports() const {
    std::lock_guard<std::mutex> lock(mu_);
    return reports_;
}

std::vector<CollectedReport> AnalyticsPeer::reportsWithAct(const std::string& act) const {
    std::vector<CollectedReport> out;
    for (auto& r : reports()) {
        if (r.act() == act) out.push_back(r);
    }
    return out;
}

std::size_t AnalyticsPeer::reportCount() const {
    std::lock_guard<std::mutex> lock(mu_);
    return reports_.size();
}

bool AnalyticsPeer::waitForReports(std::size_t count, int timeoutMs) const {
    return waitUntil([&] { return reportCount() >= count; }, std::chrono::milliseconds(timeoutMs));
}

std::vector<CollectedReport> AnalyticsPeer::attempts() const {
    std::lock_guard<std::mutex> lock(mu_);
    return attempts_;
}

std::size_t AnalyticsPeer::attemptCount() const {
    std::lock_guard<std::mutex> lock(mu_);
    return attempts_.size();
}

void AnalyticsPeer::clearReports() {
    std::lock_guard<std::mutex> lock(mu_);
    reports_.clear();
    attempts_.clear();
}

}  // namespace orvane::testing
