#pragma once
// A small loopback server for tests: TCP and/or UDP on 127.0.0.1, an
// ephemeral port, its own poll thread, per-connection handlers and faults
// that can be switched on while it runs. Test peers of the wire protocols are
// built on it.

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace orvane::testing {

using Bytes = std::vector<std::uint8_t>;
using Millis = std::chrono::milliseconds;

// One fault, applied to one outgoing message (one send call or one datagram).
struct Fault {
    enum class Kind {
        Drop,       // the message is not sent at all
        Duplicate,  // the message is sent twice
        Delay,      // sent after `pause` (later messages of a stream queue behind it)
        Reorder,    // held back and sent right after the next message
        Cut,        // the first `bytes` bytes now, the rest after `pause`
        Truncate,   // the first `bytes` bytes, then the connection is closed
        Close,      // the connection is closed instead of sending the message
        Garbage,    // `bytes` random bytes are sent instead (0: as many as the message)
    };
    Kind kind = Kind::Drop;
    Millis pause{0};
    std::size_t bytes = 0;

    static Fault drop() { return {Kind::Drop}; }
    static Fault duplicate() { return {Kind::Duplicate}; }
    static Fault delay(Millis d) { return {Kind::Delay, d}; }
    static Fault reorder() { return {Kind::Reorder}; }
    static Fault cut(std::size_t prefix, Millis pause) { return {Kind::Cut, pause, prefix}; }
    static Fault truncate(std::size_t prefix) { return {Kind::Truncate, Millis{0}, prefix}; }
    static Fault close() { return {Kind::Close}; }
    static Fault garbage(std::size_t n = 0) { return {Kind::Garbage, Millis{0}, n}; }
};

class LoopbackServer;

// Handle of one accepted TCP connection. Cheap to copy; stays usable after the
// connection has gone (sends are then ignored).
class StreamConn {
public:
    StreamConn(LoopbackServer* server, int id) : server_(server), id_(id) {}
    int id() const { return id_; }
    bool send(std::span<const std::uint8_t> bytes, Millis after = Millis{0});
    bool send(std::string_view text, Millis after = Millis{0});
    void close();  // after the output queued so far has been written
    void abort();  // at once, with a reset
    LoopbackServer& server() const { return *server_; }
    // In onClose: the server closed it (close, abort), not the peer.
    bool closedHere() const { return closedHere_; }

private:
    friend class LoopbackServer;
    LoopbackServer* server_;
    int id_;
    bool closedHere_ = false;
};

// Per-connection behaviour: the server makes one from the factory for every
// accepted connection. Called on the server thread.
class StreamHandler {
public:
    virtual ~StreamHandler() = default;
    virtual void onOpen(StreamConn&) {}
    // Bytes just received, in order; the handler keeps what it has not used.
    virtual void onData(StreamConn& conn, std::span<const std::uint8_t> bytes) = 0;
    // The peer closed, the connection failed, or the server closed it.
    virtual void onClose(StreamConn&) {}
};
using StreamHandlerFactory = std::function<std::unique_ptr<StreamHandler>()>;

// Sender of a received datagram, for replies.
struct DatagramPeer {
    LoopbackServer* server;
    sockaddr_in address;
    bool reply(std::span<const std::uint8_t> bytes) const;
    std::uint16_t port() const { return ntohs(address.sin_port); }
};
using DatagramHandler = std::function<void(const DatagramPeer& from, std::span<const std::uint8_t> bytes)>;

class LoopbackServer {
public:
    struct Options {
        bool tcp = true;
        bool udp = false;
        std::uint16_t port = 0;  // 0: ephemeral (TCP and UDP then share one number)
        std::string name = "loopback";
    };

    LoopbackServer();
    explicit LoopbackServer(Options options);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // Set before start().
    void onStream(StreamHandlerFactory factory);
    void onDatagram(DatagramHandler handler);

    // Binds, listens and starts the thread; false when binding fails. Started
    // again after stop(), it binds the port(s) it had before.
    bool start();
    void stop();  // closes every socket and joins the thread; idempotent

    std::uint16_t tcpPort() const { return tcpPort_; }
    std::uint16_t udpPort() const { return udpPort_; }
    std::uint16_t port() const { return tcpPort_ ? tcpPort_ : udpPort_; }
    std::string host() const { return "127.0.0.1"; }

    // Faults, usable from any thread at any time.
    void queueFault(Fault fault);  // applies to the next message sent
    void queueFaults(std::vector<Fault> faults);
    void clearFaults();
    void setDelay(Millis delay);        // added to every message
    void setSilent(bool silent);        // never answer: input read and discarded
    void setAccepting(bool accepting);  // false: connections wait in the backlog
    // Seeded random loss of datagrams in both directions, as a lossy network
    // between this server and its peers has it (0: none). Streams are
    // untouched: their transport repairs loss by itself.
    void setDatagramLoss(unsigned percent, std::uint32_t seed = 1);

    // Output, usable from any thread.
    // `after` delays this message (and everything queued behind it).
    bool send(int connId, std::span<const std::uint8_t> bytes, Millis after = Millis{0});
    bool sendTo(const sockaddr_in& to, std::span<const std::uint8_t> bytes);
    void close(int connId);
    void abort(int connId);
    void closeAll();
    std::vector<int> connectionIds() const;
    // The socket of an open connection (-1 when there is none), for tests that
    // look at its options.
    int nativeHandle(int connId) const;

    // Counters for tests to wait on.
    std::size_t connectionsAccepted() const { return accepted_; }
    std::size_t connectionsOpen() const;
    std::size_t connectionsClosed() const { return closed_; }
    std::size_t datagramsReceived() const { return datagrams_; }
    std::size_t bytesReceived() const { return bytesIn_; }
    std::size_t messagesSent() const { return messagesOut_; }
    // Datagrams the loss above took, arriving and leaving.
    std::size_t datagramsLostIn() const { return lostIn_; }
    std::size_t datagramsLostOut() const { return lostOut_; }

private:
    struct Out {
        std::chrono::steady_clock::time_point due;
        Bytes bytes;
        bool close = false;  // close the connection when this entry comes up
    };
    struct Conn {
        int id = 0;
        int fd = -1;
        std::unique_ptr<StreamHandler> handler;
        std::deque<Out> out;
        Bytes writing;
        std::size_t written = 0;
        std::chrono::steady_clock::time_point lastDue{};
        bool held = false;
        Bytes heldBytes;
        bool gone = false;
        bool closedHere = false;  // by close() or abort(), not by the peer
    };
    struct Datagram {
        std::chrono::steady_clock::time_point due;
        sockaddr_in to;
        Bytes bytes;
    };

    void run();
    void wake();
    void acceptAll();
    void readConn(const std::shared_ptr<Conn>& c);
    void readDatagrams();
    void flush();                                                        // under mu_
    bool flushConn(Conn& c, std::chrono::steady_clock::time_point now);  // under mu_; false: close it
    void finishConn(const std::shared_ptr<Conn>& c);
    std::chrono::steady_clock::time_point enqueueTime(Conn* c, Millis extra);  // under mu_
    bool takeFault(Fault& f);                                                  // under mu_
    void enqueueStream(Conn& c, Bytes bytes, Millis after);                    // under mu_, faults applied
    void enqueueDatagram(const sockaddr_in& to, Bytes bytes);                  // under mu_, faults applied

    Options options_;
    StreamHandlerFactory factory_;
    DatagramHandler datagramHandler_;
    int listenFd_ = -1;
    int udpFd_ = -1;
    int wakeFd_ = -1;
    std::uint16_t tcpPort_ = 0;
    std::uint16_t udpPort_ = 0;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    bool started_ = false;

    mutable std::recursive_mutex mu_;
    std::map<int, std::shared_ptr<Conn>> conns_;
    std::vector<std::shared_ptr<Conn>> closing_;  // closed under the lock, reported by the loop
    std::deque<Fault> faults_;
    Millis delay_{0};
    std::atomic<bool> silent_{false};
    std::atomic<bool> accepting_{true};
    std::vector<Datagram> udpOut_;
    bool udpHeld_ = false;
    Datagram udpHeldDatagram_{};
    int nextId_ = 1;

    std::atomic<std::size_t> accepted_{0};
    std::atomic<std::size_t> closed_{0};
    std::atomic<std::size_t> datagrams_{0};
    bool loseDatagram();  // under mu_
    unsigned lossPercent_ = 0;
    std::uint32_t lossState_ = 1;
    std::atomic<std::size_t> lostIn_{0}, lostOut_{0};
    std::atomic<std::size_t> bytesIn_{0};
    std::atomic<std::size_t> messagesOut_{0};
};

// Random bytes for garbage faults and tests.
Bytes randomBytes(std::size_t n);

}  // namespace orvane::testing
