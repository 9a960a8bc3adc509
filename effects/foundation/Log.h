#pragma once
// The effects engine's log: one printf-style function per level, a
// process-wide level mask, and an optional callback that takes the lines
// instead of standard output (the application routes them into its own log).

#include <cstdint>

namespace SaffraFilter {

// Bits of the level mask.
enum LogLevelBit : uint8_t {
    kLogInfo = 1,
    kLogWarn = 2,
    kLogError = 4,
    kLogDebug = 8,
    kLogTrace = 16,
};

// Which levels are written; Info, Warn and Error at start.
extern uint8_t g_logLevel;

// A callback taking the formatted line, and one taking the line and the
// level bit. The first installed one of the two, in that order, receives
// every line whose level is enabled; with neither, lines go to stdout as
// "[tag-Level]: text". Pass null to remove.
using LogCallback = void (*)(const char* line);
using LogLevelCallback = void (*)(const char* line, int level);
void SetLogCallback(LogCallback callback);
void SetLogLevelCallback(LogLevelCallback callback);

void _LogDebug(const char* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));
void _LogInfo(const char* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));
void _LogWarn(const char* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));
void _LogError(const char* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Trace lines reach a callback only; they are never printed.
void _LogTrace(const char* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));
void _LogVerbose(const char* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace SaffraFilter
