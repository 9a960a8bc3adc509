// The meeting room's data hub and logic hub.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/meetingroom/OVMeetingRoomDataHub.h"
#include "app/meetingroom/OVMeetingRoomLogicHub.h"
#include "client/common/OVStatistic.h"

namespace {

std::vector<std::string>& calls() {
    static std::vector<std::string> c;
    return c;
}

// Each instance numbered in the order made; every step recorded as "<n>:<step>".
class RecordingLogic : public OVMeetingRoomBaseLogic {
public:
    static constexpr const char* kClassName = "RecordingLogic";
    RecordingLogic() : n_(++made) {}
    void initLogic() override { calls().push_back(std::to_string(n_) + ":init"); }
    void activeLogic() override { calls().push_back(std::to_string(n_) + ":active"); }
    void destoryLogic() override { calls().push_back(std::to_string(n_) + ":destroy"); }
    static inline int made = 0;

private:
    int n_;
};

class LogicHub : public ::testing::Test {
protected:
    void SetUp() override {
        hub().destoryAllLogic();
        calls().clear();
        RecordingLogic::made = 0;
    }
    void TearDown() override { hub().destoryAllLogic(); }
    static OVMeetingRoomLogicHub& hub() { return OVMeetingRoomLogicHub::sharedHub(); }
};

TEST_F(LogicHub, OpeningARoomRegistersThreeClassesAndMakesOneOfEach) {
    EXPECT_EQ(hub().getChannelLogic(), nullptr);
    OVMeetingRoomUtil::initializeLogicHub();
    auto channel = hub().getChannelLogic();
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->meetingID, 0u);
    for (const char* name : {OVMediaLiveLogic::kClassName, OVMediaVideoLogic::kClassName})
        EXPECT_NE(hub().getLogicWithClass(name), nullptr) << name;
    for (const char* name : {OVMediaAudioLogic::kClassName, OVChatLogic::kClassName}) {
        EXPECT_EQ(hub().mapLogicCls().count(name), 0u) << name;
        EXPECT_EQ(hub().getLogicWithClass(name), nullptr) << name;
    }

    // A second opening leaves a fresh instance per class, never the old one.
    OVMeetingRoomUtil::initializeLogicHub();
    EXPECT_NE(hub().getChannelLogic(), channel);
    EXPECT_NE(hub().getChannelLogic(), nullptr);

    // Closing destroys the instances; the classes stay registered.
    hub().destoryAllLogic();
    for (const char* name : {OVChannelLogic::kClassName, OVMediaLiveLogic::kClassName, OVMediaVideoLogic::kClassName}) {
        EXPECT_EQ(hub().getLogicWithClass(name), nullptr) << name;
        EXPECT_EQ(hub().mapLogicCls().count(name), 1u) << name;
    }
}

TEST_F(LogicHub, ReactivatingALiveClassEndsTheOldInstanceFirst) {
    hub().destoryLogicWithClass(RecordingLogic::kClassName);  // never made: nothing runs
    EXPECT_TRUE(calls().empty());

    hub().registerLogicClass(OVLogicClass::of<RecordingLogic>());
    hub().activeLogicWithClass(OVLogicClass::of<RecordingLogic>());
    auto first = hub().getLogicWithClass(RecordingLogic::kClassName);
    hub().activeAllLogic();
    EXPECT_NE(hub().getLogicWithClass(RecordingLogic::kClassName), first);
    hub().destoryLogicWithClass(RecordingLogic::kClassName);
    hub().destoryLogicWithClass(RecordingLogic::kClassName);  // already gone
    EXPECT_EQ(calls(),
              (std::vector<std::string>{"1:init", "1:active", "1:destroy", "2:init", "2:active", "2:destroy"}));
    EXPECT_EQ(hub().getLogicWithClass(RecordingLogic::kClassName), nullptr);
}

TEST(DataHub, HoldsTheCurrentMeetingAndMemberRecordsByDecimalUid) {
    auto& hub = OVMeetingRoomDataHub::sharedHub();
    auto meeting = std::make_shared<OVMeeting>();
    hub.setMeeting(meeting);
    EXPECT_EQ(hub.meeting(), meeting);
    hub.setMeeting(nullptr);
    EXPECT_EQ(hub.meeting(), nullptr);

    auto a = std::make_shared<OVMemberInfo>();
    auto b = std::make_shared<OVMemberInfo>();
    hub.addOrUpdateMemberInfo(a, 18446744073709551615ull);
    hub.addOrUpdateMemberInfo(b, 18446744073709551615ull);
    ASSERT_EQ(hub.mapMemberInfos().size(), 1u);
    EXPECT_EQ(hub.mapMemberInfos().at("18446744073709551615"), b);
    hub.removeMemberInfoWithUid(7);
    EXPECT_EQ(hub.mapMemberInfos().size(), 1u);
    hub.removeMemberInfoWithUid(18446744073709551615ull);
    EXPECT_TRUE(hub.mapMemberInfos().empty());
}

}  // namespace

// The meeting reports name the meeting of the open room, as it is when each
// report is made; with no room open the id is empty.
TEST(DataHub, MeetingReportsCarryTheOpenRoomsMeetingId) {
    std::vector<nlohmann::json> sent;
    OVStatistic::setSink([&](const std::string&, const nlohmann::json& record) {
        sent.push_back(nlohmann::json::parse(record["moreinfo"].get<std::string>()));
    });
    auto& hub = OVMeetingRoomDataHub::sharedHub();
    auto meeting = std::make_shared<OVMeeting>();
    meeting->info().meetingId = "987654321";
    hub.setMeeting(meeting);
    OVReporter::reportJoinMeeting(true, false, 4);
    OVReporter::reportExitMeeting(true, false, 4, false, 3725);
    hub.setMeeting(nullptr);
    OVReporter::reportJoinMeeting(false, true, 1);
    OVStatistic::setSink(nullptr);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0]["meetingID"], "987654321");
    EXPECT_EQ(sent[1]["meetingID"], "987654321");
    EXPECT_EQ(sent[1]["meetingDur"], "3725");
    EXPECT_EQ(sent[2]["meetingID"], "");
}
