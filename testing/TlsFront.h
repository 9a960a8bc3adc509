#pragma once
// HTTPS in front of a plain loopback HTTP test server: a TLS listener on
// 127.0.0.1 with a certificate made at start (for 127.0.0.1, localhost and
// the extra host names given), which hands every decrypted connection to
// the plain server and its answers back. Clients trust the certificate
// through the file written by writeCertificate().

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvane::testing {

class TlsFront {
public:
    // `backendPort`: the plain server on 127.0.0.1.
    TlsFront(std::uint16_t backendPort, std::vector<std::string> extraHostNames = {});
    ~TlsFront();
    TlsFront(const TlsFront&) = delete;
    TlsFront& operator=(const TlsFront&) = delete;

    bool start();
    void stop();
    std::uint16_t port() const { return port_; }
    // Writes the certificate (PEM) and returns the path.
    std::string writeCertificate(const std::string& path) const;

private:
    void acceptLoop();
    void serve(int fd);

    std::uint16_t backendPort_;
    std::vector<std::string> names_;
    std::string certPem_, keyPem_;
    void* ctx_ = nullptr;  // SSL_CTX
    int listenFd_ = -1;
    int wakeFd_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptThread_;
    std::mutex mu_;
    std::vector<std::thread> workers_;
};

}  // namespace orvane::testing
