#pragma once
// Small services every video stage uses: the millisecond pipeline clock, the
// frame decimator, type-checked reads of the configuration dictionary, device
// facts for the reports, and URL percent-encoding.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

class TimerUtils {
public:
    // Monotonic milliseconds as an unsigned 32-bit count that wraps; reads
    // the replaceable clock of the platform layer so tests can move it.
    static std::uint32_t getTickCount();
};
// Wall-clock milliseconds / microseconds; 0 when the clock cannot be read.
std::int64_t Gettime_ms();
std::int64_t time_ms();
std::int64_t time_us();

// Thins a source frame rate down to a destination rate: one frame is dropped
// every 1000 / (source - destination) ms, with the remainder carried so the
// average is exact. The callers pass the capture rate their frames carry,
// which the capture statistics stage has replaced with the measured one.
// When the frames keep reaching the caller more than one camera period apart
// (a stage slower than the camera), those lost before it count as drops, so
// it hands on what it takes up to the destination rate instead of nothing.
// The decision state belongs to the process, not to a controller: the GL
// stages that thin are routed one at a time on the GL queue, and the one that
// takes over goes on from where the other left the drop pattern.
class FrameRateController {
public:
    bool shouldDrop(std::int64_t pts, std::int32_t sourceFPS, std::int32_t destinationFPS);

    // Starts the process-wide decision state over, as at process start.
    static void resetDecisionState();

    std::int64_t lastPts0 = 0, lastPts1 = 0, lastPts2 = 0;
};

// Type-checked reads of a configuration dictionary (the "Safe" accessors):
// the value when it has the expected kind, else the fallback.
namespace ZQSafe {
enum class Kind { None, String, Number, Dictionary, Array };
nlohmann::json objectForKey(const nlohmann::json& dict, const std::string& key, Kind expected,
                            const nlohmann::json& fallback = nullptr);
std::optional<std::string> stringForKey(const nlohmann::json& dict, const std::string& key);
std::optional<double> numberForKey(const nlohmann::json& dict, const std::string& key);
std::int64_t integerForKey(const nlohmann::json& dict, const std::string& key, std::int64_t fallback);
// The value when it is a string or else a number, unconverted.
nlohmann::json stringForKeyCompatibleNumber(const nlohmann::json& dict, const std::string& key);
nlohmann::json numberForKeyCompatibleString(const nlohmann::json& dict, const std::string& key);
}  // namespace ZQSafe

// Device facts for the analytics reports, from what Linux offers.
class ZVDeviceInfo {
public:
    static std::string modelName();  // uname machine field, cached
    static bool modelNameNewerOrEqualIphone7();
    static std::string systemVersion();
    static std::string appVersion();
    static std::string deviceModel();    // uname machine field, not cached
    static std::int64_t cpuFrequency();  // hertz from /proc/cpuinfo, 0 when unknown
    static std::string cpuType();
    static std::optional<std::string> getNetWorkInfo() { return std::nullopt; }
    // Link-level address of the first non-loopback interface, lower case.
    static std::optional<std::string> getDeviceMacAddress();
    static std::string getIDFA() { return "0000"; }
    // The platform serial number when the system lets us read it.
    static std::optional<std::string> getIDFV();
    static std::string bundleID();
    // Kernel facts by name (a /proc/sys path below "sys/", e.g. "kernel.osrelease").
    static std::optional<std::string> getSysInfoByName(const char* name);
    static std::string platform() { return deviceModel(); }
    static std::string hwModel();
    // Percentage of the first battery, 0 without one.
    static std::uint32_t batteryLevel();
    // Percentage of the last backlight read, 100 without one.
    static std::uint32_t screenBrightness();
};

class ZVURL {
public:
    // Percent-escapes everything but unreserved characters (so also
    // "!*'();:@&=+$,/?%#[]").
    static std::string URLEncodedString(const std::string& s);
    static std::string URLDecodedString(const std::string& s);
};
