#include "testing/TlsFront.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace orvane::testing {
namespace {
std::string pem(int (*write)(BIO*, void*), void* object) {
    BIO* b = BIO_new(BIO_s_mem());
    write(b, object);
    char* data = nullptr;
    const long n = BIO_get_mem_data(b, &data);
    std::string out(data, static_cast<std::size_t>(n));
    BIO_free(b);
    return out;
}
}  // namespace

TlsFront::TlsFront(std::uint16_t backendPort, std::vector<std::string> extraHostNames)
    : backendPort_(backendPort), names_(std::move(extraHostNames)) {}

TlsFront::~TlsFront() { stop(); }

std::string TlsFront::writeCertificate(const std::string& path) const {
    std::ofstream(path) << certPem_;
    return path;
}

bool TlsFront::start() {
    ::signal(SIGPIPE, SIG_IGN);
    // A self-signed certificate for the loopback names.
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
    std::string alt = "IP:127.0.0.1,DNS:localhost";
    for (const auto& n : names_) alt += ",DNS:" + n;
    for (auto [nid, value] :
         {std::pair{NID_subject_alt_name, alt.c_str()}, std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
        X509_add_ext(x, ext, -1);
        X509_EXTENSION_free(ext);
    }
    X509_sign(x, key, EVP_sha256());
    certPem_ = pem([](BIO* b, void* o) { return PEM_write_bio_X509(b, static_cast<X509*>(o)); }, x);
    keyPem_ = pem(
        [](BIO* b, void* o) {
            return PEM_write_bio_PrivateKey(b, static_cast<EVP_PKEY*>(o), nullptr, nullptr, 0, nullptr, nullptr);
        },
        key);
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    const bool ok = SSL_CTX_use_certificate(ctx, x) == 1 && SSL_CTX_use_PrivateKey(ctx, key) == 1;
    X509_free(x);
    EVP_PKEY_free(key);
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

void TlsFront::stop() {
    if (stopping_.exchange(true)) return;
    if (wakeFd_[1] >= 0) (void)!::write(wakeFd_[1], "x", 1);
    if (acceptThread_.joinable()) acceptThread_.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(mu_);
        workers.swap(workers_);
    }
    for (auto& t : workers) t.join();
    for (int fd : {listenFd_, wakeFd_[0], wakeFd_[1]})
        if (fd >= 0) ::close(fd);
    if (ctx_) SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
    ctx_ = nullptr;
}

void TlsFront::acceptLoop() {
    while (!stopping_) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard<std::mutex> lock(mu_);
        workers_.emplace_back([this, fd] { serve(fd); });
    }
}

// Decrypts the client's bytes onto a plain connection to the backend and
// encrypts the backend's answer back, until either side closes.
void TlsFront::serve(int fd) {
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
    SSL_set_fd(ssl, fd);
    const int backend = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(backendPort_);
    if (SSL_accept(ssl) == 1 && ::connect(backend, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        char buf[16384];
        bool open = true;
        while (open && !stopping_) {
            // Bytes already decrypted inside OpenSSL count as readable.
            pollfd fds[3] = {{fd, POLLIN, 0}, {backend, POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
            if (SSL_pending(ssl) == 0 && ::poll(fds, 3, 30000) <= 0) break;
            if (fds[2].revents) break;
            if (SSL_pending(ssl) > 0 || (fds[0].revents & (POLLIN | POLLHUP))) {
                const int n = SSL_read(ssl, buf, sizeof buf);
                if (n <= 0) break;
                for (int sent = 0; sent < n;) {
                    const ssize_t w = ::send(backend, buf + sent, static_cast<std::size_t>(n - sent), MSG_NOSIGNAL);
                    if (w <= 0) {
                        open = false;
                        break;
                    }
                    sent += static_cast<int>(w);
                }
            }
            if (fds[1].revents & (POLLIN | POLLHUP)) {
                const ssize_t n = ::recv(backend, buf, sizeof buf, 0);
                if (n <= 0) break;
                if (SSL_write(ssl, buf, static_cast<int>(n)) <= 0) break;
            }
        }
    }
    SSL_shutdown(ssl);
    SSL_free(ssl);
    ::close(backend);
    ::close(fd);
}

}  // namespace orvane::testing
