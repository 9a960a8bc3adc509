#pragma once
// The meeting's information as the session fills it during the join, and the
// stored choice between the grid and the gallery layout of video tiles.

#include <cstdint>
#include <optional>
#include <string>

class OVMeetingInfo {
public:
    OVMeetingInfo();
    ~OVMeetingInfo();
    OVMeetingInfo(const OVMeetingInfo&) = default;
    OVMeetingInfo& operator=(const OVMeetingInfo&) = default;

    std::string owner;  // originator's uid, unsigned decimal
    std::optional<std::string> ownerName;
    std::string meetingId;  // every request and cast is matched against it
    std::string roomId;     // chat room, broadcast group and media room
    std::string topic;
    std::string url;
    std::int64_t startTime = 0;           // seconds since 1970; the moment of creation at first
    std::int64_t duration = 0;            // scheduled length in seconds
    std::optional<std::string> password;  // "" when the meeting has none
    std::uint64_t status = 0;             // the service's value, copied unchanged
};

class OVMeetingConfigUtil {
public:
    static constexpr const char* kGridViewModeKey = "kMeetingGridViewMode";
    // True shows the tiles as a grid, false (also on a fresh installation) as a gallery.
    static bool isGridViewMode();
    static void saveGridViewMode(bool grid);
};

// "yyyy-MM-dd HH:mm:ss" in local time; nullopt for anything else.
std::optional<std::int64_t> OVParseMeetingTime(const std::string& text);
