#pragma once
// The loopback servers a meeting bot meets: the signalling peer with the
// meeting and messaging services behind its access point, and the media
// road (access point, proxy with its uplink, relay and a reader of the
// published video). The access point's live service keeps each media
// room's anchors: a join's query for the room's streams is answered with
// them, and an anchor's start or stop is answered.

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
    static constexpr std::uint32_t kLiveVg = 10;
    static constexpr std::uint32_t kQueryStreams = 1019u << 8 | 80, kQueryStreamsRes = 1020u << 8 | 80;

protected:
    void SetUp() override {
        ASSERT_TRUE(signalling.start());
        meetings.install(service);
        messaging.install(service, signalling);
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
        ap.setService(kLiveVg, [this](const media::RouteRequest& r) { return liveService(r); });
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
    std::map<std::string, media::LiveVgStream> anchors(const std::string& room) {
        std::lock_guard<std::mutex> g(m_mu);
        return m_anchors[room];
    }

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
    // The room's stream list as the live service answers a query.
    static std::string streamsAnswer(const std::string& room, std::uint64_t appId,
                                     const std::map<std::string, media::LiveVgStream>& list) {
        media::Writer w;
        w << room << appId << std::uint64_t{1} << std::uint8_t{0} << std::uint8_t{0} << std::uint64_t{0};
        w << static_cast<std::uint32_t>(list.size());
        for (const auto& [name, s] : list) {
            w << name << s.uid << s.mediaType << std::uint32_t{0};
            w << std::uint32_t{1} << std::uint32_t{12} << std::to_string(s.uid);  // the publisher's text uid
        }
        std::set<std::uint64_t> speakers;
        for (const auto& [name, s] : list) speakers.insert(s.uid);
        w << static_cast<std::uint32_t>(speakers.size());
        for (auto uid : speakers) w << uid;
        return media::packet(kQueryStreamsRes, w.bytes());
    }

    std::string liveService(const media::RouteRequest& r) {
        media::Frame f;
        if (!media::parse(r.payload, f)) return {};
        if (f.uri == kQueryStreams) {
            mediaSox::Unpack up(f.body.data(), f.body.size());
            const std::string room = up.pop_varstr();
            const std::uint64_t appId = up.pop_uint64();
            if (up.hasError()) return {};
            return streamsAnswer(room, appId, anchors(room));
        }
        media::LiveVgRequest q;
        if (!media::UplinkLiveVgPeer::readRequest(r.payload, q)) return {};
        std::map<std::string, media::LiveVgStream> now;
        {
            std::lock_guard<std::mutex> g(m_mu);
            auto& room = m_anchors[q.channelId];
            for (const auto& name : q.streams) {
                if (q.start) {
                    media::LiveVgStream s;
                    s.uid = q.uid;
                    s.mediaType = name.find("_v") != std::string::npos || name.find("video") != std::string::npos ? 1 : 2;
                    room[name] = s;
                } else {
                    room.erase(name);
                }
            }
            now = room;
        }
        return q.start ? media::UplinkLiveVgPeer::startAnswer(0, q.channelId, now)
                       : media::UplinkLiveVgPeer::stopAnswer(0, q.channelId);
    }

    std::mutex m_mu;
    std::map<std::string, std::map<std::string, media::LiveVgStream>> m_anchors;
};

}  // namespace orvane::testing::bot
