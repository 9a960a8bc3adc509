#pragma once
// How a test server misbehaves with its answers while a mode is set, short of
// going away: it takes the connection and the request and then holds (nothing
// comes back); sends the head of the answer and holds before the rest; closes
// the connection halfway through the answer; answers with a server error
// instead; or answers "fine" with a body that is not what was asked for. Off
// answers as usual. Each server says what these mean in its own protocol.

#include <optional>
#include <string>

namespace orvane::testing {

enum class Stall { Off, Hold, HeadThenHold, CloseMidBody, WrongStatus, GarbageBody };

// "off", "hold", "head", "cut", "status", "garbage": the names a runner's
// control file and a test's table use.
inline const char* stallName(Stall mode) {
    switch (mode) {
        case Stall::Off:
            return "off";
        case Stall::Hold:
            return "hold";
        case Stall::HeadThenHold:
            return "head";
        case Stall::CloseMidBody:
            return "cut";
        case Stall::WrongStatus:
            return "status";
        case Stall::GarbageBody:
            return "garbage";
    }
    return "off";
}

inline std::optional<Stall> stallNamed(const std::string& name) {
    for (auto mode :
         {Stall::Off, Stall::Hold, Stall::HeadThenHold, Stall::CloseMidBody, Stall::WrongStatus, Stall::GarbageBody})
        if (name == stallName(mode)) return mode;
    return std::nullopt;
}

inline constexpr Stall kEveryStall[] = {Stall::Hold, Stall::HeadThenHold, Stall::CloseMidBody, Stall::WrongStatus,
                                        Stall::GarbageBody};

}  // namespace orvane::testing
