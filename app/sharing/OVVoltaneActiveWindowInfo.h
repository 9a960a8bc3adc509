#pragma once
// One entry of the media engine's list of shareable windows and displays:
// its name, its region as the engine writes it ("{{x, y}, {w, h}}") and
// whether it covers a whole display.

#include <string>

#include <nlohmann/json.hpp>

#include "platform/xpc/OVXPCMessage.h"

class OVVoltaneActiveWindowInfo {
public:
    static constexpr const char* OVVoltaneActiveWindowInfoKeyIsFullScreen = "isFullScreen";

    // Binds "name", "region" and "isFullScreen" of the engine's record; a
    // value that is not a text is kept in its text form.
    static OVVoltaneActiveWindowInfo fromDictionary(const nlohmann::json& record);

    std::string name;
    std::string regionString;
    std::string isFullScreenString;

    // The rectangle of regionString (zero when it does not parse).
    OVXPCRect region() const;
    // The text's boolean value: leading blanks and a sign skipped, then
    // true for 'Y', 'y', 'T', 't' or a digit 1 to 9.
    bool isFullScreen() const;
    std::string description() const;
};
