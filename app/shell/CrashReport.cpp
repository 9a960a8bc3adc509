#include "app/shell/CrashReport.h"

#include <cstdlib>
#include <filesystem>

#include "platform/foundation/Bundle.h"
#include "platform/syslog/CrashReporter.h"

namespace fs = std::filesystem;

CrashReport& CrashReport::sharedObject() {
    static CrashReport r;
    return r;
}

std::string CrashReport::reportDirectory() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    fs::path base = xdg && *xdg ? fs::path(xdg) : fs::path(home ? home : "/tmp") / ".cache";
    return (base / "orvane" / "crash").string();
}

void CrashReport::initWithAppid(const std::string& appId) {
    appId_ = appId;
    std::error_code ec;
    // Crash reports hold what the program was doing: the user's alone.
    platform::Bundle::createPrivateDirectory(reportDirectory(), ec);
    platform::CrashReporter::install((fs::path(reportDirectory()) / "last-crash.txt").string());
}

bool CrashReport::processPendingReport() {
    fs::path report = fs::path(reportDirectory()) / "last-crash.txt";
    std::error_code ec;
    if (!fs::exists(report, ec)) return false;
    fs::path kept = fs::path(reportDirectory()) / "previous-crash.txt";
    fs::rename(report, kept, ec);
    if (crashCallback_)
        crashCallback_(std::to_string(fs::last_write_time(kept, ec).time_since_epoch().count()), kept.string());
    return true;
}

void CrashReport::unInit() { platform::CrashReporter::uninstall(); }
