#pragma once

// The surroundings of the video sender in its unit tests: the uplink test
// world (identity, configuration, recording link module) plus a host that
// answers the bit rate, frame rate and publish stream information, and
// helpers that make prepared frames and read the sent messages back.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/common/protocol/Unpack.h"
#include "media/transport/uplink/common/PublishStreamInfo.h"
#include "media/transport/uplink/tests/UplinkTestWorld.h"
#include "media/transport/uplink/video/VideoSendHost.h"
#include "media/transport/uplink/video/VideoSender.h"
#include "media/transport/uplink/video/VideoUpPacket.h"

namespace video_test {

// A message read back from its body; the read must not fail.
template <class M>
M readMsg(const std::string& body) {
    M m;
    mediaSox::Unpack up(body.data(), body.size());
    m.unmarshal(up);
    EXPECT_FALSE(up.hasError());
    return m;
}

struct Host : public VideoSendHost {
    PublishStreamInfo info;
    bool hasInfo = true;
    uint32_t bitRate = 500000;
    uint32_t frameRate = 30;
    VCMLossProtectionLogic* lossProtection = nullptr;
    PublishStreamInfo* getPublishStreamInfo() override { return hasInfo ? &info : nullptr; }
    VCMLossProtectionLogic* getVCMLossProtectionLogic() override { return lossProtection; }
    IPublishModuleParent* parent() override { return nullptr; }
    uint32_t getBitRate() override { return bitRate; }
    uint32_t getFrameRate() override { return frameRate; }
};

// One frame's packets as the preparer makes them: sequences from firstSeq
// step 2, the given planned send stamps (0 = at once).
inline VideoPacketList makeFrame(uint32_t frameId, uint32_t firstSeq, uint32_t n, uint32_t now, uint32_t spacing = 0,
                                 uint32_t bytes = 500) {
    VideoPacketList out;
    for (uint32_t l = 0; l < n; ++l) {
        VideoUpPacket* p = video_uplink::takePacket();
        p->uid = uplink_test::World::kUid;
        p->seqNum = firstSeq + 2 * l;
        p->frameId = frameId;
        p->frameNum = static_cast<uint16_t>(n);
        p->frameFirstSeq = firstSeq;
        p->flags = l == 0 ? video_flags::kFirstPacket : video_flags::kOtherPacket;
        p->stampc = now;
        p->frameStamp = now;
        p->extWord = 0xFFFFFFFFu;
        p->plannedSendStamp = spacing == 0 ? 0 : now + l * spacing;
        p->lastPacketOfFrame = l + 1 == n ? 1 : 0;
        p->data.assign(bytes, static_cast<char>('a' + (p->seqNum % 26)));
        out.push_back(p);
    }
    return out;
}

struct SentVideo {
    uint32_t seq = 0;
    uint16_t flags = 0;
    uint32_t stampc = 0;
    uint64_t streamId = 0;
    std::string data;
};

inline std::vector<SentVideo> sentVideo(uplink_test::RecordingLinks& links) {
    std::vector<SentVideo> out;
    for (const auto& s : links.of(mediaUri::PLiveVideoStreamDataUp)) {
        std::string b = s.body();
        mediaSox::Unpack up(b.data(), b.size());
        protocol::media::PLiveVideoStreamDataUp m;
        m.unmarshal(up);
        out.push_back({m.seqNum, m.flags, m.stampc, m.streamId, m.data});
    }
    return out;
}

}  // namespace video_test
