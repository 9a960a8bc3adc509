#pragma once
// A media engine in a process of its own, for tests and benchmarks that need
// two engines in one room (the engine is one per process). The parent starts
// the `orvane_engine_process` program and talks to it in lines over its
// standard input and output; see main.cpp for the commands.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace orvane::testing::engine {

class EngineProcess {
public:
    EngineProcess() = default;
    ~EngineProcess();
    EngineProcess(const EngineProcess&) = delete;
    EngineProcess& operator=(const EngineProcess&) = delete;

    // Starts the program and waits for its first line; returns that line
    // ("ready ..." when the engine joined), empty when it did not come in time.
    std::string start(const std::string& program, const std::vector<std::string>& args,
                      std::chrono::milliseconds timeout);
    // Sends one command and returns the answer line; empty on time-out or
    // when the process ended.
    std::string command(const std::string& line, std::chrono::milliseconds timeout);
    // Asks the process to leave and end; kills it when it does not within
    // the time. Returns its exit status (-1 when killed or not started).
    int stop(std::chrono::milliseconds timeout);
    pid_t pid() const { return m_pid; }

private:
    std::string readLine(std::chrono::milliseconds timeout);

    pid_t m_pid = -1;
    int m_in = -1;   // its standard input
    int m_out = -1;  // its standard output
    std::string m_buffer;
};

}  // namespace orvane::testing::engine
