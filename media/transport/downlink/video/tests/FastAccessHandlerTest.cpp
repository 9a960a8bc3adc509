// The fast start of a new stream: with a range the recent packets are
// pulled a few at a time at a paced interval that follows how many pulls
// are unanswered; without one the proxy pushes them.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/config/VideoProxyConfig.h"
#include "media/transport/downlink/video/FastAccessHandler.h"

using protocol::media::PLivePullStreamData;

namespace {

constexpr uint64_t kStream = uint64_t{55} << 32 | 1;

class Owner : public IFastAccessOwner {
public:
    const VideoProxyConfig& videoConfig() override { return config; }
    uint32_t appId() override { return 3; }
    uint32_t ownUid() override { return 9; }
    uint64_t streamId() override { return kStream; }
    std::string streamKey() override { return "3_cam"; }
    uint32_t getDownlinkRTO() override { return 100; }
    uint32_t getSmoothRtt() override { return 50; }
    bool isAvpTcpLinkReady() override { return true; }
    void markFastAccessStamp(uint32_t seq, uint32_t) override { marked.insert(seq); }
    bool addResendReq(uint32_t seq, uint32_t rto, bool fast, uint32_t) override {
        EXPECT_TRUE(fast);
        requested.push_back({seq, rto});
        return true;
    }
    uint32_t sendMsg2Avp(uint32_t uri, const mediaSox::Marshallable& msg) override {
        EXPECT_EQ(uri, mediaUri::PLivePullStreamData);
        mediaSox::Buffer b;
        mediaSox::Pack p(b);
        msg.marshal(p);
        mediaSox::Unpack up(p.data(), p.size());
        PLivePullStreamData m;
        m.unmarshal(up);
        EXPECT_FALSE(up.hasError());
        pulls.push_back(m);
        return static_cast<uint32_t>(p.size());
    }
    void configure(const ConfigKeyMap& keys) {
        ConfigChangeMap changes;
        config.onLiveVideoConfig(keys, changes);
    }

    VideoProxyConfig config;
    std::set<uint32_t> marked;
    std::vector<std::pair<uint32_t, uint32_t>> requested;
    std::vector<PLivePullStreamData> pulls;
};

TEST(FastAccessHandlerTest, RangeDecidesPushPullOrRefusal) {
    struct Row {
        uint32_t begin, end, fastAccInterval;
        bool pulls;
        uint32_t state, interval;
    };
    for (Row r : {Row{100, 0, 1000, false, FastAccessHandler::kPush, 0xFFFFFFFFu},
                  Row{100, 0xFFFFFFFFu, 1000, false, FastAccessHandler::kPush, 0xFFFFFFFFu},
                  Row{100, 300, 1000, true, FastAccessHandler::kPull, 40},               // 100 packets in 4 s
                  Row{100, 100, 1000, true, FastAccessHandler::kPull, 5},                // one packet
                  Row{100, 140, 5000, true, FastAccessHandler::kPull, 1000},             // 4 x 5000 / 20
                  Row{100, 102, 5000, true, FastAccessHandler::kPull, 5000},             // clamped at 5 s
                  Row{100, 5102, 1000, false, FastAccessHandler::kIdle, 0xFFFFFFFFu},    // wider than configured
                  Row{300, 100, 1000, false, FastAccessHandler::kIdle, 0xFFFFFFFFu}}) {  // reversed
        Owner owner;
        owner.configure({{123, 5000}});  // ranges of at most 5000 sequence units
        FastAccessHandler f(&owner);
        f.setFastAccInterval(r.fastAccInterval);
        EXPECT_EQ(f.setFastAccInfo(kStream, r.begin, r.end), r.pulls) << r.begin << "-" << r.end;
        EXPECT_EQ(f.state(), r.state) << r.begin << "-" << r.end;
        EXPECT_EQ(f.sendInterval(), r.interval) << r.begin << "-" << r.end;
        EXPECT_EQ(f.isFastAccPullMode(), r.pulls);
        f.onTick(10000);
        EXPECT_EQ(owner.pulls.empty(), !r.pulls);
    }
}

TEST(FastAccessHandlerTest, PullsTwentyATickEachAlsoAResendRequest) {
    Owner owner;
    owner.configure({{72, 20}, {83, 60}});  // fast-access time-out floor 20, next time-out cap 60
    FastAccessHandler f(&owner);
    f.setFastAccInterval(1000);
    ASSERT_TRUE(f.setFastAccInfo(kStream, 100, 200));  // 51 packets: interval 4000 / 50 = 80
    f.onTick(1000);
    ASSERT_EQ(owner.pulls.size(), 1u);
    EXPECT_EQ(owner.pulls[0].seqs.size(), FastAccessHandler::kPerTick);
    EXPECT_EQ(*owner.pulls[0].seqs.begin(), 100u);
    EXPECT_EQ(*owner.pulls[0].seqs.rbegin(), 138u);
    EXPECT_EQ(owner.pulls[0].streamKey, "3_cam");
    EXPECT_EQ(owner.pulls[0].streamId, kStream);
    EXPECT_EQ(owner.pulls[0].uid, 9u);
    EXPECT_EQ(owner.requested.size(), 20u);
    EXPECT_EQ(owner.requested[0].second, 60u);  // min(100, 60), at least 20
    EXPECT_EQ(owner.marked.size(), 20u);        // no TCP push: every pull stamped
    EXPECT_EQ(f.outstanding(), 20u);

    f.onTick(1080);  // not yet past the interval
    EXPECT_EQ(owner.pulls.size(), 1u);
    f.onTick(1081);
    f.onTick(1162);
    f.onTick(1243);  // the range is done
    ASSERT_EQ(owner.pulls.size(), 3u);
    EXPECT_EQ(owner.pulls[2].seqs.size(), 11u);
    EXPECT_EQ(*owner.pulls[2].seqs.rbegin(), 200u);

    // Answers leave the outstanding set; packets outside the range do not count.
    EXPECT_TRUE(f.onRecvPacket(100));
    EXPECT_FALSE(f.onRecvPacket(202));
    EXPECT_EQ(f.receivedCount(), 1u);
    EXPECT_EQ(f.outstanding(), 50u);
    EXPECT_TRUE(f.isFastAccPullPack(150));
    EXPECT_EQ(f.getFastAccessEndSeq(), 200u);

    f.finish();
    f.finish();  // once only
    EXPECT_TRUE(f.isFastAccFinish());
    EXPECT_FALSE(f.isFastAccPullPack(150));
    EXPECT_FALSE(f.setFastAccInfo(kStream, 100, 200));  // a finished handler stays so
}

TEST(FastAccessHandlerTest, TooManyUnansweredPullsPauseTheTick) {
    for (uint32_t answered : {0u, 1u}) {
        Owner owner;
        owner.configure({{123, 4000}});
        FastAccessHandler f(&owner);
        f.setFastAccInterval(1);
        ASSERT_TRUE(f.setFastAccInfo(kStream, 0, 4000));  // a tenth of the span: 400
        uint32_t now = 1000;
        while (f.outstanding() <= 400) f.onTick(now += 5);
        // Over 200 and over a tenth of the span: paused, and still after two answers.
        for (uint32_t i = 0; i < answered * 2; ++i) f.onRecvPacket(2 * i);
        size_t before = owner.pulls.size();
        f.onTick(now += 5000);
        EXPECT_EQ(owner.pulls.size(), before);
    }
    Owner owner;
    owner.configure({{123, 4000}});
    FastAccessHandler f(&owner);
    f.setFastAccInterval(1);
    ASSERT_TRUE(f.setFastAccInfo(kStream, 0, 4000));
    uint32_t now = 1000;
    while (f.outstanding() < 400) f.onTick(now += 5000);
    size_t before = owner.pulls.size();
    f.onTick(now += 5000);  // 400 outstanding: not over a tenth, pulls go on
    EXPECT_EQ(owner.pulls.size(), before + 1);
}

TEST(FastAccessHandlerTest, IntervalSlowsWithManyUnansweredAndQuickensWithFew) {
    Owner owner;
    owner.configure({{73, 5}, {74, 60}, {75, 200}, {123, 4000}});
    FastAccessHandler f(&owner);
    f.setFastAccInterval(10);  // 4 x 10 / 1000 -> clamped to 5
    ASSERT_TRUE(f.setFastAccInfo(kStream, 0, 2000));
    uint32_t now = 1000;
    f.onTick(now);  // the first check only starts the clock
    EXPECT_EQ(f.sendInterval(), 5u);
    while (f.outstanding() < 200) f.onTick(now += 60);
    f.onTick(now += 60);  // 200 outstanding, not below the decrease start: slower
    EXPECT_EQ(f.sendInterval(), 10u);
    for (uint32_t s = 0; s < 2 * 180; s += 2) f.onRecvPacket(s);  // 40 left: at most the increase end
    f.onTick(now += 60);
    EXPECT_EQ(f.sendInterval(), 5u);
}

}  // namespace
