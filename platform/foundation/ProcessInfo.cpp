#include "platform/foundation/ProcessInfo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/JsonFile.h"

namespace platform {

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// "zh_CN.UTF-8@x" -> "zh-CN"; "C" / "POSIX" / "" -> "".
std::string localeToTag(std::string locale) {
    if (auto at = locale.find('@'); at != std::string::npos) locale.resize(at);
    if (auto dot = locale.find('.'); dot != std::string::npos) locale.resize(dot);
    if (locale.empty() || locale == "C" || locale == "POSIX") return "";
    for (char& c : locale)
        if (c == '_') c = '-';
    return locale;
}

std::string localeName() {
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        auto v = env(var);
        if (!v.empty()) return v;
    }
    return "";
}

std::string osRelease(const std::string& key) {
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        if (auto text = JsonFile::readFile(path)) return ProcessInfo::osReleaseValue(*text, key);
    }
    return "";
}

// A directory of ours that nobody else can enter or list, reached without
// following a link.
bool isPrivateDirectory(const std::filesystem::path& dir) {
    struct stat st {};
    return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

}  // namespace

std::filesystem::path ProcessInfo::temporaryDirectory() {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) return {};
    const std::filesystem::path dir = base / ("orvane-" + std::to_string(::getuid()));
    if (::mkdir(dir.c_str(), 0700) == 0 || isPrivateDirectory(dir)) return dir;
    // Someone else's, or one opened to others: this process keeps a fresh
    // one of its own, made once.
    static std::mutex lock;
    static std::filesystem::path own;
    std::lock_guard<std::mutex> hold(lock);
    if (own.empty() || own.parent_path() != base || !isPrivateDirectory(own)) {
        std::string pattern = (base / "orvane-XXXXXX").string();
        own = ::mkdtemp(pattern.data()) ? std::filesystem::path(pattern) : std::filesystem::path();
    }
    return own;
}

int ProcessInfo::processIdentifier() { return static_cast<int>(getpid()); }

std::string ProcessInfo::processName() { return Bundle::executablePath().filename().string(); }

std::string ProcessInfo::hostName() {
    char buf[HOST_NAME_MAX + 1] = {};
    if (gethostname(buf, sizeof buf - 1) != 0) return "";
    return buf;
}

unsigned ProcessInfo::activeProcessorCount() {
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<unsigned>(n) : std::max(1u, std::thread::hardware_concurrency());
}

std::uint64_t ProcessInfo::physicalMemory() {
    long pages = sysconf(_SC_PHYS_PAGES);
    long size = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || size <= 0) return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size);
}

std::string ProcessInfo::operatingSystemVersion() { return osRelease("VERSION_ID"); }
std::string ProcessInfo::operatingSystemName() { return osRelease("PRETTY_NAME"); }

std::string ProcessInfo::osReleaseValue(const std::string& text, const std::string& key) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key + "=", 0) != 0) continue;
        std::string v = line.substr(key.size() + 1);
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
            v = v.substr(1, v.size() - 2);
        return v;
    }
    return "";
}

std::vector<std::string> ProcessInfo::preferredLanguages() {
    std::vector<std::string> out;
    auto add = [&](const std::string& locale) {
        auto tag = localeToTag(locale);
        if (!tag.empty() && std::find(out.begin(), out.end(), tag) == out.end()) out.push_back(tag);
    };
    // $LANGUAGE only counts with a real locale, as gettext does.
    const std::string current = localeName();
    if (!localeToTag(current).empty()) {
        std::istringstream list(env("LANGUAGE"));
        std::string item;
        while (std::getline(list, item, ':')) add(item);
    }
    add(current);
    return out;
}

std::string ProcessInfo::languageCode() {
    auto langs = preferredLanguages();
    if (langs.empty()) return "";
    return langs.front().substr(0, langs.front().find('-'));
}

std::string ProcessInfo::countryCode() {
    auto tag = localeToTag(localeName());
    auto dash = tag.find('-');
    if (dash == std::string::npos) return "";
    return tag.substr(dash + 1);
}

}  // namespace platform
