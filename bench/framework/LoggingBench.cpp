// Throughput of the logging service into rolling files, the cost of a line
// that no appender admits, and of laying out one line.
#include <benchmark/benchmark.h>

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "framework/logging/ATHLogQueueFormatter.h"
#include "framework/logging/ATHLogger.h"
#include "testing/TempDir.h"

namespace {

orvane::testing::TempDir& logDir() {
    static auto* dir = new orvane::testing::TempDir("athlog-bench");
    return *dir;
}

void configureOnce() {
    static bool done = [] {
        ATHFileLoggerConfig config;  // the application's limits: 20 files of 10 MB within 200 MB
        config.logsDirectory = logDir().path().c_str();
        ATHLogger::configFileLoggerWith(config);
        return true;
    }();
    (void)done;
}

// Context switches so far of the file-event thread, which watches the log
// file (0 while it does not exist).
std::uint64_t fileEventThreadSwitches() {
    std::uint64_t total = 0;
    DIR* d = ::opendir("/proc/self/task");
    if (!d) return 0;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::string base = std::string("/proc/self/task/") + e->d_name;
        std::string name;
        std::getline(std::ifstream(base + "/comm") >> std::ws, name);
        if (name != "orvane.fileevt") continue;
        std::ifstream status(base + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.find("voluntary_ctxt_switches:") != std::string::npos)
                total += std::strtoull(line.substr(line.find(':') + 1).c_str(), nullptr, 10);
    }
    ::closedir(d);
    return total;
}

// Asynchronous lines, the way the application logs; the flush at the end of
// each batch makes the measured time include the file writes.
void BM_LogLinesToRollingFiles(benchmark::State& state) {
    configureOnce();
    const int batch = static_cast<int>(state.range(0));
    const std::uint64_t switches = fileEventThreadSwitches();
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i)
            ATHLogInfo("Bench", "meeting %d joined by user %d with %s", i, i * 7, "audio+video");
        ATHLogger::flushAll();
    }
    state.SetItemsProcessed(state.iterations() * batch);
    // How often the file-event thread woke per line written.
    state.counters["fileevt_wakeups_per_line"] =
        double(fileEventThreadSwitches() - switches) / double(state.iterations() * batch);
}
BENCHMARK(BM_LogLinesToRollingFiles)->Arg(1000)->UseRealTime();

// A verbose line: the file appender (level 7) does not take it and the
// console is silent in release mode.
void BM_FilteredOutLine(benchmark::State& state) {
    configureOnce();
    for (auto _ : state) ATHLogVerbose("Bench", "mouse at %d,%d", 10, 20);
    ATHLogger::flushAll();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FilteredOutLine)->UseRealTime();

// A synchronous line: returns only after the file has it.
void BM_SynchronousLine(benchmark::State& state) {
    configureOnce();
    for (auto _ : state)
        ATHLogger::log(false, ATHLogLevelAll, ATHLogFlagInfo, __FILE__, __func__, __LINE__, "Bench", "sync %d", 1);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SynchronousLine)->UseRealTime();

// One line laid out by the queue formatter: mode 1 with its own date
// formatter (as the service uses it), mode 0 with the thread's.
void BM_FormatLine(benchmark::State& state) {
    ATHLogQueueFormatter formatter(static_cast<uint64_t>(state.range(0)));
    const ATHLogMessage message("joined", ATHLogLevelAll, ATHLogFlagInfo, "/src/App/MeetingView.mm", "join", 42,
                                "Meeting", std::chrono::system_clock::now());
    for (auto _ : state) benchmark::DoNotOptimize(formatter.formatLogMessage(message));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatLine)->Arg(1)->Arg(0);

}  // namespace
