#include "media/audio/audio_engine/base/EngineLog.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

namespace {
std::atomic<EngineLogFunc> gs_LogFunc{nullptr};
std::atomic<TickSource> gTickSource{nullptr};
std::mutex gPathLock;
std::string gs_LogPath;
bool gHasLogPath = false;
constexpr const char* kZQAudioVersion = "MAC:10.100.104:525";
}  // namespace

void InstallEngineLogHook(EngineLogFunc hook) {
    if (hook == nullptr) return;
    EngineLogFunc expected = nullptr;
    gs_LogFunc.compare_exchange_strong(expected, hook);
}

void SetEngineLogPath(const char* path) {
    std::lock_guard<std::mutex> g(gPathLock);
    gHasLogPath = path != nullptr;
    gs_LogPath = path ? path : "";
}

const char* GetEngineLogPath() {
    std::lock_guard<std::mutex> g(gPathLock);
    return gHasLogPath ? gs_LogPath.c_str() : nullptr;
}

void PrintOutputDebug(const char* format, va_list args) {
    char line[1024];
    std::memset(line, 0, sizeof line);
    std::vsnprintf(line, sizeof line, format, args);
    if (EngineLogFunc hook = gs_LogFunc.load()) {
        hook(line);
    } else {
        std::fputs(line, stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
}

void OutputDebugInfo(const char* format, ...) {
    va_list args;
    va_start(args, format);
    PrintOutputDebug(format, args);
    va_end(args);
}

uint32_t GetExactTickCount() {
    if (TickSource source = gTickSource.load(std::memory_order_relaxed)) return source();
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                                 static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

void SetTickSourceForTesting(TickSource source) { gTickSource.store(source); }

bool SleepMs(int ms) {
    timespec ts{};
    ts.tv_sec = ms / 1000;
    ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    if (nanosleep(&ts, nullptr) != 0) {
        OutputDebugInfo("nanosleep returning early!");
        return false;
    }
    return true;
}

int Round(double x) { return static_cast<int>(x > 0 ? x + 0.5 : x - 0.5); }

std::string GetPlaceString(const char* name, const char* file, int line) {
    // The base name: what follows the last separator of either kind; a path
    // without any separator gives an empty name.
    std::string base;
    if (file) {
        const std::string path = file;
        const size_t last = path.find_last_of("/\\");
        if (last != std::string::npos) base = path.substr(last + 1);
    }
    return std::string(name ? name : "") + ":" + base + ":" + std::to_string(line);
}

const char* GetSdkVersion() { return kZQAudioVersion; }

bool IsAllZeroInRecordedData(const void* pcm, int samples) {
    if (samples <= 0) return true;
    const int16_t* s = static_cast<const int16_t*>(pcm);
    for (int i = 0; i < samples; ++i)
        if (s[i] != 0) return false;
    return true;
}

uint32_t QuickCalcEnergy(const void* pcm, int samples) {
    if (samples <= 0) return 0xFFFFFFFFu;
    const int16_t* s = static_cast<const int16_t*>(pcm);
    uint32_t peak = 0;
    for (int i = 0; i < samples; i += 5) {
        uint32_t v = static_cast<uint32_t>(std::abs(static_cast<int>(s[i])));
        if (v > peak) peak = v;
    }
    return peak;
}

uint32_t ConvertFloatTo16Bit(const float* in, int16_t* out, uint32_t inBytes) {
    if (inBytes == 0) return 0xFFFFFFFFu;
    uint32_t n = inBytes / 4;
    for (uint32_t i = 0; i < n; ++i) {
        float v = std::nearbyint(in[i] * 32768.0f);
        if (v > 32767.0f) v = 32767.0f;
        if (v < -32768.0f) v = -32768.0f;
        out[i] = static_cast<int16_t>(v);
    }
    return inBytes / 2;
}

void MixStereoToMono(const float* in, float* out, int frames) {
    for (int i = 0; i < frames; ++i) out[i] = (in[2 * i] + in[2 * i + 1]) * 0.5f;
}
