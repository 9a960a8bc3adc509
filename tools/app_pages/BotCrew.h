#pragma once
// The meeting bots of a person's runner: each one a second client in a
// process of its own (orvane_meeting_bot), which joins every meeting the
// person hosts once he is in it (its chat room has him), publishes its
// pattern and speaks its tone, and leaves when the meeting ends, when the
// host removes it, or when the person left the meeting (it comes back when
// he does). Mute and voice seat the bot follows by itself, from the meeting
// service's pushes.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "testing/engine_process/ToneMeter.h"
#include "tools/meeting_bot/PictureGrid.h"

namespace orvane::testing {

class MeetingPeer;
class MessagingPeer;
namespace bot {
class MeetingBotProcess;
}
namespace media {
class MediaRoad;
}

class BotCrew {
public:
    struct Options {
        std::string program;  // the bot's program
        int count = 1;
        // Makes a user of the world with an account, a password, a profile
        // and the uid asked for (AppPeers::addUser); his uid, 0 when it
        // could not. Each bot signs in with one of its own, made up for the
        // run: the first under firstUid, the others after it.
        std::function<std::uint64_t(const std::string& account, const std::string& password, const std::string& nick,
                                    std::uint64_t uid)>
            addUser;
        std::uint64_t firstUid = 9001;
        std::filesystem::path dataRoot;
        // The world's media road, told of a bot whose process ended (none:
        // only the chat room lets him go).
        media::MediaRoad* mediaRoad = nullptr;
        // The application's settings the bots run with (the world's
        // environment for the program, AppPeers::environment()).
        std::map<std::string, std::string> settings;
        // The tone the user's microphone gives in this world (a test's
        // source; 0: not known, his own voice): his sound is then named by
        // it, otherwise as a sound that is no bot's tone.
        double userToneHz = 0;
    };
    // What the crew did, for the runner to print.
    using Report = std::function<void(const std::string&)>;

    BotCrew(Options options, MeetingPeer& meetings, MessagingPeer& messaging, Report report = {});
    ~BotCrew();
    BotCrew(const BotCrew&) = delete;
    BotCrew& operator=(const BotCrew&) = delete;

    // The bots' nicknames and accounts.
    static std::string nicknameOf(int index);
    static std::string accountOf(int index);
    // Each bot's own tone (Hz), so that what a bot hears says whose it is.
    static double toneOf(int index);
    std::uint64_t uidOf(int index) const { return m_options.firstUid + std::uint64_t(index); }

    // Makes every bot's user, starts its program and signs it in; false
    // (with the reason) when one does not start.
    bool start(std::string& error);
    // One look at the host's meetings: bots join and leave as they should.
    // A bot whose process has ended is said to have left and is let go of
    // by the chat room; the others go on.
    void follow(std::uint64_t hostUid);

    // A bot in a meeting leaves it and joins it again at once, as a member
    // whose client reconnects does; false when one of the two fails. A bot
    // in no meeting forgets the meetings it gave up on, so the crew's next
    // look tries them again.
    bool rejoin(int index);

    // A bot in a meeting starts sharing a screen (a moving pattern, as the
    // product shares one), or stops when it shares; false when it is in no
    // meeting or the share was refused or failed (the report says why).
    bool toggleShare(int index);

    // The meeting a bot is in (0: none).
    std::uint64_t meetingOf(int index) const;
    // What a bot receives of the others: the last picture it decoded of one
    // member's video, and when each tone burst its speaker played began
    // (nothing when it does not answer).
    std::optional<bot::PictureGrid> pictureSeenBy(int viewer, int shown);
    std::vector<engine::Clock::time_point> heardOnsetsOf(int index);
    // A bot's process (0 once it has ended).
    pid_t pidOf(int index) const;
    // The media room a bot is in and the media uid it publishes under.
    std::string mediaRoomOf(int index) const;
    std::uint32_t mediaUidOf(int index) const;
    int size() const { return int(m_bots.size()); }

private:
    struct Bot;
    // Reads what a bot's speaker played in the last second and says whose
    // sounds it hears when that changes (see the constants of BotCrew.cpp).
    void listen(Bot& b);
    // What a bot hears, as the line says it.
    std::string hearsLine(const Bot& b) const;
    Options m_options;
    MeetingPeer& m_meetings;
    MessagingPeer& m_messaging;
    Report m_report;
    std::vector<std::unique_ptr<Bot>> m_bots;
};

}  // namespace orvane::testing
