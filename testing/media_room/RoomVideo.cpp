#include "testing/media_room/RoomVideo.h"

#include <set>
#include <vector>

#include "media/engine/engine/LiveEngine.h"
#include "testing/media_peer/DownlinkPeer.h"

namespace orvane::testing::media {

namespace ts = platform::testsupport;

void handPicture(LiveEngine& live, const ts::EncodedUnit& unit, uint32_t base, uint32_t frameType,
                 const std::function<void(uint32_t pts)>& beforeFrame) {
    std::vector<uint8_t> payload;
    for (auto nal : ts::splitAnnexB(unit.annexB)) {
        const int type = nal.data[0] & 0x1F;
        if (type == 7 || type == 8) {
            live.onVideoEncodedFrame(nal.data, uint32_t(nal.size), 2000, 0, 0, 0, 0, type == 7 ? 5 : 6);
            continue;
        }
        if (type == 9) continue;  // access-unit delimiters stay out
        for (int sh = 24; sh >= 0; sh -= 8) payload.push_back(uint8_t(nal.size >> sh));
        payload.insert(payload.end(), nal.data, nal.data + nal.size);
    }
    const uint32_t pts = base + uint32_t(unit.pts);
    if (beforeFrame) beforeFrame(pts);
    live.onVideoEncodedFrame(payload.data(), uint32_t(payload.size()), 2000,
                             base + uint32_t(unit.dts < 0 ? 0 : unit.dts), pts, 0, 0, frameType);
}

void playVideoOf(ILiveEngine& engine, DownlinkPeer& down, uint32_t uid, uint64_t streamId, const std::string& name,
                 uint32_t appId) {
    down.setVideoStream(std::to_string(appId) + "_" + name, streamId, uid);
    YStreamInfo s;
    s.appId = appId;
    s.streamName = name;
    s.uid = uid;
    s.bVideo = true;
    std::set<YStreamInfo> streams{s};
    std::set<YGroupInfo> none;
    engine.startPlayStreams(streams, none);
}

}  // namespace orvane::testing::media
