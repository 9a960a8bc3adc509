#include <gtest/gtest.h>

#include <string>

#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/common/protocol/VideoQualityMsgs.h"
#include "media/transport/statistics/tests/MsgBytes.h"

using namespace protocol::media;

namespace {

std::string le32(uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
}
std::string le64(uint64_t v) { return le32(static_cast<uint32_t>(v)) + le32(static_cast<uint32_t>(v >> 32)); }

TEST(VideoQualityMsgs, EmptyReportAndRecordSizes) {
    EXPECT_EQ(mediaUri::PLiveVideoQualityStatistics, (30032u << 8) | 8u);
    PLiveVideoQualityStatistics m;
    m.uid = 7;
    m.appId = 9;
    m.usingP2p = true;
    EXPECT_EQ(toBytes(m), le32(7) + le32(9) + std::string(1, '\1') + le32(0) + le32(0));
    EXPECT_EQ(toBytes(m).size(), 17u);
    PLiveQualityStatistics r;
    EXPECT_EQ(toBytes(r), le32(0) + le32(0) + le32(0));
}

TEST(VideoQualityMsgs, StreamRecordFollowsItsIdAndTheTextHasAFourByteLength) {
    PLiveVideoQualityStatistics m;
    m.common[3] = 30;
    PLiveQualityStatistics& r = m.streams[0x1122334455667788ull];
    r.first[1] = 10;
    r.second[2] = 20;
    r.text = std::string(300, 'x');
    const std::string expect = le32(0) + le32(0) + std::string(1, '\0') + le32(1) + le32(3) + le32(30) + le32(1) +
                               le64(0x1122334455667788ull) + le32(1) + le32(1) + le32(10) + le32(1) + le32(2) +
                               le32(20) + le32(300) + std::string(300, 'x');
    EXPECT_EQ(toBytes(m), expect);
    PLiveVideoQualityStatistics back;
    ASSERT_TRUE(fromBytes(back, expect));
    EXPECT_EQ(back.common, m.common);
    ASSERT_EQ(back.streams.size(), 1u);
    EXPECT_EQ(back.streams.begin()->second.text, r.text);
    EXPECT_EQ(back.streams.begin()->second.second, r.second);
}

TEST(VideoQualityMsgs, DuplicateStreamIdKeepsTheFirstRecord) {
    auto record = [](uint32_t v) { return le32(1) + le32(5) + le32(v) + le32(0) + le32(1) + std::string(1, 'a' + v); };
    const std::string body =
        le32(1) + le32(0) + std::string(1, '\2') + le32(0) + le32(2) + le64(4) + record(1) + le64(4) + record(2);
    PLiveVideoQualityStatistics m;
    ASSERT_TRUE(fromBytes(m, body));
    EXPECT_TRUE(m.usingP2p);  // any non-zero byte
    ASSERT_EQ(m.streams.size(), 1u);
    EXPECT_EQ(m.streams[4].first.at(5), 1u);
    EXPECT_EQ(m.streams[4].text, "b");
}

TEST(VideoQualityMsgs, TruncatedInputIsMarkedFailedAndKeepsWhatArrived) {
    struct Case {
        const char* what;
        std::string body;
        size_t streams;
    };
    const std::string head = le32(1) + le32(2) + std::string(1, '\0') + le32(0);
    const Case cases[] = {
        // The text's length says 10, three bytes follow: the record is cut and
        // not inserted.
        {"text cut", head + le32(1) + le64(8) + le32(0) + le32(0) + le32(10) + "abc", 0},
        {"stream id cut", head + le32(1) + std::string(3, '\0'), 0},
        {"no count", head.substr(0, 11), 0},
        {"second element cut", head + le32(2) + le64(8) + le32(0) + le32(0) + le32(0) + le64(9) + le32(1), 1},
    };
    for (const Case& c : cases) {
        PLiveVideoQualityStatistics m;
        EXPECT_FALSE(fromBytes(m, c.body)) << c.what;
        EXPECT_EQ(m.streams.size(), c.streams) << c.what;
    }
    // A lone record with a cut text keeps the bytes that were there.
    PLiveQualityStatistics r;
    EXPECT_FALSE(fromBytes(r, le32(0) + le32(0) + le32(10) + "abc"));
    EXPECT_EQ(r.text, "abc");
}

TEST(VideoQualityMsgs, LinkStatMessagesInFieldOrder) {
    PLiveLinkStatULSpeakerSendCnt s;
    s.uid = 1;
    s.appId = 2;
    s.sent = 3;
    s.uplinkTransferInterval = 4;
    s.streamId = 5;
    s.streamKey = "k";
    EXPECT_EQ(toBytes(s), le32(1) + le32(2) + le32(3) + le32(4) + le64(5) + std::string("\1\0k", 3));
    PLiveLinkStatULSendCnt u;
    u.uid = 1;
    u.appId = 2;
    u.sent = 3;
    EXPECT_EQ(toBytes(u), le32(1) + le32(2) + le32(3));
    PLiveLinkStatDLAvpSendCntReq q;
    q.uid = 1;
    q.appId = 2;
    EXPECT_EQ(toBytes(q), le32(1) + le32(2));
    PLiveLinkStatLinkDLInfoRes d;
    d.uid = 1;
    d.appId = 2;
    d.sent = 3;
    d.recv = 4;
    d.stamp = 5;
    EXPECT_EQ(toBytes(d), le32(1) + le32(2) + le32(3) + le32(4) + le32(5) + le32(0));
    // A receiver element is one u64 and ten u32; a cut second element ends
    // the list.
    PLiveStreamReceiverStatistics e;
    e.streamId = 6;
    e.values[9] = 7;
    EXPECT_EQ(toBytes(e).size(), 48u);
    d.receivers.push_back(e);
    std::string body = toBytes(d);
    body.replace(20, 4, le32(2));
    body += le64(1);
    PLiveLinkStatLinkDLInfoRes back;
    EXPECT_FALSE(fromBytes(back, body));
    ASSERT_EQ(back.receivers.size(), 1u);
    EXPECT_EQ(back.receivers[0].values[9], 7u);
}

}  // namespace
