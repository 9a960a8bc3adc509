#include "platform/foundation/Bundle.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <mutex>

namespace platform {

namespace {

struct BundleState {
    std::mutex m;
    BundleInfo info;
    std::filesystem::path root;
};

BundleState& state() {
    static BundleState* s = new BundleState();
    return *s;
}

std::filesystem::path home() {
    if (const char* h = std::getenv("HOME"); h && *h) return h;
    return "/tmp";
}

// $VAR when it is set to an absolute path, else ~/<fallback>.
std::filesystem::path xdg(const char* var, const char* fallback) {
    if (const char* v = std::getenv(var); v && v[0] == '/') return v;
    return home() / fallback;
}

std::filesystem::path rootOverride() {
    std::lock_guard<std::mutex> lk(state().m);
    return state().root;
}

}  // namespace

void Bundle::configureMain(BundleInfo info) {
    std::lock_guard<std::mutex> lk(state().m);
    state().info = std::move(info);
}

BundleInfo Bundle::mainInfo() {
    std::lock_guard<std::mutex> lk(state().m);
    return state().info;
}

std::string Bundle::bundleIdentifier() { return mainInfo().bundleIdentifier; }
std::string Bundle::name() { return mainInfo().name; }
std::string Bundle::shortVersion() { return mainInfo().shortVersion; }
std::string Bundle::buildNumber() { return mainInfo().buildNumber; }

nlohmann::json Bundle::infoValue(const std::string& key) {
    BundleInfo i = mainInfo();
    if (key == "CFBundleIdentifier") return i.bundleIdentifier;
    if (key == "CFBundleName") return i.name;
    if (key == "CFBundleShortVersionString") return i.shortVersion;
    if (key == "CFBundleVersion") return i.buildNumber;
    if (i.info.is_object()) {
        auto it = i.info.find(key);
        if (it != i.info.end()) return *it;
    }
    return nullptr;
}

std::filesystem::path Bundle::executablePath() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    buf[n] = '\0';
    return buf;
}

std::filesystem::path Bundle::applicationSupportDirectory() {
    auto r = rootOverride();
    if (!r.empty()) return r / "support";
    return xdg("XDG_DATA_HOME", ".local/share") / "orvane";
}

std::filesystem::path Bundle::documentsDirectory() { return applicationSupportDirectory() / "Documents"; }

std::filesystem::path Bundle::cachesDirectory() {
    auto r = rootOverride();
    if (!r.empty()) return r / "caches";
    return xdg("XDG_CACHE_HOME", ".cache") / "orvane";
}

std::filesystem::path Bundle::preferencesDirectory() {
    auto r = rootOverride();
    if (!r.empty()) return r / "config";
    return xdg("XDG_CONFIG_HOME", ".config") / "orvane";
}

void Bundle::setDirectoryRoot(const std::filesystem::path& root) {
    std::lock_guard<std::mutex> lk(state().m);
    state().root = root;
}

}  // namespace platform
