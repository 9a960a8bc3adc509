#include "platform/foundation/Bundle.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

bool Bundle::createPrivateDirectory(const std::filesystem::path& dir, std::error_code& ec) {
    constexpr mode_t kMode = 0700;
    ec.clear();
    if (dir.empty()) {
        ec = std::make_error_code(std::errc::invalid_argument);
        return false;
    }
    const std::filesystem::path target = dir.lexically_normal();
    const std::filesystem::path own[] = {applicationSupportDirectory().lexically_normal(),
                                         cachesDirectory().lexically_normal(),
                                         preferencesDirectory().lexically_normal()};
    auto isOwn = [&](const std::filesystem::path& p) {
        if (p == target) return true;
        for (const auto& root : own) {
            if (root.empty()) continue;
            auto [r, q] = std::mismatch(root.begin(), root.end(), p.begin(), p.end());
            if (r == root.end()) return true;  // the root itself or inside it
        }
        return false;
    };
    std::filesystem::path built;
    for (const auto& part : target) {
        if (part.empty()) continue;  // the end of a path written with a final "/"
        built /= part;
        if (::mkdir(built.c_str(), kMode) == 0) continue;
        if (errno != EEXIST) {
            ec = std::error_code(errno, std::generic_category());
            return false;
        }
        if (!isOwn(built)) continue;
        struct stat st {};
        if (::stat(built.c_str(), &st) != 0) {
            ec = std::error_code(errno, std::generic_category());
            return false;
        }
        if (!S_ISDIR(st.st_mode)) {
            ec = std::make_error_code(std::errc::not_a_directory);
            return false;
        }
        if (st.st_uid != ::geteuid() || (st.st_mode & 07777) == kMode) continue;
        // Only the folder asked for must end private; a parent that cannot
        // be tightened still holds it.
        if (::chmod(built.c_str(), kMode) != 0 && built == target) {
            ec = std::error_code(errno, std::generic_category());
            return false;
        }
    }
    return true;
}

void Bundle::setDirectoryRoot(const std::filesystem::path& root) {
    std::lock_guard<std::mutex> lk(state().m);
    state().root = root;
}

}  // namespace platform
