#pragma once
// A small asynchronous TCP client socket: connect, write and
// read-up-to-a-delimiter, each with a time-out, with the outcomes reported to
// a delegate on a queue of the caller's choice (in the order they happen).
// The blocking work runs on a private serial queue and waits with poll() on
// the socket and a wake-up descriptor, so disconnect() ends any wait at once.
//
// Each connection reports exactly one disconnect: when the peer closes, an
// operation fails or times out, or disconnect() is called while connected.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform {
class DispatchQueue;
}

namespace statvo {

class StatvoAsyncSocketDelegate {
public:
    virtual ~StatvoAsyncSocketDelegate() = default;
    virtual void socketDidConnectToHost(const std::string& host, unsigned port) = 0;
    virtual void socketDidWriteDataWithTag(long) {}
    virtual void socketDidReadData(const std::string& data, long tag) = 0;
    // error: 0 none (closed by disconnect()), otherwise one of the codes below.
    virtual void socketDidDisconnect(int error) = 0;
};

class StatvoAsyncSocket : public std::enable_shared_from_this<StatvoAsyncSocket> {
public:
    enum Error : int {
        kNoError = 0,
        kConnectFailed = 1,
        kConnectTimeout = 3,  // the one code callers tell apart
        kReadTimeout = 4,
        kWriteTimeout = 5,
        kClosedByPeer = 7,
        kIoError = 8,
    };

    static std::shared_ptr<StatvoAsyncSocket> create(std::weak_ptr<StatvoAsyncSocketDelegate> delegate,
                                                     std::shared_ptr<platform::DispatchQueue> delegateQueue);
    ~StatvoAsyncSocket();

    // False (with `error`) when the connect cannot be started.
    bool connectToHost(const std::string& host, unsigned port, std::chrono::milliseconds timeout, std::string* error);
    void disconnect();
    void writeData(const std::string& data, std::chrono::milliseconds timeout, long tag);
    void readDataToData(const std::string& delimiter, std::chrono::milliseconds timeout, long tag);
    bool isConnected() const { return connected_.load(); }

private:
    StatvoAsyncSocket(std::weak_ptr<StatvoAsyncSocketDelegate> delegate,
                      std::shared_ptr<platform::DispatchQueue> queue);
    // Waits for `events` on the socket; 1 ready, 0 timed out, -1 woken or failed.
    int waitFor(short events, std::chrono::steady_clock::time_point deadline);
    void closeWithError(int error);  // on the I/O queue
    void deliver(std::function<void(StatvoAsyncSocketDelegate&)> call);
    void drainWake();

    std::weak_ptr<StatvoAsyncSocketDelegate> delegate_;
    std::shared_ptr<platform::DispatchQueue> delegateQueue_;
    std::shared_ptr<platform::DispatchQueue> ioQueue_;
    int wakeFd_ = -1;
    int fd_ = -1;                          // touched on the I/O queue only
    std::atomic<std::uint64_t> epoch_{0};  // bumped by each connect and disconnect
    std::atomic<bool> connected_{false};
    std::string buffer_;  // bytes read past the last delimiter
};

}  // namespace statvo
