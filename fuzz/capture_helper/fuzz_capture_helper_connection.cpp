// The application's end of the helper socket over a real socket pair, the
// helper's side written by the input: the bytes (cut in two where the first
// byte says) may hold replies to the calls the application has out (call
// ids 1 to 4), replies to calls it never made or already had answered,
// requests of any method, and frames that do not decode. Whatever arrives,
// each reply handler runs at most once, nothing runs after the end, and the
// end comes once the peer has stopped writing: the connection never hangs on
// what it was sent.
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/xpc/OVXPCConnection.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

struct Seen {
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;
    int ends = 0;
    int afterEnd = 0;
    std::array<int, 5> replies{};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto queue = platform::DispatchQueue::createSerial("orvane.fuzz.xpc");
    if (size == 0) return 0;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
    auto seen = std::make_shared<Seen>();
    auto connection = OVXPCConnection::create(fds[0], queue);
    connection->setRequestHandler([seen](const OVXPCMessage& request, OVXPCConnection::Answer answer) {
        {
            std::lock_guard<std::mutex> g(seen->mutex);
            if (seen->ended) ++seen->afterEnd;
        }
        if (request.method == OVXPCMethod::GetToken)
            answer({{"token", std::string("media-token")}});
        else
            answer({});
    });
    connection->setEndHandler([seen](bool) {
        std::lock_guard<std::mutex> g(seen->mutex);
        seen->ended = true;
        ++seen->ends;
        seen->changed.notify_all();
    });
    connection->resume();
    for (int i = 1; i <= 4; ++i)
        connection->send(OVXPCMethod::UpperCaseString, {{"text", std::string("call")}}, [seen, i](const OVXPCMessage&) {
            std::lock_guard<std::mutex> g(seen->mutex);
            if (seen->ended) ++seen->afterEnd;
            ++seen->replies[static_cast<std::size_t>(i)];
        });

    const std::size_t cut = 1 + data[0] % size;
    writeAll(fds[1], data + 1, cut - 1);
    writeAll(fds[1], data + cut, size - cut);
    ::shutdown(fds[1], SHUT_WR);
    {
        std::unique_lock<std::mutex> lock(seen->mutex);
        // The end must come once the peer stopped writing; a connection
        // still waiting after this long hangs on what it was sent.
        check(seen->changed.wait_for(lock, std::chrono::seconds(5), [&] { return seen->ended; }));
    }
    // Whatever was queued before the end has run; let anything queued
    // after it run too before looking.
    auto drained = std::make_shared<std::atomic<bool>>(false);
    queue->async([drained] { *drained = true; });
    while (!*drained) std::this_thread::yield();
    connection.reset();
    ::close(fds[1]);
    std::lock_guard<std::mutex> g(seen->mutex);
    check(seen->ends == 1);
    check(seen->afterEnd == 0);
    for (int count : seen->replies) check(count <= 1);
    return 0;
}
