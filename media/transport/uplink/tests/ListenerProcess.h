#pragma once
// The listening transport of orvane_uplink_listener (see
// ListenerTransportMain.cpp) seen from the parent: started with its
// arguments, every line it writes collected by a reader thread, the frames
// it pulled parsed with their monotonic arrival time.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace uplink_test {

struct PulledFrame {
    int64_t atNs = 0;     // steady clock of the listener (the same clock as ours)
    std::string payload;  // the frame's bytes as the pull returned them
};

class ListenerProcess {
public:
    ListenerProcess() = default;
    ~ListenerProcess();
    ListenerProcess(const ListenerProcess&) = delete;
    ListenerProcess& operator=(const ListenerProcess&) = delete;

    // Starts the program; true once it answered "ready" within the time.
    bool start(const std::string& program, const std::vector<std::string>& args, std::chrono::milliseconds timeout);
    std::vector<PulledFrame> frames() const;
    // Asks it to leave; kills it when it does not end within the time.
    // Returns its exit status (-1 when killed or not started).
    int stop(std::chrono::milliseconds timeout);

private:
    void read();

    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::thread m_reader;
    mutable std::mutex m_mu;
    std::vector<std::string> m_lines;
    std::vector<PulledFrame> m_frames;
};

}  // namespace uplink_test
