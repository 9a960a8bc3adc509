#include "tools/app_pages/BotCrew.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>

#include "testing/media_room/MediaRoad.h"
#include "tools/meeting_bot/MeetingBotProcess.h"
#include "testing/meeting_peer/MeetingPeer.h"
#include "testing/messaging_peer/MessagingPeer.h"

namespace orvane::testing {

namespace {
constexpr std::uint32_t kRunning = 1;
// A meeting the bot could not join is tried this often, then left alone.
constexpr int kJoinTries = 3;
// A meeting the service has ended is left once the bot's own session says
// that it was put out, or this long after without a word of it.
constexpr auto kEndWordBound = std::chrono::seconds(10);
// A member's screen share joins the room under his uid with this bit set.
constexpr std::uint64_t kSubUidBit = 0x800000000ull;

// How often (in looks at the meetings, 200 ms apart) a bot's speaker is
// read, and what counts as sound in its last second: 150 ms or more of it
// above -46 dBFS.
constexpr int kListenEvery = 5;
constexpr double kSoundLevel = 0.005, kSoundSeconds = 0.15;
// A tone counts as heard with this level in that second, at least this
// share of the loudest one heard (what the codec makes of the others stays
// below it) and of the sound that is none of the tones (a voice has some of
// every frequency: the tone of a bot that is silent or gone is not read
// into it); the sound that is none of the tones counts from 0.3 of the
// loudest tone on (the codec and the jitter buffer smear some of each tone:
// up to 0.2 of it, measured; a voice under the bots' tones, at half the
// loudest, came and went from a line with half).
constexpr double kToneLevel = 0.003, kShareOfLoudest = 0.02, kShareOfRest = 0.1, kRestOfLoudest = 0.3;
// What a bot hears is said when it changes, not with every pause: a sound
// it heard stays heard until it has missed it this many listens in a row
// (a voice pauses, a burst falls between two readings), and it hears
// nothing once this many listens in a row found no sound at all.
constexpr int kMissedListens = 3, kSilentListens = 2;
// The bots' tones: multiples of 100 Hz (they do not leak into each other's
// readings), none of them the test user's 1500 Hz or one of its harmonics.
// Those within 300 Hz of his come last: at double talk a bot's noise
// suppressor takes its own tone down while the echo of a louder tone that
// near stands beside it in its microphone. The third bot at 1200 Hz reached
// the others 10-20 dB under the first two (0.007-0.038 against 0.05-0.17)
// and fell out of their readings for three listens at a time, again and
// again; at 700 Hz it is heard as loud as they are.
constexpr double kTones[] = {1000, 800, 700, 1100, 900, 600, 1200, 1300};
// Two bots or more take turns: each speaks its 400-ms burst in a turn of
// its own, one turn a bot. Each hears the others through the echo of its
// speaker, and its echo canceller takes its own voice down for 30-200 ms
// wherever another's burst starts or ends under it (double talk): with
// three bots all speaking every 800 ms, a bot's bursts held up to 17 such
// holes in 25 s (28-41 among the three), the same in what the user and
// both other bots played of it, with loss or without. A turn leaves 600 ms
// after a burst for the way to another's speaker (the jitter buffer's
// 200-ms floor and the devices') and the canceller's 70 ms after it; a lone
// bot keeps its burst every 800 ms.
constexpr int kTurnMs = 1000, kLoneBurstPeriodMs = 800;

bool isShare(const std::string& textUid) {
    return !textUid.empty() && textUid.find_first_not_of("0123456789") == std::string::npos && textUid.size() < 20 &&
           (std::stoull(textUid) & kSubUidBit) != 0;
}
}  // namespace

struct BotCrew::Bot {
    std::unique_ptr<bot::MeetingBotProcess> process;
    std::uint64_t uid = 0;
    std::string nick;
    std::uint64_t meeting = 0;
    // Meetings it is done with (ended, or removed by the host), and the
    // tries of those it could not join.
    std::set<std::uint64_t> done;
    std::map<std::uint64_t, int> tries;
    // The screen shares the room gives it now (by the sharer's sub-uid).
    std::set<std::string> shares;
    // It shares a screen itself (its leave ends the share).
    bool sharing = false;
    double toneHz = 0;
    // Whose sound its speaker plays (what the others send), as last said:
    // the names of the sounds heard, empty for nothing. And each sound it
    // hears now: its frequency (0: no tone), its level when last heard and
    // at which listen; and how many listens in a row found no sound.
    std::set<std::string> hears;
    struct Heard {
        double hz = 0, level = 0;
        int atListen = 0;
    };
    std::map<std::string, Heard> heard;
    int listens = 0, silentListens = 0;
    // The members whose camera pictures keep coming to it, as last said, and
    // the last picture of each member's camera it decoded, as a look read it.
    std::set<std::string> picturesComing;
    std::map<std::string, std::string> lastPictures;
    int looks = 0;
    // Its process ended; it takes part in nothing any more.
    bool gone = false;
    // Its microphone as last read, and whether the host took it away since
    // (the right withdrawn, or the microphone found off after being on: the
    // host may give the right back before a look sees it withdrawn).
    bool microphoneWas = false, microphoneTaken = false;
    // Its session said why the meeting put it out (said once a meeting), and
    // since when the service has had its meeting ended.
    bool toldPutOut = false;
    std::optional<std::chrono::steady_clock::time_point> endedSince;
};

BotCrew::BotCrew(Options options, MeetingPeer& meetings, MessagingPeer& messaging, Report report)
    : m_options(std::move(options)), m_meetings(meetings), m_messaging(messaging), m_report(std::move(report)) {}

BotCrew::~BotCrew() {
    for (auto& b : m_bots)
        if (b->meeting) b->process->leave();
}

std::string BotCrew::nicknameOf(int index) {
    return index == 0 ? std::string("测试机器人") : "测试机器人 " + std::to_string(index + 1);
}

std::string BotCrew::accountOf(int index) { return "meeting-bot-" + std::to_string(index + 1); }

double BotCrew::toneOf(int index) {
    constexpr int n = int(sizeof kTones / sizeof kTones[0]);
    return kTones[((index % n) + n) % n];
}

bool BotCrew::start(std::string& error) {
    if (!m_options.addUser) {
        error = "no way to make the bots' users";
        return false;
    }
    std::random_device random;
    for (int i = int(m_bots.size()); i < m_options.count; ++i) {
        bot::MeetingBotOptions o;
        o.nickname = nicknameOf(i);
        o.account = accountOf(i);
        o.password = "bot-" + std::to_string(random()) + std::to_string(random());
        o.uid = uidOf(i);
        o.toneHz = toneOf(i);
        if (m_options.count > 1) {
            o.burstPeriodMs = m_options.count * kTurnMs;
            o.burstOffsetMs = i * kTurnMs;
        } else {
            o.burstPeriodMs = kLoneBurstPeriodMs;
        }
        if (m_options.addUser(o.account, o.password, o.nickname, o.uid) != o.uid) {
            error = o.nickname + ": no user under uid " + std::to_string(o.uid);
            return false;
        }
        o.dataRoot = m_options.dataRoot / ("bot-" + std::to_string(o.uid));
        // The bot's keychain, settings and logs: for this user's eyes only.
        std::error_code made;
        std::filesystem::create_directories(o.dataRoot, made);
        std::filesystem::permissions(o.dataRoot, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, made);
        o.logFile = o.dataRoot / "bot.log";
        o.settings = m_options.settings;
        auto b = std::make_unique<Bot>();
        b->uid = o.uid;
        b->nick = o.nickname;
        b->toneHz = o.toneHz;
        b->process = std::make_unique<bot::MeetingBotProcess>(m_options.program, o);
        if (!b->process->started()) {
            error = b->nick + ": " + b->process->lastError();
            return false;
        }
        m_bots.push_back(std::move(b));
    }
    return true;
}

void BotCrew::follow(std::uint64_t hostUid) {
    auto say = [this](const std::string& s) {
        if (m_report) m_report(s);
    };
    // A bot whose process ended (it crashed, or someone killed it) is gone
    // from the world: the chat room and the media road let him go as they let
    // go of a member whose client fell silent, and the others go on.
    for (auto& b : m_bots) {
        if (b->gone || !b->process->ended()) continue;
        b->gone = true;
        say(b->nick + " left (its process ended): " + b->process->howItEnded());
        // Nobody hears him any more: the others' next listens say so.
        for (auto& other : m_bots) other->heard.erase(b->nick);
        if (b->meeting) {
            const auto m = m_meetings.meeting(b->meeting);
            m_messaging.expireMember(m ? std::uint32_t(m->status.roomid()) : std::uint32_t(b->process->chatRoomId()),
                                     b->uid);
            if (m_options.mediaRoad && b->process->mediaUid()) m_options.mediaRoad->dropMember(b->process->mediaUid());
            m_meetings.memberTimedOut(b->meeting, b->uid);
            b->meeting = 0;
            b->sharing = false;
        }
    }
    for (auto& b : m_bots) {
        // One whose process ended since the look above is let go of at the
        // next (its chat room may have let him go already, his link gone).
        if (b->gone || b->process->ended()) continue;
        if (b->meeting) {
            // What the bot's own room hears: the meeting put him out (it
            // ended, the host removed him), as the room window is told.
            if (!b->toldPutOut)
                if (const std::string why = b->process->exitReason(); !why.empty()) {
                    b->toldPutOut = true;
                    say(b->nick + " was put out of meeting " + std::to_string(b->meeting) + " (" + why + ")");
                }
            const auto m = m_meetings.meeting(b->meeting);
            const bool ended = !m || m->status.status() != kRunning;
            const bool removed = m && !m->members.count(b->uid);
            const bool hostAway = m && !m_messaging.members(std::uint32_t(m->status.roomid())).count(hostUid);
            // An ended meeting is left once the bot has heard it end.
            if (ended && !removed && !b->toldPutOut) {
                const auto now = std::chrono::steady_clock::now();
                if (!b->endedSince) b->endedSince = now;
                if (now - *b->endedSince < kEndWordBound) continue;
            }
            if (ended || removed || hostAway) {
                // A bot killed meanwhile answers no leave: its link's end may
                // have let it out first, and the next look lets it go as a
                // process that ended (its media road too).
                if (!b->process->leave() && b->process->ended()) continue;
                say(b->nick + " left meeting " + std::to_string(b->meeting) +
                    (ended     ? " (it ended)"
                     : removed ? " (removed by the host)"
                               : " (the host left)"));
                if (ended || removed) b->done.insert(b->meeting);
                b->meeting = 0;
                b->sharing = false;
            }
        }
        if (b->meeting) {
            std::set<std::string> shares;
            const auto videos = b->process->remoteVideos();
            for (const auto& uid : videos)
                if (isShare(uid)) shares.insert(uid);
            for (const auto& uid : shares)
                if (!b->shares.count(uid))
                    say(b->nick + " receives the screen share of " + std::to_string(std::stoull(uid) & ~kSubUidBit));
            for (const auto& uid : b->shares)
                if (!shares.count(uid))
                    say(b->nick + " no longer receives the screen share of " +
                        std::to_string(std::stoull(uid) & ~kSubUidBit));
            b->shares = std::move(shares);
            // Whose sound it hears, said when that changes: the person learns
            // that his microphone reaches the meeting, and each bot's.
            if (++b->looks % kListenEvery == 0) {
                listen(*b);
                // Whose pictures keep coming (a camera's picture moves, so the
                // last one decoded differs from a look's before), said when
                // it changes: the person learns that his camera reaches the
                // meeting, and that it comes back after his network did.
                std::map<std::string, std::string> pictures;
                for (const auto& uid : videos)
                    if (!isShare(uid))
                        if (const auto grid = b->process->picture(uid)) pictures[uid] = bot::formatGrid(*grid);
                std::set<std::string> coming;
                for (const auto& [uid, grid] : pictures)
                    if (const auto last = b->lastPictures.find(uid);
                        last != b->lastPictures.end() && last->second != grid)
                        coming.insert(uid);
                for (const auto& uid : coming)
                    if (!b->picturesComing.count(uid)) say(b->nick + " receives the pictures of " + uid);
                for (const auto& uid : b->picturesComing)
                    if (!coming.count(uid)) say(b->nick + " receives no new pictures of " + uid);
                b->picturesComing = std::move(coming);
                b->lastPictures = std::move(pictures);
                // A bot the host silenced switches its microphone on again once
                // the host gives the right back, as a member who was speaking
                // does.
                // The bot keeps whether the right took its microphone, as it
                // happened: under load a look can take seconds, and a right
                // taken and given back between two looks was missed. A
                // switch that fails is tried again at the next look.
                if (const auto st = b->process->memberState()) {
                    if (!st->audioRight || st->microphoneTakenByRight || (b->microphoneWas && !st->microphone))
                        b->microphoneTaken = true;
                    b->microphoneWas = st->microphone;
                    if (st->audioRight && b->microphoneTaken) {
                        if (st->microphone) {
                            b->microphoneTaken = false;
                        } else if (b->process->setMicrophone(true)) {
                            b->microphoneTaken = false;
                            b->microphoneWas = true;
                            say(b->nick + " switches his microphone on again");
                        }
                    }
                }
            }
            continue;
        }
        b->shares.clear();
        b->hears.clear();
        b->heard.clear();
        b->silentListens = 0;
        b->picturesComing.clear();
        b->lastPictures.clear();
        b->microphoneWas = b->microphoneTaken = false;
        b->looks = 0;
        b->toldPutOut = false;
        b->endedSince.reset();
        for (auto id : m_meetings.meetingIds()) {
            if (b->done.count(id) || b->tries[id] >= kJoinTries) continue;
            const auto m = m_meetings.meeting(id);
            if (!m || m->host != hostUid || m->status.status() != kRunning) continue;
            if (!m_messaging.members(std::uint32_t(m->status.roomid())).count(hostUid)) continue;
            const auto code = b->process->join(std::to_string(id), m->joinPassword);
            if (code == 0) {
                b->meeting = id;
                b->process->speak(true);
                say(b->nick + " joined meeting " + std::to_string(id));
                break;
            }
            ++b->tries[id];
            say(b->nick + " could not join meeting " + std::to_string(id) + ": " + b->process->lastError());
        }
    }
}

// The user's part of a line of what a bot hears: named first, heard or not.
const char* const kUserByTone = "the user";
const char* const kUserSound = "the user's sound";
const char* const kNoOnesTone = "a sound that is no one's tone";

void BotCrew::listen(Bot& b) {
    ++b.listens;
    const auto heard = b.process->hearing(1000);
    // Sound by its own level, not by the loudest moment's: the start of a
    // burst that the sender's level control lets out loud (0.2-0.3 against
    // 0.05-0.1 after it) left under 150 ms at half of it, and every bot that
    // heard that sender said at once that it heard nothing, then heard all
    // again (six lines in a second).
    const bool sound = b.process->soundSeconds(1000, kSoundLevel) >= kSoundSeconds;
    b.silentListens = sound ? 0 : b.silentListens + 1;
    if (sound) {
        // The tones of the other bots in its meeting (one that left or is
        // gone sends nothing), and the user's when it is known.
        std::vector<std::pair<std::string, double>> tones;
        if (m_options.userToneHz > 0) tones.push_back({kUserByTone, m_options.userToneHz});
        for (const auto& other : m_bots)
            if (other.get() != &b && !other->gone && other->meeting == b.meeting)
                tones.push_back({other->nick, other->toneHz});
        std::vector<double> hz;
        for (const auto& t : tones) hz.push_back(t.second);
        // Over a whole round of turns: each of the others spoke in it.
        const auto mix = b.process->toneLevels(std::max(1000, m_options.count * kTurnMs), hz);
        double loudest = 0;
        for (double l : mix.levels) loudest = std::max(loudest, l);
        const double rest = mix.rest();
        bool toneHeard = false;
        for (std::size_t k = 0; k < mix.levels.size(); ++k)
            if (const double l = mix.levels[k];
                l > kToneLevel && l >= loudest * kShareOfLoudest && l >= rest * kShareOfRest) {
                b.heard[tones[k].first] = {tones[k].second, l, b.listens};
                toneHeard = true;
            }
        // What is none of those tones: the user's own sound when his tone is
        // not known, else a sound of no one's.
        if (!toneHeard || rest > std::max(kSoundLevel, loudest * kRestOfLoudest))
            b.heard[m_options.userToneHz > 0 ? kNoOnesTone : kUserSound] = {0, rest > 0 ? rest : heard.rms[0],
                                                                            b.listens};
    }
    for (auto it = b.heard.begin(); it != b.heard.end();)
        if (b.silentListens >= kSilentListens || b.listens - it->second.atListen >= kMissedListens)
            it = b.heard.erase(it);
        else
            ++it;
    std::set<std::string> whose;
    for (const auto& [name, _] : b.heard) whose.insert(name);
    if (whose == b.hears) return;
    b.hears = whose;
    if (m_report) m_report(b.nick + " " + hearsLine(b));
}

std::string BotCrew::hearsLine(const Bot& b) const {
    if (b.heard.empty()) return "hears nothing";
    char part[160];
    auto named = [&](const std::string& name, const Bot::Heard& h) {
        if (h.hz > 0)
            std::snprintf(part, sizeof part, "%s (%.0f Hz, level %.3f)", name.c_str(), h.hz, h.level);
        else
            std::snprintf(part, sizeof part, "%s (level %.3f)", name.c_str(), h.level);
        return std::string(part);
    };
    // The user first, heard or not, then the bots, then a sound of no one's.
    const std::string user = m_options.userToneHz > 0 ? kUserByTone : kUserSound;
    std::string text;
    if (const auto it = b.heard.find(user); it != b.heard.end()) text = named(user, it->second);
    for (const auto& [name, h] : b.heard)
        if (name != user && name != kNoOnesTone) text += (text.empty() ? "" : ", ") + named(name, h);
    if (const auto it = b.heard.find(kNoOnesTone); it != b.heard.end())
        text += (text.empty() ? "" : ", ") + named(kNoOnesTone, it->second);
    if (!b.heard.count(user)) text += m_options.userToneHz > 0 ? "; not the user" : "; no sound of the user's";
    return "hears " + text;
}

bool BotCrew::rejoin(int index) {
    if (index < 0 || index >= int(m_bots.size())) return false;
    auto& b = *m_bots[std::size_t(index)];
    if (b.gone) return false;
    if (!b.meeting) {
        // A bot that gave up on the meetings it could not join (a locked
        // one, say) tries them again at the crew's next look: the host may
        // have let newcomers in since.
        b.tries.clear();
        if (m_report) m_report(b.nick + " tries again the meetings it could not join");
        return true;
    }
    const auto m = m_meetings.meeting(b.meeting);
    if (!m) return false;
    const std::uint64_t id = b.meeting;
    const bool left = b.process->leave();
    b.meeting = 0;
    b.sharing = false;
    if (m_report) m_report(b.nick + " left meeting " + std::to_string(id) + " (to come back)");
    if (!left) return false;
    if (b.process->join(std::to_string(id), m->joinPassword) != 0) {
        if (m_report)
            m_report(b.nick + " could not join meeting " + std::to_string(id) + ": " + b.process->lastError());
        return false;
    }
    b.meeting = id;
    b.toldPutOut = false;
    b.endedSince.reset();
    b.process->speak(true);
    if (m_report) m_report(b.nick + " joined meeting " + std::to_string(id));
    return true;
}

bool BotCrew::toggleShare(int index) {
    if (index < 0 || index >= int(m_bots.size())) return false;
    auto& b = *m_bots[std::size_t(index)];
    if (b.gone || !b.meeting) {
        if (m_report) m_report(b.nick + " is in no meeting to share a screen in");
        return false;
    }
    const bool on = !b.sharing;
    if (!b.process->share(on)) {
        if (m_report)
            m_report(b.nick + " could not " + (on ? "share" : "stop sharing") + " a screen in meeting " +
                     std::to_string(b.meeting) + ": " + b.process->lastError());
        return false;
    }
    b.sharing = on;
    if (m_report)
        m_report(b.nick + (on ? " shares a screen in meeting " : " stopped sharing a screen in meeting ") +
                 std::to_string(b.meeting));
    return true;
}

std::optional<bot::PictureGrid> BotCrew::pictureSeenBy(int viewer, int shown) {
    if (viewer < 0 || viewer >= int(m_bots.size()) || shown < 0 || shown >= int(m_bots.size())) return std::nullopt;
    return m_bots[std::size_t(viewer)]->process->picture(std::to_string(uidOf(shown)));
}

std::vector<engine::Clock::time_point> BotCrew::heardOnsetsOf(int index) {
    if (index < 0 || index >= int(m_bots.size())) return {};
    return m_bots[std::size_t(index)]->process->heardOnsets();
}

pid_t BotCrew::pidOf(int index) const {
    return index >= 0 && index < int(m_bots.size()) ? m_bots[std::size_t(index)]->process->pid() : 0;
}

std::string BotCrew::mediaRoomOf(int index) const {
    return index >= 0 && index < int(m_bots.size()) ? m_bots[std::size_t(index)]->process->mediaRoom() : std::string();
}

std::uint32_t BotCrew::mediaUidOf(int index) const {
    return index >= 0 && index < int(m_bots.size()) ? m_bots[std::size_t(index)]->process->mediaUid() : 0;
}

std::uint64_t BotCrew::meetingOf(int index) const {
    return index >= 0 && index < int(m_bots.size()) ? m_bots[std::size_t(index)]->meeting : 0;
}

}  // namespace orvane::testing
