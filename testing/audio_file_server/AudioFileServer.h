#pragma once
// An HTTP/1.1 file server on 127.0.0.1 for tests of audio stream clients:
// serves byte bodies by path to GET and HEAD, answers 404 for anything else,
// and can pace a body (bytes per second), hold its first byte back, or cut
// it off after some bytes by closing the connection.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvane::testing {

class AudioFileServer {
public:
    struct File {
        std::vector<uint8_t> body;
        std::string contentType = "application/octet-stream";
        int status = 200;
        size_t bytesPerSecond = 0;  // 0: as fast as the socket takes it
        int firstByteDelayMs = 0;
        long cutAfter = -1;      // >= 0: close after this many body bytes
        bool holdAtCut = false;  // at cutAfter keep the connection open, sending nothing, until the client goes
    };

    AudioFileServer();
    ~AudioFileServer();
    AudioFileServer(const AudioFileServer&) = delete;
    AudioFileServer& operator=(const AudioFileServer&) = delete;

    void serve(const std::string& path, File file);
    std::string url(const std::string& path) const;
    int port() const { return port_; }
    // Requests seen, as "METHOD /path".
    std::vector<std::string> requests();
    // Body bytes sent over all connections.
    uint64_t bytesSent() const { return bytesSent_.load(); }
    void stop();

private:
    void acceptLoop();
    void handle(int fd);

    int listenFd_ = -1;
    int wakeFds_[2] = {-1, -1};
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<uint64_t> bytesSent_{0};
    std::thread acceptThread_;
    std::mutex lock_;
    std::map<std::string, File> files_;
    std::vector<std::string> requests_;
    std::vector<std::thread> connections_;
};

}  // namespace orvane::testing
