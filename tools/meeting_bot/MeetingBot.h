#pragma once
// A second meeting client for tests, built on the client's core (client/),
// which the application stands on too: it runs the application's start-up
// (OVServiceSetup's: the engines' servers from the product's settings, the
// request middleware on its signalling server, the login kit; none of the
// program's own steps such as its file logger or crash reporter), signs in
// with its account and password through the login manager, joins a meeting
// through the meeting session (member status, password, messaging sign-in
// and the meeting's chat room with its nickname, the meeting's record, the
// broadcasts), and lets the session join the meeting's media room and apply
// the join's microphone and camera choices as it does for the meeting-room
// window. Then it turns on what it may as a member does from the toolbar,
// publishing a synthetic picture (see BotPattern.h) as its camera and a
// tone as its microphone. It speaks on command (tone bursts at a talker's
// level) and goes quiet (silence), and leaves on command as the meeting-room
// window leaves (media room, camera, chat room, then the session). A change
// to the product's join reaches the bot too.
//
// The bot owns this process's signalling core, messaging SDK and media
// engine, each of which exists once per process: a test that runs the
// application in the same process runs the bot in a process of its own
// (MeetingBotProcess.h), with the same calls.
//
// Every call is made on the main thread and returns within its bound,
// running the main queue meanwhile.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testing/engine_process/ToneMeter.h"
#include "tools/meeting_bot/MeetingBotOptions.h"
#include "tools/meeting_bot/PictureGrid.h"

namespace orvane::testing::bot {

class MeetingBot {
public:
    explicit MeetingBot(MeetingBotOptions options);
    ~MeetingBot();
    MeetingBot(const MeetingBot&) = delete;
    MeetingBot& operator=(const MeetingBot&) = delete;

    // Starts the client's services, signs in with the account and creates
    // the media engine with the virtual microphone; false (lastError() says
    // why) when a step fails or does not finish in the bound.
    bool start();

    // Joins the meeting with this number and publishes; 0 once the meeting
    // session has joined (chat room included), the media room is joined, the
    // first member list has come and the media its rights allow are on,
    // else the failing step's code and lastError() with
    // the session's message. A meeting that asks for a password and gets
    // none fails with -1 and the session's "密码为空直接返回".
    std::int64_t join(const std::string& meetingNumber, const std::string& password = "");
    bool joined() const { return m_joined; }

    // Tone bursts at the speaking level, or silence.
    void speak(bool on);
    bool speaking() const { return m_speaking; }

    // The member's rights and seat as the meeting session knows them (his
    // entry at the join, then the meeting's broadcasts), and his devices. As a member of the application does, the bot switches its
    // microphone off when it loses the right to it, and its camera when it
    // loses that right or is moved to a voice seat; it turns neither back on
    // by itself.
    using MemberState = MeetingBotMemberState;
    MemberState memberState() const;
    // The member's own microphone switch: false, with nothing changed, when
    // he turns it on without the right to it (or is not in a meeting).
    bool setMicrophone(bool on);

    // Shares a screen as the product's share path does (BotScreenShare.h):
    // the helper publishes the moving pattern as the sub-uid's video, then
    // the session tells the meeting that the bot shares his screen; off, the
    // helper's recording closes, then the meeting is told the share ended.
    // False, with nothing changed and lastError() saying why, when the share
    // checks refuse (someone shares already, a voice seat, no right to
    // share; as the product's share menu refuses) or the helper fails.
    bool share(bool on);
    bool sharing() const;

    // Leaves as the meeting-room window does (a share ends first): the media room, the camera,
    // the chat room, then the session (broadcasts, messaging sign-out); true
    // when the media room and the chat room are left within the bound.
    bool leave();

    // The signed-in uid (the options' until the sign-in).
    std::uint64_t uid() const;
    const MeetingBotOptions& options() const { return m_options; }
    std::uint64_t chatRoomId() const { return m_chatRoomId; }
    const std::string& mediaRoom() const { return m_mediaRoom; }
    // The uid the media road knows the bot by (0 outside a media room).
    std::uint32_t mediaUid() const;
    std::size_t framesPushed() const;
    // The text uids whose video the room gives the bot (cameras, and a
    // screen share under its sharer's sub-uid).
    std::vector<std::string> remoteVideos() const;
    // The last picture decoded of one of those videos (each gets a canvas
    // of its own and the engine's decode observer while the room gives it),
    // read as a grid of cols x rows colours; nothing when none was decoded
    // since the video came.
    std::optional<PictureGrid> picture(const std::string& uid, int cols, int rows) const;
    const std::string& lastError() const { return m_lastError; }
    // Why the meeting put the bot out, as its session told the room (the
    // meeting ended, the host removed it), since the last join; empty while
    // it has not.
    const std::string& exitReason() const { return m_exitReason; }

    // What the bot's speaker plays (the room's other voices): the loud
    // windows of the last `ms` read as a tone, and when each burst onset it
    // played so far went out. And when each of its own tone bursts entered
    // its microphone. Times on the monotonic clock, the same in every
    // process.
    engine::ToneReading hearing(int ms) const;
    // How long of the last `ms` it played sound above `level` (RMS of 10 ms
    // windows, engine::soundSeconds).
    double soundSeconds(int ms, double level) const;
    // The level of each of these tones in what the speaker played in the
    // last `ms` (engine::toneLevels): whose tones of several it hears.
    engine::ToneMix toneLevels(int ms, const std::vector<double>& frequencies) const;
    std::vector<engine::Clock::time_point> heardOnsets() const;
    std::vector<engine::Clock::time_point> toneSent() const;

private:
    struct Media;
    struct SessionEvents;
    struct RoomMedia;
    std::int64_t fail(const std::string& step, std::int64_t code, const std::string& message = "");
    bool until(const std::function<bool()>& done);
    // Gives a member's video a canvas and the decode observer, or takes the
    // observer and his last picture away when the room stops giving it.
    void watchVideo(const std::string& uid, bool stopped);
    // The session's record of the bot changed: a right lost switches the
    // device off, as the meeting-room window does.
    void followRights();
    // The camera with the session's record of it, and the device alone.
    void setCamera(bool on);
    void switchCamera(bool on);

    MeetingBotOptions m_options;
    bool m_started = false, m_joined = false;
    std::atomic<bool> m_speaking{false};
    std::uint64_t m_chatRoomId = 0;
    std::string m_mediaRoom, m_lastError, m_exitReason;
    std::unique_ptr<Media> m_media;
};

}  // namespace orvane::testing::bot
