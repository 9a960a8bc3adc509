#include <gtest/gtest.h>

#include <atomic>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/common/protocol/ProtocolPrinter.h"
#include "media/transport/common/type/StrStream.h"
#include "media/transport/jitter/JitterEnv.h"
#include "media/transport/videoplay/VideoPlayHandler.h"
#include "media/transport/videoplay/VideoPlayMsgs.h"
#include "media/transport/videoplay/tests/TestPlayParent.h"

using protocol::media::PLiveSubscribeNotifyStreamStatus;

namespace {

constexpr uint64_t kStream = (7ull << 32) | 1;

std::string pack(const mediaSox::Marshallable& m) {
    mediaSox::Buffer buf;
    mediaSox::Pack p(buf);
    m.marshal(p);
    return std::string(p.data(), p.size());
}

// The layout the proxy reads: application id, uid, then a u32 count of
// stream names, each a u16 length and its bytes.
TEST(VideoPlayMsgsTest, SubscribeNotifyLayoutAndRoundTrip) {
    PLiveSubscribeNotifyStreamStatus m;
    m.appId = 0x01020304;
    m.uid = 9;
    m.streamNames = {"77_cam", ""};
    std::string bytes = pack(m);
    const std::string expect(
        "\x04\x03\x02\x01"
        "\x09\x00\x00\x00"
        "\x02\x00\x00\x00"
        "\x06\x00"
        "77_cam"
        "\x00\x00",
        22);
    EXPECT_EQ(bytes, expect);

    PLiveSubscribeNotifyStreamStatus back;
    mediaSox::Unpack up(bytes.data(), bytes.size());
    back.unmarshal(up);
    EXPECT_FALSE(up.hasError());
    EXPECT_EQ(back.appId, m.appId);
    EXPECT_EQ(back.uid, 9u);
    EXPECT_EQ(back.streamNames, m.streamNames);
}

// A short message flags the error and leaves what is missing empty, even
// when its count claims more names than it holds.
TEST(VideoPlayMsgsTest, SubscribeNotifyShortMessage) {
    struct Case {
        const char* name;
        std::string bytes;
        uint32_t uid;
        size_t names;
    };
    const Case cases[] = {
        {"appId only", std::string("\x05\x00\x00\x00", 4), 0, 0},
        {"count promises more", std::string("\x05\x00\x00\x00\x09\x00\x00\x00\xFF\xFF\xFF\xFF\x01\x00x", 15), 9, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PLiveSubscribeNotifyStreamStatus m;
        mediaSox::Unpack up(c.bytes.data(), c.bytes.size());
        m.unmarshal(up);
        EXPECT_TRUE(up.hasError());
        EXPECT_EQ(m.appId, 5u);
        EXPECT_EQ(m.uid, c.uid);
        EXPECT_EQ(m.streamNames.size(), c.names);
    }
}

// Moving a subscribed stream to a peer: its answer counts as received and the
// proxy hears that the stream is still watched; an unsubscribed stream only
// starts its playout.
TEST(VideoPlayMsgsTest, SwitchToP2PTellsTheProxyOfASubscribedStream) {
    Logger::m_instance.setLoggerCallback(nullptr);
    TestParent parent;
    {
        VideoPlayHandler handler(&parent, kStream, 3);
        handler.stopThreads();
        handler.switchToP2PMode();
        EXPECT_TRUE(handler.isThreadsRunning());
        EXPECT_TRUE(parent.sent.empty());
    }
    VideoPlayHandler handler(&parent, kStream, 3);
    handler.updateStreamKey("77_cam");
    handler.changeSubscribeStatus(true);
    handler.switchToP2PMode();
    EXPECT_TRUE(handler.isSubscribeRes());
    ASSERT_EQ(parent.sent.size(), 1u);
    EXPECT_EQ(parent.sent[0].first, mediaUri::PLiveSubscribeNotifyStreamStatus);
    PLiveSubscribeNotifyStreamStatus m;
    mediaSox::Unpack up(parent.sent[0].second.data(), parent.sent[0].second.size());
    m.unmarshal(up);
    EXPECT_FALSE(up.hasError());
    EXPECT_EQ(m.uid, 5000u);
    EXPECT_EQ(m.streamNames, std::vector<std::string>{"77_cam"});
    // A play handler installs the message's printed form.
    StrStream ss;
    EXPECT_TRUE(ProtocolPrinter::protocolToString(mediaUri::PLiveSubscribeNotifyStreamStatus, m, ss));
    EXPECT_NE(std::string(ss.str()).find("PLiveSubscribeNotifyStreamStatus: appid "), std::string::npos);
    EXPECT_NE(std::string(ss.str()).find(" uid 5000 streamKeys( 77_cam )"), std::string::npos) << ss.str();
}

}  // namespace
