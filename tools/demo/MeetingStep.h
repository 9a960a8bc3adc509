#pragma once
// Step 4 of the demonstration: the request middleware on the service core's
// channel object schedules, lists and joins a meeting at the meeting peer.

#include <cstdint>

#include "testing/meeting_peer/MeetingPeer.h"

namespace orvane::testing {
class ServicePeer;
}

namespace demo {

// The meeting service behind the signalling peer's service side.
struct MeetingSide {
    explicit MeetingSide(orvane::testing::ServicePeer& service);
    ~MeetingSide();
    orvane::testing::MeetingPeer meetings;
};

// Runs the step for the signed-in user `uid` (the channel is bound to them).
// Starts the middleware on the running service core and stops it again
// before returning; the middleware's share of the core is let go by the
// core's last stop.
bool runMeetingStep(MeetingSide& side, std::uint32_t appId, std::uint64_t uid);

}  // namespace demo
