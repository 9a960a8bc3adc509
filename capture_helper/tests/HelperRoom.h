#pragma once
// The loopback media room a capture helper joins in tests: the media peer's
// access point and proxy with its video uplink (where published video
// arrives, and is put back into frames that tests decode), and the room's
// stream list (one other member's video) that the
// access point pushes so that a join completes.
#include <string>

#include "testing/media_peer/MediaAccessPoint.h"
#include "testing/media_peer/MediaPeerWire.h"
#include "testing/media_peer/MediaProxy.h"
#include "testing/media_peer/UplinkVideoFrames.h"
#include "testing/media_peer/UplinkVideoPeer.h"

namespace capture_helper_test {

inline constexpr uint32_t kAppId = 15;
inline const std::string kRoom = "500";
inline const std::string kSubUid = "34359738369";  // uid 1 with bit 35 set

class HelperRoom {
public:
    bool start() {
        if (!ap.start() || !proxy.start()) return false;
        ap.setProxyList({proxy.entry()});
        return true;
    }
    void stop() {
        video.stop();
        proxy.stop();
        ap.stop();
    }
    // The live service's answer to a channel query for the room.
    void pushStreams() {
        constexpr uint32_t kLiveVgService = 10;
        constexpr uint32_t kQueryChannelStreamsRes = 261200;
        namespace peer = orvane::testing::media;
        peer::Writer w;
        w << kRoom << uint64_t{kAppId} << uint64_t{1} << uint8_t{0} << uint8_t{0} << uint64_t{0};
        w << uint32_t{1};
        w << std::string("15_bot_v") << uint64_t{7} << uint32_t{1} << uint32_t{0};
        w << uint32_t{1} << uint32_t{12} << std::string("bot");  // extend: the string uid
        w << uint32_t{1} << uint64_t{7};
        ap.pushRouteAnswer(kLiveVgService, kAppId, 4242, peer::packet(kQueryChannelStreamsRes, w.bytes()));
    }

    orvane::testing::media::MediaAccessPoint ap;
    orvane::testing::media::MediaProxy proxy;
    orvane::testing::media::UplinkVideoPeer video{proxy};
    orvane::testing::media::UplinkVideoFrames frames{proxy};
};

}  // namespace capture_helper_test
