#pragma once
// The application's region data file (resource "region", type "json"): the
// calling codes of the area picker ("regionCodeMap") and the time-zone
// display strings of the schedule window ("timeZone"). Each time-zone string
// starts with a zone identifier and a blank and names the zone's standard
// offset ("GMT+08:00").

#include <optional>
#include <string>

class OVRegionData {
public:
    // The file's text; empty when it cannot be read. Any thread.
    static std::string readText();
    // Test seam: read this file instead of the resource (nullopt: the resource).
    static void setPathOverride(std::optional<std::string> path);
};
