#pragma once
// The video steps of an engine in the loopback media room, shared by the
// engine's video tests and the video-call benchmark: hand the engine a
// camera's encoded pictures as the video engine's encoder output reaches
// it, and subscribe a member's camera video as the application does.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/coremedia/testsupport/TestVideoEncoder.h"
#include "testing/media_room/MediaRoom.h"

class ILiveEngine;
class LiveEngine;

namespace orvane::testing::media {

class DownlinkPeer;

// Hands one access unit to the engine: its parameter sets apart (types 5
// and 6), then the picture's NAL units, each length-prefixed, as one frame
// of frameType with its times offset by base. beforeFrame, when given, is
// called with the picture's pts just before the picture goes in.
void handPicture(LiveEngine& live, const platform::testsupport::EncodedUnit& unit, uint32_t base, uint32_t frameType,
                 const std::function<void(uint32_t pts)>& beforeFrame = {});

// Plays uid's video stream `name` (streamId) as the application subscribes
// it, the downlink peer told which stream that key carries.
void playVideoOf(ILiveEngine& engine, DownlinkPeer& down, uint32_t uid, uint64_t streamId,
                 const std::string& name = "cam", uint32_t appId = kRoomAppId);

}  // namespace orvane::testing::media
