#pragma once

#include <chrono>
#include <functional>
#include <string>

// The logging service's own diagnostics (rolling, deletion, compression,
// appender failures). They go to the system log, never through the service
// itself, so a broken appender cannot recurse into itself.
void ATHLogDiagnostic(const std::string& text);

// printf-style convenience.
void ATHLogDiagnosticf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A date in the diagnostics' and descriptions' form, "2024-03-05 06:07:09
// +0000": UTC, to the second (earlier fractions cut off).
std::string ATHLogDateText(std::chrono::system_clock::time_point t);

// Tests observe the diagnostics through this tap (empty function: none).
void ATHLogSetDiagnosticTap(std::function<void(const std::string&)> tap);
