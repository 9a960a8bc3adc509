#pragma once
// The loopback servers a meeting bot meets: the signalling peer with the
// meeting and messaging services behind its access point, and the media
// road (access point, proxy with its uplink, relay and a reader of the
// published video). The access point's live service keeps each media
// room's anchors (RoomStreams.h).

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/dispatch/MainLoop.h"
#include "service_middleware/proto/orvane_meeting.pb.h"
#include "testing/TempDir.h"
#include "testing/media_peer/MediaAccessPoint.h"
#include "testing/media_peer/MediaPeerWire.h"
#include "testing/media_peer/MediaProxy.h"
#include "testing/media_peer/RelayPeer.h"
#include "testing/media_peer/UplinkLiveVgPeer.h"
#include "testing/media_peer/UplinkPeer.h"
#include "testing/media_peer/UplinkVideoPeer.h"
#include "testing/meeting_bot/MeetingBot.h"
#include "testing/meeting_bot/RoomStreams.h"
#include "testing/meeting_bot/tests/PeerMedia.h"
#include "testing/meeting_peer/MeetingPeer.h"
#include "testing/messaging_peer/MessagingPeer.h"
#include "testing/signalling_peer/ServicePeer.h"
#include "testing/signalling_peer/SignallingPeer.h"

namespace orvane::testing::bot {

namespace media = orvane::testing::media;

class MeetingBotBed : public ::testing::Test {
public:
    static constexpr std::uint64_t kHost = 7001, kBot = 7002;

protected:
    void SetUp() override {
        ASSERT_TRUE(signalling.start());
        meetings.install(service);
        messaging.install(service, signalling);
        messaging.setRoomPasswordSource([this](std::uint32_t room, std::uint64_t uid) {
            return meetings.roomEntryPassword(room, uid);
        });
        for (auto [uid, nick] : {std::pair{kHost, "host"}, std::pair{kBot, "bot"}}) {
            Orvane::BaseUserInfo u;
            u.set_uid(uid);
            u.set_nick(nick);
            meetings.addUser(u);
        }
        ASSERT_TRUE(ap.start());
        ASSERT_TRUE(proxy.start());
        ap.setProxyList({proxy.entry()});
        ap.setStrUid(std::to_string(kBot), std::uint32_t(kBot));
        m_streams.install(ap);
    }

    void TearDown() override {
        bot.reset();
        video.stop();
        proxy.stop();
        ap.stop();
        signalling.stop();
        platform::drainMainQueue();
    }

    MeetingBotOptions botOptions() {
        MeetingBotOptions o;
        o.uid = kBot;
        o.nickname = "测试机器人";
        o.lookupPorts = signalling.lookupPorts();
        o.signallingPort = signalling.accessPointPorts().at(0);
        o.mediaAccessPointPort = ap.port();
        o.dataRoot = dir.path();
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
        if (password.empty()) {
            orvane::meeting::MeetingJumpstartReq q;
            q.set_uid(kHost);
            auto a = meetings.handle("orvane_meeting", "vmtgMtgmgrMeetingJumpstart", q.SerializeAsString());
            orvane::meeting::MeetingJumpstartRes r;
            EXPECT_TRUE(r.ParseFromString(a.data));
            return r.meetingid();
        }
        orvane::meeting::MeetingOrderReq q;
        q.set_uid(kHost);
        q.set_title("with a password");
        q.set_begintime("2026-12-18 09:30:00");
        q.set_duration(3600);
        q.mutable_templateinfo()->set_joinpasswd(password);
        auto a = meetings.handle("orvane_meeting", "vmtgMtgmgrMeetingOrder", q.SerializeAsString());
        orvane::meeting::MeetingOrderRes r;
        EXPECT_TRUE(r.ParseFromString(a.data));
        return r.meetingid();
    }

    // The anchors' streams the live service knows in a media room.
    std::map<std::string, media::LiveVgStream> anchors(const std::string& room) { return m_streams.anchors(room); }

    static bool waitFor(const std::function<bool()>& p, std::chrono::milliseconds bound = std::chrono::seconds(60)) {
        return platform::drainMainQueueUntil(p, bound);
    }

    TempDir dir{"meeting-bot"};
    SignallingPeer signalling{SignallingPeer::Options{1, 0, 1, 0}};
    ServicePeer service{signalling};
    MeetingPeer meetings;
    MessagingPeer messaging;
    media::MediaAccessPoint ap;
    media::MediaProxy proxy;
    media::RelayPeer relay{proxy};
    media::UplinkPeer uplink{proxy, &relay};
    media::UplinkVideoPeer video{proxy, &relay};
    PeerVideoFrames frames{proxy};
    std::unique_ptr<MeetingBot> bot;

private:
    RoomStreams m_streams;
};

}  // namespace orvane::testing::bot
