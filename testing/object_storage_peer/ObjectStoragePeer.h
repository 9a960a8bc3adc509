#pragma once
// The object-storage side for tests: an HTTPS server on 127.0.0.1 (OpenSSL,
// with a certificate made at test time) that takes signed PUTs of objects,
// checks each signature against the credentials it was given, and keeps the
// bodies it accepted. Fault knobs: answer the next puts with a status, or hold
// puts unanswered (after reading their bodies) until released; the same per
// object, for the objects whose key ends with a given text.

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvane::testing {

// A self-signed certificate for 127.0.0.1 and localhost, made with OpenSSL.
struct TestCertificate {
    std::string certPem, keyPem;
    static TestCertificate generate();
    // Writes the certificate (the CA file a client trusts) and returns its path.
    std::string writeCertificate(const std::string& path) const;
};

class ObjectStoragePeer {
public:
    struct Put {
        std::string bucket, key, body;
        bool signatureOk = false;
        int status = 0;  // 0 while held
        std::uint64_t id = 0;
    };

    explicit ObjectStoragePeer(TestCertificate certificate);
    ~ObjectStoragePeer();
    ObjectStoragePeer(const ObjectStoragePeer&) = delete;
    ObjectStoragePeer& operator=(const ObjectStoragePeer&) = delete;

    bool start();
    void stop();
    std::uint16_t port() const { return port_; }
    std::string endpointHost() const { return "127.0.0.1:" + std::to_string(port_); }

    void addCredentials(const std::string& accessKeyId, const std::string& secret, const std::string& token);
    // The next `count` puts are answered with this status (body still read).
    void failNext(int status, int count = 1);
    void setHold(bool hold);
    // Ends every held put without an answer and without keeping its body (a
    // client that went away); holding stays on for later puts.
    void dropHeld();
    // Puts of objects whose key ends with `suffix` are held until that
    // suffix is released, or answered with `status` (every such put).
    void holdKeysEndingWith(const std::string& suffix);
    void releaseKeysEndingWith(const std::string& suffix);
    void failKeysEndingWith(const std::string& suffix, int status);

    std::vector<Put> puts() const;
    std::optional<std::string> object(const std::string& bucket, const std::string& key) const;
    std::size_t heldCount() const;

private:
    void acceptLoop();
    void serve(int fd);

    TestCertificate cert_;
    void* ctx_ = nullptr;  // SSL_CTX
    int listenFd_ = -1;
    int wakeFd_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    std::thread acceptThread_;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    bool stopping_ = false;
    bool hold_ = false;
    std::uint64_t dropGeneration_ = 0;
    std::uint64_t nextId_ = 0;
    std::size_t held_ = 0;
    std::vector<std::thread> workers_;
    std::vector<std::thread::id> finished_;
    std::map<std::string, std::pair<std::string, std::string>> creds_;  // id -> (secret, token)
    int failStatus_ = 0, failCount_ = 0;
    std::vector<std::string> heldSuffixes_;
    std::vector<std::pair<std::string, int>> failedSuffixes_;
    std::vector<Put> puts_;
    std::map<std::string, std::string> objects_;  // "/bucket/key" -> body
};

}  // namespace orvane::testing
