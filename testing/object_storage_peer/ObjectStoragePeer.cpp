#include "testing/object_storage_peer/ObjectStoragePeer.h"

#include <algorithm>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/objectstorage/ObjectStorageClient.h"

namespace orvane::testing {

namespace {

std::string pemOf(int (*write)(BIO*, void*), void* obj) {
    BIO* bio = BIO_new(BIO_s_mem());
    write(bio, obj);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return out;
}

std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string unescape(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string sha256Hex(const std::string& data) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        out += hex[md[i] >> 4];
        out += hex[md[i] & 15];
    }
    return out;
}

}  // namespace

TestCertificate TestCertificate::generate() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* x = X509_new();
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 86400);
    X509_set_pubkey(x, key);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    X509_set_issuer_name(x, name);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, x, x, nullptr, nullptr, 0);
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                              std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
        X509_add_ext(x, ext, -1);
        X509_EXTENSION_free(ext);
    }
    X509_sign(x, key, EVP_sha256());
    TestCertificate c;
    c.certPem = pemOf([](BIO* b, void* o) { return PEM_write_bio_X509(b, static_cast<X509*>(o)); }, x);
    c.keyPem = pemOf(
        [](BIO* b, void* o) {
            return PEM_write_bio_PrivateKey(b, static_cast<EVP_PKEY*>(o), nullptr, nullptr, 0, nullptr, nullptr);
        },
        key);
    X509_free(x);
    EVP_PKEY_free(key);
    return c;
}

std::string TestCertificate::writeCertificate(const std::string& path) const {
    std::ofstream(path) << certPem;
    return path;
}

ObjectStoragePeer::ObjectStoragePeer(TestCertificate certificate) : cert_(std::move(certificate)) {}

ObjectStoragePeer::~ObjectStoragePeer() { stop(); }

bool ObjectStoragePeer::start() {
    // A client that goes away mid-answer must not end the test process.
    ::signal(SIGPIPE, SIG_IGN);
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    BIO* cb = BIO_new_mem_buf(cert_.certPem.data(), static_cast<int>(cert_.certPem.size()));
    BIO* kb = BIO_new_mem_buf(cert_.keyPem.data(), static_cast<int>(cert_.keyPem.size()));
    X509* x = PEM_read_bio_X509(cb, nullptr, nullptr, nullptr);
    EVP_PKEY* k = PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr);
    BIO_free(cb);
    BIO_free(kb);
    const bool ok = x && k && SSL_CTX_use_certificate(ctx, x) == 1 && SSL_CTX_use_PrivateKey(ctx, k) == 1;
    X509_free(x);
    EVP_PKEY_free(k);
    if (!ok) {
        SSL_CTX_free(ctx);
        return false;
    }
    ctx_ = ctx;
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listenFd_, 16) != 0) return false;
    socklen_t len = sizeof a;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    if (::pipe2(wakeFd_, O_CLOEXEC) != 0) return false;
    acceptThread_ = std::thread([this] { acceptLoop(); });
    return true;
}

void ObjectStoragePeer::stop() {
    {
        std::lock_guard<std::mutex> l(mu_);
        if (stopping_ || listenFd_ < 0) return;
        stopping_ = true;
    }
    cv_.notify_all();
    if (wakeFd_[1] >= 0) (void)!::write(wakeFd_[1], "x", 1);
    if (acceptThread_.joinable()) acceptThread_.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> l(mu_);
        workers.swap(workers_);
    }
    for (auto& w : workers) w.join();
    ::close(listenFd_);
    ::close(wakeFd_[0]);
    ::close(wakeFd_[1]);
    SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
    ctx_ = nullptr;
}

void ObjectStoragePeer::addCredentials(const std::string& id, const std::string& secret, const std::string& token) {
    std::lock_guard<std::mutex> l(mu_);
    creds_[id] = {secret, token};
}

void ObjectStoragePeer::failNext(int status, int count) {
    std::lock_guard<std::mutex> l(mu_);
    failStatus_ = status;
    failCount_ = count;
}

void ObjectStoragePeer::setHold(bool hold) {
    {
        std::lock_guard<std::mutex> l(mu_);
        hold_ = hold;
    }
    cv_.notify_all();
}

void ObjectStoragePeer::dropHeld() {
    {
        std::lock_guard<std::mutex> l(mu_);
        ++dropGeneration_;
    }
    cv_.notify_all();
}

namespace {
bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}
}  // namespace

void ObjectStoragePeer::holdKeysEndingWith(const std::string& suffix) {
    std::lock_guard<std::mutex> l(mu_);
    heldSuffixes_.push_back(suffix);
}

void ObjectStoragePeer::releaseKeysEndingWith(const std::string& suffix) {
    {
        std::lock_guard<std::mutex> l(mu_);
        std::erase(heldSuffixes_, suffix);
    }
    cv_.notify_all();
}

void ObjectStoragePeer::failKeysEndingWith(const std::string& suffix, int status) {
    std::lock_guard<std::mutex> l(mu_);
    failedSuffixes_.emplace_back(suffix, status);
}

std::vector<ObjectStoragePeer::Put> ObjectStoragePeer::puts() const {
    std::lock_guard<std::mutex> l(mu_);
    return puts_;
}

std::optional<std::string> ObjectStoragePeer::object(const std::string& bucket, const std::string& key) const {
    std::lock_guard<std::mutex> l(mu_);
    auto it = objects_.find("/" + bucket + "/" + key);
    if (it == objects_.end()) return std::nullopt;
    return it->second;
}

std::size_t ObjectStoragePeer::heldCount() const {
    std::lock_guard<std::mutex> l(mu_);
    return held_;
}

void ObjectStoragePeer::acceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard<std::mutex> l(mu_);
        // Connections that are over are joined, so that a long run keeps no
        // stacks of threads that have ended.
        std::erase_if(workers_, [&](std::thread& w) {
            if (std::find(finished_.begin(), finished_.end(), w.get_id()) == finished_.end()) return false;
            std::erase(finished_, w.get_id());
            w.join();
            return true;
        });
        workers_.emplace_back([this, fd] {
            serve(fd);
            std::lock_guard<std::mutex> g(mu_);
            finished_.push_back(std::this_thread::get_id());
        });
    }
}

void ObjectStoragePeer::serve(int fd) {
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
    SSL_set_fd(ssl, fd);
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    auto done = [&] {
        SSL_shutdown(ssl);
        SSL_free(ssl);
        ::close(fd);
    };
    if (SSL_accept(ssl) != 1) return done();
    std::string in;
    char buf[16384];
    std::size_t headerEnd;
    while ((headerEnd = in.find("\r\n\r\n")) == std::string::npos) {
        const int n = SSL_read(ssl, buf, sizeof buf);
        if (n <= 0 || in.size() > 65536) return done();
        in.append(buf, static_cast<std::size_t>(n));
    }
    std::istringstream head(in.substr(0, headerEnd));
    std::string method, target, version, line;
    head >> method >> target >> version;
    std::getline(head, line);
    std::map<std::string, std::string> headers;
    while (std::getline(head, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        headers[lower(line.substr(0, colon))] = value;
    }
    const std::size_t length = headers.count("content-length") ? std::stoul(headers["content-length"]) : 0;
    std::string body = in.substr(headerEnd + 4);
    while (body.size() < length) {
        const int n = SSL_read(ssl, buf, sizeof buf);
        if (n <= 0) return done();
        body.append(buf, static_cast<std::size_t>(n));
    }

    Put put;
    const std::string path = unescape(target);
    const auto slash = path.find('/', 1);
    if (slash != std::string::npos) {
        put.bucket = path.substr(1, slash - 1);
        put.key = path.substr(slash + 1);
    }
    put.body = body;
    {
        std::lock_guard<std::mutex> l(mu_);
        const std::string auth = headers["authorization"];
        const auto colon = auth.find(':');
        if (method == "PUT" && auth.rfind("OVS ", 0) == 0 && colon != std::string::npos) {
            auto c = creds_.find(auth.substr(4, colon - 4));
            const std::string digest = sha256Hex(body);
            if (c != creds_.end() && headers["x-ovs-security-token"] == c->second.second &&
                headers["x-ovs-content-sha256"] == digest) {
                const std::string expected = platform::ObjectStorageClient::sign(
                    c->second.first, platform::ObjectStorageClient::stringToSign(
                                         put.bucket, put.key, headers["x-ovs-date"], c->second.second, digest));
                put.signatureOk = expected == auth.substr(colon + 1);
            }
        }
    }
    std::unique_lock<std::mutex> l(mu_);
    put.id = ++nextId_;
    const auto heldByKey = [&] {
        return std::any_of(heldSuffixes_.begin(), heldSuffixes_.end(),
                           [&](const std::string& suffix) { return endsWith(put.key, suffix); });
    };
    if (hold_ || heldByKey()) {
        puts_.push_back(put);
        ++held_;
        const std::uint64_t generation = dropGeneration_;
        cv_.wait(l, [&] { return !(hold_ || heldByKey()) || stopping_ || dropGeneration_ != generation; });
        --held_;
        const bool dropped = dropGeneration_ != generation;
        std::erase_if(puts_, [&](const Put& p) { return p.id == put.id; });
        if (stopping_ || dropped) {
            l.unlock();
            return done();
        }
    }
    const auto failedByKey = std::find_if(failedSuffixes_.begin(), failedSuffixes_.end(),
                                          [&](const auto& f) { return endsWith(put.key, f.first); });
    if (failedByKey != failedSuffixes_.end()) {
        put.status = failedByKey->second;
    } else if (failCount_ > 0) {
        --failCount_;
        put.status = failStatus_;
    } else {
        put.status = put.signatureOk ? 200 : 403;
    }
    if (put.status == 200) objects_["/" + put.bucket + "/" + put.key] = body;
    puts_.push_back(put);
    l.unlock();
    const std::string reason = put.status == 200 ? "OK" : "Error";
    const std::string answer =
        "HTTP/1.1 " + std::to_string(put.status) + " " + reason + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
    done();
}

}  // namespace orvane::testing
