#pragma once
// The runner's loopback world (AppPeers: the signalling peer with the
// account, meeting and messaging services, and the media road) with a host
// and a meeting bot who each have an account there. The bot runs with the
// world's settings as the product reads them (OVSettings over the
// environment the runner hands its programs), and what it publishes is read
// at the road's proxy.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "platform/dispatch/MainLoop.h"
#include "service_middleware/proto/orvane_meeting.pb.h"
#include "testing/TempDir.h"
#include "tools/app_pages/AppPeers.h"
#include "testing/media_peer/MediaProxy.h"
#include "testing/media_peer/UplinkPeer.h"
#include "testing/media_room/MediaRoad.h"
#include "tools/meeting_bot/MeetingBot.h"
#include "tools/meeting_bot/tests/PeerMedia.h"
#include "testing/meeting_peer/MeetingPeer.h"
#include "testing/messaging_peer/MessagingPeer.h"

namespace orvane::testing::bot {

namespace media = orvane::testing::media;

class MeetingBotBed : public ::testing::Test {
public:
    static constexpr const char* kBotPhoto = "https://img.invalid/bot.png";

protected:
    void SetUp() override {
        ASSERT_TRUE(peers.start());
        host = peers.addUser("host", "host-password", "host");
        botUid = peers.addUser("bot", "bot-password", "测试机器人");
        Orvane::BaseUserInfo profile;
        profile.set_uid(botUid);
        profile.set_nick("测试机器人");
        profile.set_images(kBotPhoto);
        peers.meetings().addUser(profile);
        // The world's settings, as the runner hands them to its programs.
        for (const auto& [name, value] : peers.environment()) ::setenv(name.c_str(), value.c_str(), 1);
        frames = std::make_unique<PeerVideoFrames>(peers.mediaRoad().proxy());
    }

    void TearDown() override {
        bot.reset();
        frames.reset();
        peers.stop();
        for (const auto& [name, value] : peers.environment()) ::unsetenv(name.c_str());
        platform::drainMainQueue();
    }

    MeetingBotOptions botOptions() {
        MeetingBotOptions o;
        o.uid = botUid;
        o.account = "bot";
        o.password = "bot-password";
        o.nickname = "测试机器人";
        o.dataRoot = dir.path() / "bot";
        return o;
    }
    MeetingBot& startBot() {
        bot = std::make_unique<MeetingBot>(botOptions());
        EXPECT_TRUE(bot->start()) << bot->lastError();
        return *bot;
    }

    // A running meeting of the host, with an optional join password: its
    // number.
    std::uint64_t meetingOfHost(const std::string& password = "") {
        auto& meetings = peers.meetings();
        if (password.empty()) {
            orvane::meeting::MeetingJumpstartReq q;
            q.set_uid(host);
            auto a = meetings.handle("orvane_meeting", "vmtgMtgmgrMeetingJumpstart", q.SerializeAsString());
            orvane::meeting::MeetingJumpstartRes r;
            EXPECT_TRUE(r.ParseFromString(a.data));
            return r.meetingid();
        }
        orvane::meeting::MeetingOrderReq q;
        q.set_uid(host);
        q.set_title("with a password");
        q.set_begintime("2026-12-18 09:30:00");
        q.set_duration(3600);
        q.mutable_templateinfo()->set_joinpasswd(password);
        auto a = meetings.handle("orvane_meeting", "vmtgMtgmgrMeetingOrder", q.SerializeAsString());
        orvane::meeting::MeetingOrderRes r;
        EXPECT_TRUE(r.ParseFromString(a.data));
        return r.meetingid();
    }

    const media::UplinkPeer& uplink() { return peers.mediaRoad().uplink(); }

    static bool waitFor(const std::function<bool()>& p, std::chrono::milliseconds bound = std::chrono::seconds(60)) {
        return platform::drainMainQueueUntil(p, bound);
    }

    TempDir dir{"meeting-bot"};
    AppPeers peers{"1032837259"};
    std::uint64_t host = 0, botUid = 0;
    std::unique_ptr<PeerVideoFrames> frames;
    std::unique_ptr<MeetingBot> bot;
};

}  // namespace orvane::testing::bot
