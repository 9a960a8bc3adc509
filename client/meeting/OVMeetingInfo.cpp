#include "client/meeting/OVMeetingInfo.h"

#include <cstdio>
#include <ctime>

#include "shared/OVLoggerSetup.h"
#include "platform/foundation/UserDefaults.h"

OVMeetingInfo::OVMeetingInfo() : startTime(static_cast<std::int64_t>(std::time(nullptr))) {}

OVMeetingInfo::~OVMeetingInfo() {
    ATHLogInfo("Meeting", "OVMeetingInfo dealloc meetingId = %s , roomId = %s", meetingId.c_str(), roomId.c_str());
}

bool OVMeetingConfigUtil::isGridViewMode() {
    return platform::UserDefaults::standardUserDefaults()->boolForKey(kGridViewModeKey);
}

void OVMeetingConfigUtil::saveGridViewMode(bool grid) {
    auto defaults = platform::UserDefaults::standardUserDefaults();
    defaults->setBool(grid, kGridViewModeKey);
    defaults->synchronize();
}

std::optional<std::int64_t> OVParseMeetingTime(const std::string& text) {
    std::tm tm{};
    int n = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                    &tm.tm_min, &tm.tm_sec, &n) != 6 ||
        static_cast<std::size_t>(n) != text.size())
        return std::nullopt;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1)) return std::nullopt;
    return static_cast<std::int64_t>(t);
}
