// Acknowledgements of pushed fast-access messages: the bitmap of earlier
// pushes, the link they go back on, the compact form's presence word.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/downlink/video/VideoDownlinkMsgs.h"
#include "media/transport/downlink/video/VideoFastAccessHandler.h"

using namespace protocol::media;

namespace {

struct Out {
    uint32_t uri;
    std::string bytes;
    bool udp;
};

TEST(VideoFastAccessHandlerTest, BitmapOfEarlierPushesAndTheLinkItCameOn) {
    std::vector<Out> out;
    VideoFastAccessHandler h(
        [&](uint32_t uri, const mediaSox::Marshallable& m, bool udp) {
            mediaSox::Buffer b;
            mediaSox::Pack p(b);
            m.marshal(p);
            out.push_back({uri, std::string(p.data(), p.size()), udp});
        },
        [] { return 77u; }, [] { return 5u; });
    PLiveVideoFastAccess m;
    m.streamId = 42;
    for (uint32_t s : {8u, 16u, 24u}) {
        m.sendSeqNum = s;
        h.onVideoFastAccess(&m, s == 16);
    }
    ASSERT_EQ(out.size(), 3u);
    std::vector<uint32_t> bitmaps;
    for (const Out& o : out) {
        EXPECT_EQ(o.uri, mediaUri::PLiveVideoFastAccessAck);
        PLiveVideoFastAccessAck a;
        mediaSox::Unpack up(o.bytes.data(), o.bytes.size());
        a.unmarshal(up);
        EXPECT_EQ(a.uid, 77u);
        EXPECT_EQ(a.appId, 5u);
        bitmaps.push_back(a.recvBitmap);
    }
    EXPECT_EQ(bitmaps, (std::vector<uint32_t>{0, 1, 3}));
    EXPECT_TRUE(out[0].udp);
    EXPECT_FALSE(out[1].udp);  // came over TCP, answered over TCP

    PLiveVideoSimpFastAccess s;
    s.streamIndex = 5;
    s.sendSeqNum = 0;
    h.onVideoFastAccess(&s, false);
    EXPECT_EQ(out.back().uri, mediaUri::PLiveVideoSimpFastAccessAck);
    EXPECT_EQ(out.back().bytes, std::string("\x08\x00\x05\x00\x00\x00", 6));

    h.resetVideoFastAccessHandler();
    m.sendSeqNum = 32;
    h.onVideoFastAccess(&m, false);
    PLiveVideoFastAccessAck a;
    mediaSox::Unpack up(out.back().bytes.data(), out.back().bytes.size());
    a.unmarshal(up);
    EXPECT_EQ(a.recvBitmap, 0u);
}

// A sender that keeps the received-bitmap of the last acknowledgement sent.
auto keepLastBitmap(uint32_t& lastBitmap) {
    return [&lastBitmap](uint32_t, const mediaSox::Marshallable& m, bool) {
        mediaSox::Buffer b;
        mediaSox::Pack p(b);
        m.marshal(p);
        PLiveVideoFastAccessAck a;
        mediaSox::Unpack up(p.data(), p.size());
        a.unmarshal(up);
        lastBitmap = a.recvBitmap;
    };
}

// The table keeps at most kMaxStreams streams; a further one takes the
// place of the one heard from least recently, and a stream still in use
// keeps what it remembered.
TEST(VideoFastAccessHandlerTest, TheTableOfStreamsIsBounded) {
    uint32_t lastBitmap = 0;
    VideoFastAccessHandler h(
        keepLastBitmap(lastBitmap), [] { return 77u; }, [] { return 5u; });
    PLiveVideoFastAccess m;
    m.streamId = 1;
    m.sendSeqNum = 8;
    h.onVideoFastAccess(&m, false);
    uint32_t ownSeq = 8;
    for (uint64_t id = 100; id < 100 + 3 * VideoFastAccessHandler::kMaxStreams; ++id) {
        m.streamId = id;
        m.sendSeqNum = 8;
        h.onVideoFastAccess(&m, false);
        m.streamId = 1;  // stream 1 stays in use
        m.sendSeqNum = ownSeq += 8;
        h.onVideoFastAccess(&m, false);
        EXPECT_LE(h.streams(), VideoFastAccessHandler::kMaxStreams);
    }
    EXPECT_EQ(h.streams(), VideoFastAccessHandler::kMaxStreams);
    m.streamId = 1;
    m.sendSeqNum = ownSeq + 8;
    h.onVideoFastAccess(&m, false);
    EXPECT_EQ(lastBitmap, 0xFFFFFFFFu);  // stream 1's 32 previous pushes all remembered
}

// A stream remembers at most kMaxPerStream sequences; one more lets the
// smallest go (the arriving one itself when it is the smallest). A
// sequence heard twice is remembered once.
TEST(VideoFastAccessHandlerTest, EachStreamKeepsItsLargestSequences) {
    uint32_t lastBitmap = 0;
    VideoFastAccessHandler h(
        keepLastBitmap(lastBitmap), [] { return 77u; }, [] { return 5u; });
    PLiveVideoFastAccess m;
    auto push = [&](uint64_t stream, uint32_t seq) {
        m.streamId = stream;
        m.sendSeqNum = seq;
        h.onVideoFastAccess(&m, false);
        return lastBitmap;
    };
    const uint32_t n = VideoFastAccessHandler::kMaxPerStream;
    // Newest last: the oldest (smallest) goes when one more comes.
    for (uint32_t k = 1; k <= n + 1; ++k) push(1, 8 * k);
    EXPECT_EQ(push(1, 8 * 33), 0x7FFFFFFFu);  // 8 went, 16..256 stayed
    // Newest first: the smallest arrives last and goes at once.
    for (uint32_t k = n + 1; k >= 1; --k) push(2, 8 * k);
    EXPECT_EQ(push(2, 8 * 33), 0x7FFFFFFFu);
    // Heard twice, counted once: nothing goes.
    for (uint32_t k = 1; k <= n; ++k) push(3, 8 * k);
    push(3, 8);
    push(3, 8 * n);
    EXPECT_EQ(push(3, 8 * 33), 0xFFFFFFFFu);
    // Out of order within the window, across the wrap of the sequence.
    for (uint32_t seq : {0xFFFFFFF0u, 0u, 0xFFFFFFF8u, 16u}) push(4, seq);
    EXPECT_EQ(push(4, 24), 0x1Du);
    EXPECT_EQ(push(4, 4), 0u);
    EXPECT_EQ(push(5, 24), 0u);  // another stream's sequences are its own
}

}  // namespace
