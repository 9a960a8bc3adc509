#pragma once
// An HTTP server on loopback whose every answer never ends: after a 200 head
// it writes body bytes for as long as the client reads them, either chunked
// (no length at all) or under a Content-Length it never reaches. For clients
// that must bound what they take. Writes block while the client does not
// read, so the server itself holds no more than one block per connection.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvane::testing {

class HttpFloodServer {
public:
    enum class Length { Chunked, Declared };
    // `declared`: the Content-Length sent with Length::Declared; the body
    // written stops short of it.
    explicit HttpFloodServer(Length length, std::uint64_t declared = 4ull << 30);
    ~HttpFloodServer();
    HttpFloodServer(const HttpFloodServer&) = delete;
    HttpFloodServer& operator=(const HttpFloodServer&) = delete;

    bool start();
    void stop();
    std::string url(const std::string& path) const;

    // Bytes of the answers written after their heads (chunk framing
    // included), over all connections.
    std::uint64_t bodyBytesSent() const { return sent_; }
    std::size_t requestsSeen() const { return requests_; }

private:
    void acceptLoop();
    void serve(int fd);

    const Length length_;
    const std::uint64_t declared_;
    int listenFd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<std::uint64_t> sent_{0};
    std::atomic<std::size_t> requests_{0};
    std::thread acceptor_;
    std::mutex mu_;
    std::vector<std::thread> connections_;
    std::vector<int> fds_;
};

}  // namespace orvane::testing
