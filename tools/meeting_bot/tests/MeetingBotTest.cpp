// The meeting bot against the loopback servers: it joins a meeting as the
// application does (meeting service, chat room, media room), its picture
// reaches the media peer and decodes to the pattern with a moving bar, its
// voice is silence until it speaks, then the tone at a talker's level, then
// silence again; leaving ends its publication and its chat-room presence.
#include "tools/meeting_bot/tests/MeetingBotBed.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "service_middleware/proto/orvane_meeting.pb.h"
#include "testing/engine_process/ToneMeter.h"
#include "tools/meeting_bot/MeetingBotProcess.h"

namespace orvane::testing::bot {
namespace {

constexpr std::uint32_t kStartPublish = media::MediaProxy::avp(30009);
constexpr std::uint32_t kStopPublish = media::MediaProxy::avp(30011);

class MeetingBotTest : public MeetingBotBed {
protected:
    // Joins the host's meeting and waits until the peer has its first video
    // frames and voice packets.
    void joinAndPublish(std::uint64_t meeting) {
        ASSERT_EQ(startBot().join(std::to_string(meeting)), 0) << bot->lastError();
        ASSERT_TRUE(bot->joined());
        ASSERT_TRUE(waitFor([&] { return !uplink().publishes(kStartPublish).empty(); }));
        ASSERT_TRUE(waitFor([&] { return frames->count() >= 5 && uplink().audio().size() >= 25; }))
            << frames->count() << " frames, " << uplink().audio().size() << " voice packets";
    }
    std::vector<media::UplinkAudioSeen> voiceFrom(std::size_t first) {
        auto all = uplink().audio();
        return {all.begin() + std::ptrdiff_t(std::min(first, all.size())), all.end()};
    }
};

TEST_F(MeetingBotTest, JoinsTheMeetingAndItsPictureDecodesToThePattern) {
    const std::uint64_t meeting = meetingOfHost();
    joinAndPublish(meeting);

    // The meeting service has the bot as a member; the chat room has it
    // with the meeting's properties and its user information.
    const auto record = peers.meetings().meeting(meeting);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->members.count(botUid), 1u);
    EXPECT_EQ(bot->chatRoomId(), record->status.roomid());
    EXPECT_EQ(bot->mediaRoom(), std::to_string(record->status.roomid()));
    const auto member = peers.messaging().member(std::uint32_t(bot->chatRoomId()), botUid);
    ASSERT_TRUE(member);
    EXPECT_EQ(member->joinProps.at("MeetingID"), std::to_string(meeting));
    EXPECT_EQ(member->joinProps.at("JoinPasswd"), "");
    EXPECT_EQ(member->joinProps.at("HostPasswd"), "");
    EXPECT_EQ(member->infos.at("nick"), "测试机器人");
    EXPECT_EQ(member->infos.at("photo"), kBotPhoto);  // his profile's, as the product joins with

    // Its video, put together and decoded at the peer: every picture is the
    // pattern, and the bar moves.
    ASSERT_TRUE(waitFor([&] { return frames->count() >= 40; })) << frames->count() << " frames";
    const auto received = frames->frames();
    EXPECT_EQ(frames->unreadable(), 0u);
    for (const auto& f : received) EXPECT_EQ(f.uid, bot->mediaUid());
    std::string error;
    const auto pictures = decodeH264(received, error);
    ASSERT_GE(pictures.size(), 20u) << error;
    std::set<int> barSteps;
    for (const auto& p : pictures) {
        const PatternReading reading = probePattern(p.sampler());
        EXPECT_TRUE(reading.quadrantsMatch) << p.width << "x" << p.height << " " << reading.describe();
        ASSERT_TRUE(reading.barCentre) << reading.describe();
        barSteps.insert(int(std::lround(*reading.barCentre * kBarStepsPerCycle - 0.5)) % kBarStepsPerCycle);
    }
    EXPECT_GE(barSteps.size(), 5u) << "the bar does not move";
    EXPECT_GT(bot->framesPushed(), 0u);
}

TEST_F(MeetingBotTest, SpeaksWithTheToneAndGoesQuietAgain) {
    joinAndPublish(meetingOfHost());
    EXPECT_FALSE(bot->speaking());

    // Quiet: what the peer receives decodes to silence.
    std::string error;
    const std::size_t quietFrom = uplink().audio().size();
    ASSERT_TRUE(waitFor([&] { return uplink().audio().size() >= quietFrom + 50; }));
    const double quiet = loudestWindowRms(decodeVoice(voiceFrom(quietFrom), bot->mediaUid(), error));
    EXPECT_TRUE(error.empty()) << error;

    // Speaking: three seconds of it carry the tone's bursts.
    bot->speak(true);
    EXPECT_TRUE(bot->speaking());
    const std::size_t speakingFrom = uplink().audio().size();
    ASSERT_TRUE(waitFor([&] { return uplink().audio().size() >= speakingFrom + 150; }));
    const auto spoken = decodeVoice(voiceFrom(speakingFrom), bot->mediaUid(), error);
    EXPECT_TRUE(error.empty()) << error;
    const auto tone = engine::measureLoudWindows(spoken, 1, 48000, spoken.size());
    const double sent = bot->options().speakingAmplitude / std::sqrt(2.0);
    EXPECT_NEAR(tone.frequency, bot->options().toneHz, bot->options().toneHz / 100);
    EXPECT_GT(tone.rms[0], sent / 2) << "the voice arrives " << tone.rms[0] << " loud";
    EXPECT_GT(tone.frames, std::size_t(48000 * 0.5)) << "too little of the tone";
    const double speaking = loudestWindowRms(spoken);
    EXPECT_GT(speaking, 10 * quiet + 0.01) << "quiet " << quiet << ", speaking " << speaking;

    // Quiet again: once the last burst has left (two seconds of packets
    // later, room for a slow capture on a loaded machine), silence.
    bot->speak(false);
    const std::size_t quietAgainFrom = uplink().audio().size() + 100;
    ASSERT_TRUE(waitFor([&] { return uplink().audio().size() >= quietAgainFrom + 100; }));
    const double after = loudestWindowRms(decodeVoice(voiceFrom(quietAgainFrom), bot->mediaUid(), error));
    EXPECT_LT(after, speaking / 10) << "quiet again " << after << ", speaking " << speaking;
}

TEST_F(MeetingBotTest, LeavingEndsThePublicationAndTheChatRoomPresence) {
    joinAndPublish(meetingOfHost());
    const auto room = std::uint32_t(bot->chatRoomId());
    ASSERT_TRUE(peers.messaging().members(room).count(botUid));
    ASSERT_TRUE(uplink().publishes(kStopPublish).empty());
    const std::uint32_t mediaUid = bot->mediaUid();

    ASSERT_TRUE(bot->leave()) << bot->lastError();
    EXPECT_FALSE(bot->joined());
    EXPECT_EQ(peers.messaging().members(room).count(botUid), 0u);
    EXPECT_TRUE(waitFor([&] { return !uplink().publishes(kStopPublish).empty(); }));
    for (const auto& p : uplink().publishes(kStopPublish)) EXPECT_EQ(p.uid, mediaUid);
    EXPECT_EQ(bot->mediaUid(), 0u);
}

// A meeting with a join password: without it the bot is refused before the
// chat room, as the application is; with it the chat room hears it.
TEST_F(MeetingBotTest, APasswordMeetingIsJoinedOnlyWithThePassword) {
    const std::uint64_t meeting = meetingOfHost("246810");
    startBot();
    EXPECT_EQ(bot->join(std::to_string(meeting)), -1);
    EXPECT_FALSE(bot->joined());
    EXPECT_NE(bot->lastError().find("密码为空直接返回"), std::string::npos) << bot->lastError();
    EXPECT_EQ(bot->chatRoomId(), 0u);

    ASSERT_EQ(bot->join(std::to_string(meeting), "246810"), 0) << bot->lastError();
    const auto member = peers.messaging().member(std::uint32_t(bot->chatRoomId()), botUid);
    ASSERT_TRUE(member);
    EXPECT_EQ(member->joinProps.at("JoinPasswd"), "246810");

    EXPECT_EQ(bot->join(std::to_string(meeting), "246810"), -3);  // one meeting at a time
}

// The bot follows the host's media rights and seats as a member of the
// application does: a right withdrawn switches the device off (its
// publication ends at the proxy), a right given back leaves it off until he
// turns it on himself, a voice seat switches the camera off.
TEST_F(MeetingBotTest, LosingARightOrTakingAVoiceSeatSwitchesTheDeviceOff) {
    const std::uint64_t meeting = meetingOfHost();
    joinAndPublish(meeting);
    auto stops = [&](const char* kind) {
        std::size_t n = 0;
        for (const auto& p : uplink().publishes(kStopPublish)) n += p.streamKey.find(kind) != std::string::npos;
        return n;
    };
    auto asHost = [&](const char* function, const google::protobuf::Message& q) {
        peers.meetings().handle("orvane_meeting", function, q.SerializeAsString());
    };
    auto st = bot->memberState();
    EXPECT_TRUE(st.audioRight && st.videoRight && st.microphone && st.camera && !st.auditor);

    orvane::meeting::UpdateAllMemberMediaReq all;
    all.set_uid(host);
    all.set_meetingid(meeting);
    all.set_memberfauthority(2);  // cameras only
    asHost("vmtgMtgmgrUpdateAllMemberMedia", all);
    ASSERT_TRUE(waitFor([&] { return !bot->memberState().microphone; }));
    EXPECT_FALSE(bot->memberState().audioRight);
    EXPECT_TRUE(bot->memberState().camera);
    EXPECT_TRUE(waitFor([&] { return stops("_a_") == 1; }));
    EXPECT_FALSE(bot->setMicrophone(true));  // not without the right
    all.set_memberfauthority(3);
    asHost("vmtgMtgmgrUpdateAllMemberMedia", all);
    ASSERT_TRUE(waitFor([&] { return bot->memberState().audioRight; }));
    EXPECT_FALSE(bot->memberState().microphone);
    ASSERT_TRUE(bot->setMicrophone(true));
    EXPECT_TRUE(bot->memberState().microphone);

    // Another member's right is not his.
    orvane::meeting::UpdateMeetingMemberMediaReq one;
    one.set_uid(host);
    one.set_meetingid(meeting);
    one.set_member(host + 100);
    one.set_memberfauthority(0);
    asHost("vmtgMtgmgrUpdateMeetingMemberMedia", one);
    one.set_member(botUid);
    one.set_memberfauthority(1);  // his camera withdrawn
    asHost("vmtgMtgmgrUpdateMeetingMemberMedia", one);
    ASSERT_TRUE(waitFor([&] { return !bot->memberState().camera; }));
    EXPECT_TRUE(bot->memberState().microphone);
    EXPECT_TRUE(waitFor([&] { return stops("_v_") == 1; }));

    orvane::meeting::UpdateMeetingMemberRoletypeReq seat;
    seat.set_uid(host);
    seat.set_meetingid(meeting);
    seat.set_member(botUid);
    seat.set_roletype(4);
    asHost("vmtgMtgmgrUpdateRoletype", seat);
    ASSERT_TRUE(waitFor([&] { return bot->memberState().auditor; }));
    EXPECT_TRUE(bot->memberState().microphone);
    seat.set_roletype(0);
    asHost("vmtgMtgmgrUpdateRoletype", seat);
    ASSERT_TRUE(waitFor([&] { return !bot->memberState().auditor; }));
    EXPECT_FALSE(bot->memberState().camera);
    ASSERT_TRUE(bot->leave()) << bot->lastError();
    EXPECT_FALSE(bot->memberState().microphone || bot->memberState().camera);
}

// The bot's share helpers still running (its program with --share, a
// child of this process).
std::size_t shareHelpers() {
    std::size_t n = 0;
    std::error_code e;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", e)) {
        std::ifstream stat(entry.path() / "stat");
        std::string pid, name, state;
        long parent = 0;
        if (!(stat >> pid >> name >> state >> parent) || parent != long(::getpid())) continue;
        std::ifstream cmd(entry.path() / "cmdline");
        const std::string line((std::istreambuf_iterator<char>(cmd)), std::istreambuf_iterator<char>());
        n += line.find(std::string("--share") + '\0') != std::string::npos;
    }
    return n;
}

// The bot shares a screen as the product does, only with the right to:
// refused with the share menu's words without it; with it, a helper joins
// as his sub-uid and the room gets the moving pattern at the share's size
// (16:9) from another uid than his camera's, and the meeting has him sharing his
// screen. Leaving the meeting while he shares ends the share with him: the
// helper goes and the meeting no longer has him sharing.
TEST_F(MeetingBotTest, SharesAScreenOnlyWithTheRightAndLeavingEndsTheShare) {
    const std::uint64_t meeting = meetingOfHost();
    auto options = botOptions();
    options.shareProgram = ORVANE_MEETING_BOT_PATH;
    bot = std::make_unique<MeetingBot>(options);
    ASSERT_TRUE(bot->start()) << bot->lastError();
    ASSERT_EQ(bot->join(std::to_string(meeting)), 0) << bot->lastError();
    EXPECT_FALSE(bot->share(true));
    EXPECT_EQ(bot->lastError(), "您没有分享的权限");
    EXPECT_EQ(shareHelpers(), 0u);

    orvane::meeting::UpdateMeetingMemberMediaReq right;
    right.set_uid(host);
    right.set_meetingid(meeting);
    right.set_member(botUid);
    right.set_memberfauthority(0x7C);  // the shares, as the host's 允许演示 writes them
    peers.meetings().handle("orvane_meeting", "vmtgMtgmgrUpdateMeetingMemberShared", right.SerializeAsString());
    const auto sharing = [&] {
        const auto m = peers.meetings().meeting(meeting);
        return m && m->members.count(botUid) && (m->members.at(botUid).memberfstatus() & 0x04) != 0;
    };
    ASSERT_TRUE(waitFor([&] { return bot->share(true); })) << bot->lastError();
    EXPECT_TRUE(bot->sharing());
    EXPECT_TRUE(waitFor(sharing));
    EXPECT_EQ(shareHelpers(), 1u);

    const std::uint32_t camera = bot->mediaUid();
    std::vector<PeerVideoFrame> shared;
    ASSERT_TRUE(waitFor([&] {
        shared.clear();
        for (const auto& f : frames->frames())
            if (f.uid != camera) shared.push_back(f);
        return shared.size() >= 20;
    })) << shared.size()
        << " frames of the share";
    std::string error;
    const auto pictures = decodeH264(shared, error);
    ASSERT_FALSE(pictures.empty()) << error;
    std::set<int> barSteps;
    for (const auto& p : pictures) {
        // The share's tier sizes the stream; the picture keeps its shape.
        EXPECT_EQ(p.width * 9, p.height * 16) << p.width << "x" << p.height;
        const PatternReading reading = probePattern(p.sampler());
        EXPECT_TRUE(reading.quadrantsMatch) << reading.describe();
        if (reading.barCentre)
            barSteps.insert(int(std::lround(*reading.barCentre * kBarStepsPerCycle - 0.5)) % kBarStepsPerCycle);
    }
    EXPECT_GE(barSteps.size(), 3u) << "the shared picture does not move";

    ASSERT_TRUE(bot->leave()) << bot->lastError();
    EXPECT_FALSE(bot->sharing());
    EXPECT_EQ(shareHelpers(), 0u);
    EXPECT_FALSE(sharing());
}

// The bot joins as the application does: the join's choices within the
// member's rights, then what he may turn on himself. Joining while the
// meeting withholds the microphone, it never opens it: the room gets its
// camera and never a voice of it.
TEST_F(MeetingBotTest, JoiningWithoutTheMicrophoneRightNeverOpensIt) {
    const std::uint64_t meeting = meetingOfHost();
    orvane::meeting::UpdateAllMemberMediaReq all;
    all.set_uid(host);
    all.set_meetingid(meeting);
    all.set_memberfauthority(2);  // cameras only
    peers.meetings().handle("orvane_meeting", "vmtgMtgmgrUpdateAllMemberMedia", all.SerializeAsString());

    ASSERT_EQ(startBot().join(std::to_string(meeting)), 0) << bot->lastError();
    const auto st = bot->memberState();
    EXPECT_FALSE(st.audioRight);
    EXPECT_FALSE(st.microphone);
    EXPECT_TRUE(st.videoRight && st.camera);
    ASSERT_TRUE(waitFor([&] { return frames->count() >= 5; })) << frames->count() << " frames";
    for (const auto& p : uplink().publishes(kStartPublish))
        EXPECT_EQ(p.streamKey.find("_a_"), std::string::npos) << "a voice was published: " << p.streamKey;
    EXPECT_TRUE(uplink().audio().empty()) << uplink().audio().size() << " voice packets";
}

// The same bot as a program of its own, driven from here as a test of the
// application in this process drives it.
TEST_F(MeetingBotTest, TheBotInItsOwnProcessJoinsPublishesAndLeaves) {
    const std::uint64_t meeting = meetingOfHost();
    MeetingBotOptions o = botOptions();
    o.dataRoot = dir.path() / "child";
    MeetingBotProcess child(ORVANE_MEETING_BOT_PATH, o);
    ASSERT_TRUE(child.started()) << child.lastError() << "\n" << child.logTail();
    ASSERT_EQ(child.join(std::to_string(meeting)), 0);
    EXPECT_TRUE(child.joined());
    EXPECT_NE(child.mediaUid(), 0u);
    const auto room = std::uint32_t(child.chatRoomId());
    const auto member = peers.messaging().member(room, botUid);
    ASSERT_TRUE(member);
    EXPECT_EQ(member->infos.at("nick"), o.nickname);
    ASSERT_TRUE(waitFor([&] { return frames->count() >= 10; })) << frames->count() << " frames";
    EXPECT_EQ(frames->frames().front().uid, child.mediaUid());
    EXPECT_GT(child.framesPushed(), 0u);
    EXPECT_TRUE(child.speak(true));
    ASSERT_TRUE(child.leave());
    EXPECT_EQ(peers.messaging().members(room).count(botUid), 0u);
    EXPECT_TRUE(waitFor([&] { return !uplink().publishes(kStopPublish).empty(); }));
}

}  // namespace
}  // namespace orvane::testing::bot
