#include "media/video/pipeline/PipelineUtils.h"

#include <sys/time.h>
#include <sys/utsname.h>

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "media/video/pipeline/ZQVideolibLoger.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/ProcessInfo.h"

std::uint32_t TimerUtils::getTickCount() { return std::uint32_t(platform::nowMonotonicMs()); }

std::int64_t Gettime_ms() {
    timeval tv{};
    if (gettimeofday(&tv, nullptr) != 0) return 0;
    return std::int64_t(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}
std::int64_t time_ms() { return Gettime_ms(); }
std::int64_t time_us() {
    timeval tv{};
    if (gettimeofday(&tv, nullptr) != 0) return 0;
    return std::int64_t(tv.tv_sec) * 1000000 + tv.tv_usec;
}

namespace {
struct DecisionState {
    bool started = false;
    std::uint32_t lastTick = 0;
    float remainder = 0;
    std::int32_t lastSkip = 0;
    std::int32_t calls = 0;
    // The tick of the previous counted call, and whether the gap before it
    // already held frames that never reached the stage.
    bool counted = false;
    std::uint32_t lastCallTick = 0;
    bool lastGapMissedFrames = false;
};
// Not locked: every stage that thins runs on the GL queue.
DecisionState g_decision;
}  // namespace

void FrameRateController::resetDecisionState() { g_decision = DecisionState{}; }

bool FrameRateController::shouldDrop(std::int64_t, std::int32_t sourceFPS, std::int32_t destinationFPS) {
    auto& st = g_decision;
    const std::uint32_t now = TimerUtils::getTickCount();
    if (!st.started) {
        st.started = true;
        st.lastTick = now;
    }
    if (destinationFPS >= sourceFPS || sourceFPS <= 0 || destinationFPS <= 0) return false;
    ++st.calls;
    const std::int32_t skip = sourceFPS - destinationFPS;
    if (skip != st.lastSkip) {
        st.remainder = 0;
        st.lastSkip = skip;
    }
    const float interval = 1000.0f / float(skip);
    float elapsed = float(std::uint32_t(now - st.lastTick)) + st.remainder;
    // A stage slower than the camera sees fewer frames than the source rate
    // says: the frames lost before it have thinned the stream already, and
    // each counts as one of the drops due. Without that, frames that come
    // further apart than the drop interval would all be dropped and the
    // encoder would get none. A gap is taken as lost frames only beyond half
    // a frame period of jitter, and only when the gap before it held lost
    // frames too, so that a single pause is not mistaken for a slow stage.
    const float period = 1000.0f / float(sourceFPS);
    const float gap = st.counted ? float(std::uint32_t(now - st.lastCallTick)) : 0.0f;
    st.counted = true;
    st.lastCallTick = now;
    const bool gapMissedFrames = gap >= 1.5f * period;
    const bool slowStage = gapMissedFrames && st.lastGapMissedFrames;
    st.lastGapMissedFrames = gapMissedFrames;
    if (slowStage) {
        elapsed -= (gap / period - 1.0f) * interval;
        if (elapsed < interval) {
            // Lost frames beyond the drops due are not carried on: a slow
            // spell is not followed by a run of frames kept.
            st.remainder = std::max(elapsed, 0.0f);
            st.lastTick = now;
            return false;
        }
    }
    if (elapsed < interval) return false;
    st.remainder = elapsed - interval;
    if (st.remainder > 1000.0f / float(sourceFPS)) {
        st.remainder = 0;
        ZQV_ERROR("iIntervalTime is too long,iRemainTime=%f", double(st.remainder));
    }
    st.lastTick = now;
    return true;
}

namespace ZQSafe {
namespace {
bool isKind(const nlohmann::json& v, Kind k) {
    switch (k) {
        case Kind::String:
            return v.is_string();
        case Kind::Number:
            return v.is_number() || v.is_boolean();
        case Kind::Dictionary:
            return v.is_object();
        case Kind::Array:
            return v.is_array();
        case Kind::None:
            return false;
    }
    return false;
}
const nlohmann::json* find(const nlohmann::json& dict, const std::string& key) {
    if (!dict.is_object()) return nullptr;
    auto it = dict.find(key);
    return it == dict.end() ? nullptr : &*it;
}
}  // namespace

nlohmann::json objectForKey(const nlohmann::json& dict, const std::string& key, Kind expected,
                            const nlohmann::json& fallback) {
    const auto* v = find(dict, key);
    return v && isKind(*v, expected) ? *v : fallback;
}
std::optional<std::string> stringForKey(const nlohmann::json& dict, const std::string& key) {
    const auto* v = find(dict, key);
    if (v && v->is_string()) return v->get<std::string>();
    return std::nullopt;
}
std::optional<double> numberForKey(const nlohmann::json& dict, const std::string& key) {
    const auto* v = find(dict, key);
    if (v && v->is_number()) return v->get<double>();
    if (v && v->is_boolean()) return v->get<bool>() ? 1.0 : 0.0;
    return std::nullopt;
}
std::int64_t integerForKey(const nlohmann::json& dict, const std::string& key, std::int64_t fallback) {
    auto n = numberForKey(dict, key);
    return n ? std::int64_t(*n) : fallback;
}
nlohmann::json stringForKeyCompatibleNumber(const nlohmann::json& dict, const std::string& key) {
    const auto* v = find(dict, key);
    return v && (v->is_string() || v->is_number()) ? *v : nlohmann::json();
}
nlohmann::json numberForKeyCompatibleString(const nlohmann::json& dict, const std::string& key) {
    const auto* v = find(dict, key);
    return v && (v->is_number() || v->is_string()) ? *v : nlohmann::json();
}
}  // namespace ZQSafe

namespace {
std::string unameMachine() {
    utsname u{};
    return uname(&u) == 0 ? std::string(u.machine) : std::string();
}
}  // namespace

std::string ZVDeviceInfo::modelName() {
    static const std::string name = unameMachine();
    return name;
}
bool ZVDeviceInfo::modelNameNewerOrEqualIphone7() {
    const std::string m = modelName();
    return m.rfind("iPhone", 0) == 0 && std::atoi(m.c_str() + 6) > 8;
}
std::string ZVDeviceInfo::systemVersion() { return platform::ProcessInfo::operatingSystemVersion(); }
std::string ZVDeviceInfo::appVersion() { return platform::Bundle::shortVersion(); }
std::string ZVDeviceInfo::deviceModel() { return unameMachine(); }
std::int64_t ZVDeviceInfo::cpuFrequency() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("cpu MHz", 0) == 0) {
            auto colon = line.find(':');
            if (colon != std::string::npos) return std::int64_t(std::atof(line.c_str() + colon + 1) * 1e6);
        }
    }
    return 0;
}
std::string ZVDeviceInfo::cpuType() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("model name", 0) == 0) {
            auto colon = line.find(':');
            if (colon != std::string::npos) return line.substr(std::min(line.size(), colon + 2)).substr(0, 127);
        }
    }
    return {};
}

namespace {
std::optional<std::string> firstLine(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
    return line;
}
}  // namespace

std::optional<std::string> ZVDeviceInfo::getDeviceMacAddress() {
    std::error_code ec;
    std::vector<std::filesystem::path> names;
    for (const auto& e : std::filesystem::directory_iterator("/sys/class/net", ec)) names.push_back(e.path());
    std::sort(names.begin(), names.end());
    for (const auto& n : names) {
        if (n.filename() == "lo") continue;
        if (auto a = firstLine(n / "address"); a && !a->empty() && *a != "00:00:00:00:00:00") {
            std::transform(a->begin(), a->end(), a->begin(), [](unsigned char c) { return char(std::tolower(c)); });
            return a;
        }
    }
    std::printf("Error: if_nametoindex error/n");
    return std::nullopt;
}

std::optional<std::string> ZVDeviceInfo::getIDFV() { return firstLine("/sys/class/dmi/id/product_serial"); }

std::string ZVDeviceInfo::bundleID() { return platform::Bundle::bundleIdentifier(); }

std::optional<std::string> ZVDeviceInfo::getSysInfoByName(const char* name) {
    if (!name || !*name) return std::nullopt;
    std::string rel(name);
    if (rel.find("..") != std::string::npos || rel.find('/') != std::string::npos) return std::nullopt;
    std::replace(rel.begin(), rel.end(), '.', '/');
    return firstLine(std::filesystem::path("/proc/sys") / rel);
}

std::string ZVDeviceInfo::hwModel() { return firstLine("/sys/class/dmi/id/product_name").value_or(deviceModel()); }

std::uint32_t ZVDeviceInfo::batteryLevel() {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/sys/class/power_supply", ec)) {
        if (firstLine(e.path() / "type").value_or("") != "Battery") continue;
        if (auto c = firstLine(e.path() / "capacity")) return std::uint32_t(std::max(0, std::atoi(c->c_str())));
    }
    return 0;
}

std::uint32_t ZVDeviceInfo::screenBrightness() {
    std::error_code ec;
    double value = 1.0;
    bool any = false;
    for (const auto& e : std::filesystem::directory_iterator("/sys/class/backlight", ec)) {
        auto b = firstLine(e.path() / "brightness"), m = firstLine(e.path() / "max_brightness");
        if (b && m && std::atof(m->c_str()) > 0) {
            value = std::atof(b->c_str()) / std::atof(m->c_str());
            any = true;
        }
    }
    return any ? std::uint32_t(value * 100) : 100;
}

std::string ZVURL::URLEncodedString(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string ZVURL::URLDecodedString(const std::string& s) {
    std::string out;
    auto val = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && val(s[i + 1]) >= 0 && val(s[i + 2]) >= 0) {
            out += char(val(s[i + 1]) * 16 + val(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}
