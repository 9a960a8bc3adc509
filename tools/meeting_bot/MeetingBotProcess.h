#pragma once
// The meeting bot in a child process (the program orvane_meeting_bot),
// driven over pipes with the bot's own calls. Every call waits for the
// child's answer within the bot's bound, keeping this process's main queue
// running meanwhile (the application under test lives on it).

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "testing/engine_process/ToneMeter.h"
#include "tools/meeting_bot/MeetingBotOptions.h"
#include "tools/meeting_bot/PictureGrid.h"

namespace orvane::testing::bot {

// A wait status as words: "exited with status N", or "killed by signal N
// (its name)".
std::string describeEnd(int status);

class MeetingBotProcess {
public:
    // Starts `program` for the options' user; started() tells whether it
    // signed in.
    MeetingBotProcess(const std::string& program, MeetingBotOptions options);
    ~MeetingBotProcess();  // quits the child (killed when it does not go)
    MeetingBotProcess(const MeetingBotProcess&) = delete;
    MeetingBotProcess& operator=(const MeetingBotProcess&) = delete;

    bool started() const { return m_started; }
    // Whether the child's process has ended (it is reaped then); its calls
    // then answer nothing at once.
    bool ended();
    // How it ended, once ended() has found it so: "exited with status N" or
    // "killed by signal N (its name)"; empty while it runs.
    const std::string& howItEnded() const { return m_howItEnded; }
    std::int64_t join(const std::string& meetingNumber, const std::string& password = "");
    bool joined() const { return m_joined; }
    bool speak(bool on);
    bool leave();
    std::size_t framesPushed();
    // The text uids whose video the room gives the bot (see MeetingBot).
    std::vector<std::string> remoteVideos();
    // The last picture the bot decoded of one of them, as a grid of cols x
    // rows colours (1 to 64 each); nothing when it has none or does not
    // answer.
    std::optional<PictureGrid> picture(const std::string& uid, int cols = 8, int rows = 8);
    // What the bot's speaker played and when its own bursts were sent (see
    // MeetingBot); empty readings when the child does not answer.
    engine::ToneReading hearing(int ms);
    // The level of each of these tones in what its speaker played in the
    // last `ms`, and of all of it; no levels when the child does not answer.
    engine::ToneMix toneLevels(int ms, const std::vector<double>& frequencies);
    // The bot's MeetingBot::soundSeconds.
    double soundSeconds(int ms, double level);
    std::vector<engine::Clock::time_point> heardOnsets();
    std::vector<engine::Clock::time_point> toneSent();
    // The member's rights, seat and devices as the bot knows them (see
    // MeetingBot); nothing when the child does not answer.
    std::optional<MeetingBotMemberState> memberState();
    // The bot's own microphone switch; false when refused or unanswered.
    bool setMicrophone(bool on);
    // Why its meeting put it out since its last join, as its session said
    // (see MeetingBot); empty while it has not, or when the child does not
    // answer.
    std::string exitReason();

    // The bot's screen share on or off (see MeetingBot::share); false with
    // lastError() saying why when it refused or did not answer.
    bool share(bool on);

    std::uint64_t uid() const { return m_options.uid; }
    pid_t pid() const { return m_pid; }  // 0 once it has ended
    std::uint64_t chatRoomId() const { return m_chatRoomId; }
    const std::string& mediaRoom() const { return m_mediaRoom; }
    std::uint32_t mediaUid() const { return m_mediaUid; }
    const std::string& lastError() const { return m_lastError; }
    // The end of what the child wrote to its log file (its diagnostics and
    // a sanitizer's report), for a failed test to show.
    std::string logTail(std::size_t bytes = 8000) const;

private:
    void send(const std::string& line);
    // The next line starting with `prefix`, or "" when the bound passed or
    // the child ended.
    std::string waitFor(const std::string& prefix);

    MeetingBotOptions m_options;
    pid_t m_pid = 0;
    int m_toChild = -1, m_fromChild = -1;
    std::string m_buffer;
    std::vector<std::string> m_lines;
    bool m_started = false, m_joined = false, m_reaped = false;
    bool m_pipeClosed = false;  // the child's answers reached their end
    std::uint64_t m_chatRoomId = 0;
    std::string m_mediaRoom, m_lastError, m_howItEnded;
    std::uint32_t m_mediaUid = 0;
};

}  // namespace orvane::testing::bot
