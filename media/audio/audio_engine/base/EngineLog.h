#pragma once
// The audio engine's log sink, tick and the small free-standing helpers every
// engine class uses. One log hook is installed per process (the first non-null
// one wins); without it lines go to standard output.

#include <cstdarg>
#include <cstdint>
#include <string>

using EngineLogFunc = void (*)(const char* line);

// Installs the process-wide log hook unless one is installed already.
void InstallEngineLogHook(EngineLogFunc hook);
// The log directory given when the engine was created (empty when none).
void SetEngineLogPath(const char* path);
const char* GetEngineLogPath();

// Formats one line (at most 1023 characters) and hands it to the hook.
void OutputDebugInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
void PrintOutputDebug(const char* format, va_list args);

// Milliseconds of the monotonic clock as a wrapping 32-bit value; compare by
// 32-bit differences. Tests may replace the source with a settable clock.
uint32_t GetExactTickCount();
using TickSource = uint32_t (*)();
void SetTickSourceForTesting(TickSource source);  // nullptr restores the clock

// Sleeps once; false (and a log line) when the sleep was interrupted.
bool SleepMs(int ms);

// The low 32 bits of an object's address, as log lines print objects.
inline unsigned LogTag(const void* object) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(object)); }

// Halves away from zero.
int Round(double x);

// "name:file:line" with the file's base name; the label of converters.
std::string GetPlaceString(const char* name, const char* file, int line);
#define ZQ_PLACE GetPlaceString(__func__, __FILE__, __LINE__).c_str()

const char* GetSdkVersion();

// True when samples <= 0 or every 16-bit sample is zero.
bool IsAllZeroInRecordedData(const void* pcm, int samples);
// Largest magnitude among every fifth 16-bit sample; 0xFFFFFFFF for samples <= 0.
uint32_t QuickCalcEnergy(const void* pcm, int samples);
// inBytes / 4 floats scaled by 32768, rounded and saturated; returns inBytes / 2.
uint32_t ConvertFloatTo16Bit(const float* in, int16_t* out, uint32_t inBytes);
void MixStereoToMono(const float* in, float* out, int frames);
