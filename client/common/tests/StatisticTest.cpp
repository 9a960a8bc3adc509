#include <gtest/gtest.h>

#include <vector>

#include "client/common/OVStatistic.h"
#include "framework/registry/ATHDeviceModel.h"

namespace {
struct Recorded {
    std::string content;
    nlohmann::json record;
    nlohmann::json moreinfo() const { return nlohmann::json::parse(record[OVStatHiveKeyMoreinfo].get<std::string>()); }
};

class StatisticTest : public ::testing::Test {
protected:
    void SetUp() override {
        OVStatistic::setSink([this](const std::string& c, const nlohmann::json& r) { records.push_back({c, r}); });
        OVStatistic::setMacAddressProvider([] { return nlohmann::json("AA:BB:CC:DD:EE:FF"); });
        OVReporter::setMeetingIdProvider([] { return nlohmann::json(123456789); });
    }
    void TearDown() override {
        OVStatistic::setSink(nullptr);
        OVStatistic::setMacAddressProvider(nullptr);
        OVReporter::setMeetingIdProvider(nullptr);
    }
    std::vector<Recorded> records;
};
}  // namespace

TEST_F(StatisticTest, RecordCarriesEventIdAndCompactMoreinfo) {
    OVStatistic::reportWithEventId(OVStatEventIdRegisterAndLogin, OVStatActLoginResult,
                                   {{"pageType", "1"}, {"loginType", "2"}, {"loginResult", "2"}, {"errCode", "6"}});
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].content, "pcsdkprotocol");
    EXPECT_EQ(records[0].record["eventid"], "20042847");
    std::string text = records[0].record["moreinfo"];
    EXPECT_EQ(text.find(' '), std::string::npos);
    EXPECT_EQ(records[0].moreinfo(), (nlohmann::json{{"act_type", "104"},
                                                     {"platform", "2"},
                                                     {"code", "AA:BB:CC:DD:EE:FF"},
                                                     {"pageType", "1"},
                                                     {"loginType", "2"},
                                                     {"loginResult", "2"},
                                                     {"errCode", "6"}}));
}

TEST_F(StatisticTest, EdgeCasesTable) {
    OVReporter::reportSwitchClick();                                                    // no own parameters
    OVStatistic::reportWithEventId(OVStatEventIdHomePage, "101", {{"platform", "9"}});  // override
    OVStatistic::reportWithEventId(42, nlohmann::json(7), nullptr);                     // not strings
    OVStatistic::reportWithEventId(OVStatEventIdHomePage, "101", nullptr, false);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].moreinfo(),
              (nlohmann::json{{"act_type", "207"}, {"platform", "2"}, {"code", "AA:BB:CC:DD:EE:FF"}}));
    EXPECT_EQ(records[1].moreinfo()["platform"], "9");
    EXPECT_EQ(records[2].record["eventid"], "");
    EXPECT_EQ(records[2].moreinfo()["act_type"], "");
    EXPECT_EQ(records[3].moreinfo(), (nlohmann::json{{"act_type", "101"}}));
}

TEST_F(StatisticTest, NoHardwareAddressSendsEmptyCode) {
    OVStatistic::setMacAddressProvider([] { return nlohmann::json(); });
    OVReporter::reportMemberListClick();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].moreinfo()["code"], "");
}

// Without a source of its own the "code" is the device model's hardware
// address, the one lookup of it in the program.
TEST_F(StatisticTest, CodeIsTheDeviceModelsHardwareAddress) {
    OVStatistic::setMacAddressProvider(nullptr);
    OVReporter::reportMemberListClick();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].moreinfo()["code"], ATHDeviceModel::macAddress());
}

TEST_F(StatisticTest, MeetingEvents) {
    OVReporter::reportJoinMeeting(true, true, 4);
    OVReporter::reportExitMeeting(false, false, 3, true, 3725);
    OVReporter::reportLeaveMeetingAlertClick(true);
    OVReporter::reportOpenCamera(false);
    ASSERT_EQ(records.size(), 4u);
    auto join = records[0].moreinfo();
    EXPECT_EQ(records[0].record["eventid"], "20042851");
    EXPECT_EQ(join["isHost"], "1");
    EXPECT_EQ(join["status"], "2");
    EXPECT_EQ(join["entSource"], "4");
    EXPECT_EQ(join["meetingID"], "123456789");
    auto exit = records[1].moreinfo();
    EXPECT_EQ(exit["act_type"], "102");
    EXPECT_EQ(exit["meetingDur"], "3725");
    EXPECT_EQ(exit["endType"], "2");
    EXPECT_EQ(exit["isHost"], "2");
    EXPECT_EQ(records[2].moreinfo()["exitBut"], "2");
    EXPECT_EQ(records[3].moreinfo()["result"], "2");
    OVReporter::setMeetingIdProvider(nullptr);
    OVReporter::reportJoinMeeting(false, false, 1);
    EXPECT_EQ(records.back().moreinfo()["meetingID"], "");
}

TEST_F(StatisticTest, InviteEventsCarryOnlySetNumbers) {
    OVReporter::reportInviteViewAppear(2, 3, 0, 0);
    OVReporter::reportInviteViewClick(1, 4, 1, 987654);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].record["eventid"], "20042853");
    EXPECT_EQ(
        records[0].moreinfo(),
        (nlohmann::json{
            {"act_type", "101"}, {"platform", "2"}, {"code", "AA:BB:CC:DD:EE:FF"}, {"invType", 2}, {"showType", 3}}));
    auto click = records[1].moreinfo();
    EXPECT_EQ(click["invBut"], 1);
    EXPECT_EQ(click["meetingID"], 987654);
}
