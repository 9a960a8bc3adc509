// The log SDK's costs: formatting one line, handing a line to a module's file
// logger from the caller's thread, and zipping a log folder for upload.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "framework/logging/ATHLogger.h"
#include "logupload/log/CWLog.h"
#include "logupload/log/CWLogFormatter.h"
#include "logupload/log/CWLogger.h"
#include "logupload/upload/CWLogCompressor.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "testing/TempDir.h"

namespace {

orvane::testing::TempDir& scratch() {
    static orvane::testing::TempDir dir("bench-logupload");
    static bool once = [] {
        platform::Bundle::setDirectoryRoot(dir.path());
        platform::UserDefaults::setRootDirectory(dir / "defaults");
        CWLog::sharedInstance().resetForTesting((dir / "caches" / "CWLogs").string());
        return true;
    }();
    (void)once;
    return dir;
}

void BM_FormatLine(benchmark::State& state) {
    scratch();
    auto module = std::make_shared<CWLogModule>(CWLogLevelInfo, "Parlen");
    auto message = CWLogMessage::messageWithFlag(CWLogFlagInfo, "member 123456 joined chat room 987654 with 12 others",
                                                 module, "room", "", "onJoin", 42, 1000, std::nullopt, std::nullopt,
                                                 std::nullopt, std::nullopt);
    auto formatter = CWLogFormatter::defaultFormatter();
    for (auto _ : state) benchmark::DoNotOptimize(formatter->cwFormatLogMessage(message));
}
BENCHMARK(BM_FormatLine);

void BM_LogLineToModuleFile(benchmark::State& state) {
    scratch();
    auto& log = CWLog::sharedInstance();
    static const bool added = [&] {
        log.addLogger(CWLogger::fileLoggerWithModule(CWLogModule::moduleWithName("Parlen")));
        return true;
    }();
    (void)added;
    int n = 0;
    for (auto _ : state)
        log.log(CWLogFlagInfo, "Parlen", "", __FILE__, "", 0, "member %d joined chat room 987654", ++n);
    CWLog::flush();  // the writes themselves finish outside the timed loop
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogLineToModuleFile);

void BM_ZipLogFolder(benchmark::State& state) {
    auto& dir = scratch();
    const auto folder = dir / "zipsrc" / "CWLogs";
    const std::size_t fileBytes = static_cast<std::size_t>(state.range(0));
    std::mt19937 rng(7);
    for (const char* module : {"Clawden", "Parlen", "ZQServiceSDK"}) {
        std::filesystem::create_directories(folder / module);
        std::ofstream out(folder / module / "org.orvane.Orvane 2026-01-01 10-00-00.log");
        std::string line;
        for (std::size_t written = 0; written < fileBytes; written += line.size()) {
            line = "#" + std::to_string(rng() % 100000) + " 2026/01/01 10:00:00:000 Info [" + module + "] member " +
                   std::to_string(rng()) + " joined\n";
            out << line;
        }
    }
    const auto zip = (dir / "zipsrc" / "out.zip").string();
    for (auto _ : state) {
        std::filesystem::remove(zip);
        if (!CWLogCompressor::zipFolder(folder.string(), zip)) state.SkipWithError("zip failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 3 * fileBytes));
}
BENCHMARK(BM_ZipLogFolder)->Arg(256 << 10)->Arg(5 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
