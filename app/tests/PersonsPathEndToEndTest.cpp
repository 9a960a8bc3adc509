// A person's path through the program, end to end and from the outside: the
// runner a person starts (the whole loopback world, one meeting bot) runs
// the application on a private X server with a window manager; the test
// only sees the screen and only uses the mouse and the keyboard (xdotool).
// It signs in with the password the runner printed, starts a meeting with
// 快速开始 and checks by pixels what the person sees: his name in his tile
// while his camera is off, then his own camera filling the gallery's centre
// tile and the grid's 160 x 90 picture-in-picture tile, the bot's pattern in
// the bot's tile, his tile following the camera switch of the toolbar, off
// and on again. And what he hears and says, on the sound devices the
// program opens at start-up (ALSA's default, made of ALSA's file PCMs): the
// bot's tone in what the program played, and, once he switches his
// microphone on, his voice at the bot, as the runner reports it. Then it
// leaves the running meeting, comes back into it from 最近会议记录 (the bot
// leaves with him and comes back too) and sees and hears the bot again, and
// the bot hears him, as in the first join; then it leaves again and signs
// out from the application menu. Another path: the host disables the bot's
// microphone from the member list and gives it back, and sees it in his row
// and on his tile. And his camera across a rejoin: switched off, he leaves
// and comes back with it off, switches it on and his picture is back on his
// tile and at the bot (its media engine's log says what the room gives it).
//
// Places inside a window are offsets from its top-left corner, as the
// windows' fixed layouts put their controls; each step waits (bounded) for
// what the screen shows before the next.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QWidget>

#include "app/kit/OVToast.h"
#include "app/tests/EndToEndReadings.h"
#include "app/tests/PersonsPathDesktop.h"
#include "testing/TempDir.h"
#include "testing/meeting_bot/BotPattern.h"

namespace bot = orvane::testing::bot;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// ---- what a picture shows ----

bot::PatternReading botPatternIn(const QImage& image, const QRect& area) {
    return bot::probePattern([&](double fx, double fy) {
        const int x = std::clamp(area.left() + int(fx * area.width()), area.left(), area.right());
        const int y = std::clamp(area.top() + int(fy * area.height()), area.top(), area.bottom());
        const QColor c = image.pixelColor(x, y);
        return bot::Rgb{c.red(), c.green(), c.blue()};
    });
}

// The bot's top quadrants in a small tile whose lower part a name bar may
// cover (it shows while he speaks): red on the left, green on the right.
bool botTopQuadrantsIn(const QImage& image, const QRect& area) {
    for (double fx : {0.17, 0.25, 0.33, 0.67, 0.75, 0.83}) {
        const QPoint p(area.left() + int(fx * area.width()), area.top() + int(0.2 * area.height()));
        const QColor c = image.pixelColor(p);
        const bot::Rgb want = fx < 0.5 ? bot::kTopLeft : bot::kTopRight;
        if (bot::colourDistance({c.red(), c.green(), c.blue()}, want) > 60) return false;
    }
    return true;
}

bool isBotRed(const QColor& c) { return bot::colourDistance({c.red(), c.green(), c.blue()}, bot::kTopLeft) < 40; }

// ---- microphones and name bars as pictures show them ----

int countIn(const QImage& image, const QRect& area, const std::function<bool(const QColor&)>& which) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) n += which(image.pixelColor(x, y));
    return n;
}
bool isStrokeRed(const QColor& c) { return c.red() > 200 && c.green() < 120 && c.blue() < 120; }
bool isIconWhite(const QColor& c) { return c.red() > 170 && c.green() > 170 && c.blue() > 170; }

// A microphone picture: the crossed-out one is the white microphone under a
// red stroke, the live one the white microphone alone.
struct MicrophoneSeen {
    int red = 0, white = 0;
    bool muted() const { return red >= 3 && white >= 3; }
    bool live() const { return red == 0 && white >= 3; }
    std::string describe() const { return std::to_string(red) + " red, " + std::to_string(white) + " white"; }
};
MicrophoneSeen microphoneIn(const QImage& image, const QRect& area) {
    return {countIn(image, area, isStrokeRed), countIn(image, area, isIconWhite)};
}

// A tile's name bar is its lowest 20 pixels: the microphone, then the name,
// read in the bar's upper rows (under them a bot's pattern is blue or
// yellow; its lowest rows are a black-and-white strip of its own, which the
// bar's shade keeps below white).
struct NameBarSeen {
    MicrophoneSeen microphone;
    int nameWhite = 0;
    bool named() const { return nameWhite >= 10; }
    bool muted() const { return microphone.muted() && named(); }
    bool live() const { return microphone.live() && named(); }
    std::string describe() const {
        return "microphone " + microphone.describe() + ", name " + std::to_string(nameWhite) + " white";
    }
};
NameBarSeen nameBarOf(const QImage& image, const QRect& tile) {
    const int top = tile.bottom() - 19;
    return {microphoneIn(image, QRect(tile.left() + 2, top, 22, 20)),
            countIn(image, QRect(tile.left() + 26, top, 60, 12), isIconWhite)};
}

// The member list's rows have their middles 145, 181, 217 … down the list;
// the host's carries the blue 主持人,我 badge after his picture, a row's
// microphone sits at its right end.
int rowMiddle(int row) { return 145 + 36 * row; }
int hostBadgeBlue(const QImage& list, int middle) {
    int n = 0;
    for (int y = middle - 8; y <= middle + 8; ++y)
        for (int x = 40; x <= 100; ++x) {
            const QColor c = list.pixelColor(x, y);
            n += c.blue() > 200 && c.red() < 120 && c.green() > 100 && c.green() < 180;
        }
    return n;
}
QRect rowMicrophone(int middle) { return QRect(222, middle - 10, 18, 20); }
// The rows other than the host's, of a list of `rows` members.
std::vector<int> otherRowsMiddles(const QImage& list, int rows) {
    int host = 0;
    for (int i = 1; i < rows; ++i)
        if (hostBadgeBlue(list, rowMiddle(i)) > hostBadgeBlue(list, rowMiddle(host))) host = i;
    std::vector<int> out;
    for (int i = 0; i < rows; ++i)
        if (i != host) out.push_back(rowMiddle(i));
    return out;
}

// The runner's bot programs: each one's process and arguments (its uid
// first, its folder second).
struct BotProgram {
    pid_t pid = -1;
    std::vector<std::string> args;
};
// The runner's children whose program's file is named `program`.
std::vector<BotProgram> programsOf(pid_t runner, const std::string& program) {
    std::vector<BotProgram> out;
    std::error_code e;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", e)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close == std::string::npos || close + 2 > line.size()) continue;
        std::istringstream fields(line.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        if (!(fields >> state >> parent) || parent != runner) continue;
        std::ifstream cmd(entry.path() / "cmdline");
        const std::string all((std::istreambuf_iterator<char>(cmd)), std::istreambuf_iterator<char>());
        BotProgram bot{pid_t(std::stol(name)), {}};
        for (std::size_t at = 0; at < all.size();) {
            const auto end = all.find('\0', at);
            bot.args.push_back(all.substr(at, end == std::string::npos ? std::string::npos : end - at));
            at = end == std::string::npos ? all.size() : end + 1;
        }
        const std::string& first = bot.args.empty() ? std::string() : bot.args[0];
        if (std::filesystem::path(first).filename() == program) out.push_back(bot);
    }
    return out;
}
std::vector<BotProgram> botProgramsOf(pid_t runner) { return programsOf(runner, "orvane_meeting_bot"); }

// The process of the runner's bot of this uid, or -1.
pid_t botProcessOf(pid_t runner, const std::string& uid) {
    for (const auto& bot : botProgramsOf(runner))
        if (bot.args.size() >= 2 && bot.args[1] == uid) return bot.pid;
    return -1;
}

// What a bot's media engine says of another member's video, in its own log
// (the folder the runner gave the bot, second of its arguments): the room
// gives the bot his video ("video joined") or takes it away ("video
// offline"), the bot's canvas rendered his picture; each line ends after
// the uid (9001 is no 90011). Read from a mark on, so that a step sees only
// what the bot said after it.
class BotEngineLog {
public:
    BotEngineLog() = default;
    explicit BotEngineLog(const BotProgram& bot) : m_folder(bot.args.size() > 2 ? bot.args[2] : std::string()) {}
    // Only what is said from now on counts.
    void mark() { m_from = text().size(); }
    // Since the mark, the room gave the bot this member's video last (not
    // took it away), and, with `rendered`, its canvas rendered his picture.
    bool hasVideoOf(const std::string& uid, bool rendered = false) const {
        const std::string t = text();
        return lastSaidOf(t, uid) == kGiven &&
               (!rendered || t.find("RENDERED Message of uid : " + uid + "\n", m_from) != std::string::npos);
    }
    // Since the mark, the room took this member's video away last.
    bool lostVideoOf(const std::string& uid) const { return lastSaidOf(text(), uid) == kTaken; }
    // Since the mark, the room gave the bot this member's sound last.
    bool hasSoundOf(const std::string& uid) const { return lastSaidOf(text(), uid, "audio") == kGiven; }
    const std::filesystem::path& folder() const { return m_folder; }

private:
    enum Said { kNothing, kGiven, kTaken };
    Said lastSaidOf(const std::string& t, const std::string& uid, const std::string& kind = "video") const {
        const auto given = t.rfind("rtcEngine, " + kind + " joined uid : " + uid + "\n"),
                   taken = t.rfind("rtcEngine, " + kind + " offline uid : " + uid + "\n");
        const auto since = [&](std::size_t at) { return at != std::string::npos && at >= m_from; };
        if (since(given) && (taken == std::string::npos || taken < given)) return kGiven;
        if (since(taken) && (given == std::string::npos || given < taken)) return kTaken;
        return kNothing;
    }
    std::string text() const {
        // The engine's log file, wherever below the folder the bot keeps it.
        std::error_code e;
        for (auto it = std::filesystem::recursive_directory_iterator(m_folder, e);
             m_file.empty() && !e && it != std::filesystem::recursive_directory_iterator(); it.increment(e))
            if (it->path().filename() == "LiveEngine.txt") m_file = it->path();
        std::ifstream in(m_file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    std::filesystem::path m_folder;
    mutable std::filesystem::path m_file;
    std::size_t m_from = 0;
};

// The runner's bots speak at a fifth of full scale.
constexpr double kBotAmplitude = 0.2;

// What the program played from a moment on. ALSA's file PCM writes its file
// anew from the start whenever the program opens the device again (as it
// does when the microphone goes on): a file shorter than last seen holds
// only what came after the moment.
class PlayedSince {
public:
    explicit PlayedSince(std::filesystem::path file) : m_file(std::move(file)), m_from(size()), m_last(m_from) {}
    std::vector<float> tail(double seconds) {
        const std::streamoff now = size();
        if (now < m_last) m_from = 0;
        m_last = now;
        return rawMonoTail(m_file, seconds, m_from);
    }

private:
    std::streamoff size() const {
        std::error_code e;
        const auto n = std::filesystem::file_size(m_file, e);
        return e ? 0 : std::streamoff(n);
    }
    std::filesystem::path m_file;
    std::streamoff m_from, m_last;
};

// ---- the desktop: X server, window manager, the runner with the program ----

class PersonsPath : public PersonsPathDesktop {
protected:
    // The user's voice for five minutes.
    PersonsPath() : PersonsPathDesktop("orvane-persons-path", 300) {}
    void TearDown() override {
        // A failed run leaves what the screen showed last and what the
        // runner and the program said, to be looked at.
        if (HasFailure() && screen && runner > 0) {
            const QString outDir = QStringLiteral(ORVANE_SCREENSHOTS_OUT);
            QDir().mkpath(outDir);
            screen->picture().save(outDir + "/persons-path-failure.png");
            const std::string& said = printed();
            // The program's own logs (its media engine's among them) go
            // with its temporary home; a copy stays beside the picture.
            const auto logs = std::filesystem::path(outDir.toStdString()) / "persons-path-failure-logs";
            std::error_code e;
            std::filesystem::remove_all(logs, e);
            std::filesystem::copy(*home / "data" / "orvane" / "Logs", logs, std::filesystem::copy_options::recursive,
                                  e);
            // And the bots' folders (their media engines' logs), which go
            // with the runner's.
            for (const auto& bot : botProgramsOf(runner))
                if (bot.args.size() >= 3)
                    std::filesystem::copy(bot.args[2], logs / std::filesystem::path(bot.args[2]).filename(),
                                          std::filesystem::copy_options::recursive, e);
            std::cerr << "the screen is in " << outDir.toStdString()
                      << "/persons-path-failure.png, the program's logs in " << logs.string()
                      << "; the runner said last:\n"
                      << said.substr(said.size() > 6000 ? said.size() - 6000 : 0) << "\n";
        }
        PersonsPathDesktop::TearDown();
        // The program started again went with the runner's group.
        if (restarted > 0) {
            if (!eventually([&] { return waitpid(restarted, nullptr, WNOHANG) == restarted; }, 30s)) {
                kill(restarted, SIGKILL);
                waitpid(restarted, nullptr, 0);
            }
            restarted = -1;
        }
    }

    // The runner with its bots (one unless asked), the program under it.
    void startRunner(int bots = 1) { startRunnerWith({"--bots", std::to_string(bots)}); }

    // Starts the program again as the runner started it: these arguments
    // and this environment, in the runner's process group (it goes with the
    // runner); its output goes to a file of the home.
    void startTheProgramAgain(const std::vector<std::string>& args, const std::vector<std::string>& env) {
        std::vector<std::string> a = args, e = env;
        std::vector<char*> argv, envp;
        for (auto& x : a) argv.push_back(x.data());
        argv.push_back(nullptr);
        for (auto& x : e) envp.push_back(x.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string out = (*home / "restarted-program.txt").string();
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawnattr_t attrs;
        posix_spawnattr_init(&attrs);
        posix_spawnattr_setflags(&attrs, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attrs, runner);
        const int r = posix_spawn(&restarted, argv[0], &actions, &attrs, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attrs);
        ASSERT_EQ(r, 0) << "the program does not start again";
    }
    // The program started again by the test (it is the test's child).
    pid_t restarted = -1;

    // Starts the runner with its bots and signs in with the account it
    // printed, ticking the sign-in window's boxes at `ticks` first (记住密码,
    // 自动登录): the home window once it shows.
    void signIn(std::optional<ScreenWindow>& homeWindow, int bots = 1, const std::vector<QPoint>& ticks = {});
    void signInAndQuickStart(std::optional<ScreenWindow>& homeWindow, std::optional<ScreenWindow>& room, int bots = 1);
    // The engine log of the runner's only bot.
    void theOnlyBotsEngineLog(BotEngineLog& log);
    // Signs in and starts a meeting with the runner's one bot, the pointer
    // off the room: the user's uid and the bot's engine log.
    void signInAndQuickStartWithTheBot(std::optional<ScreenWindow>& homeWindow, std::optional<ScreenWindow>& room,
                                       std::string& uid, BotEngineLog& botSays);
    // Closes the room and leaves the meeting (the host without ending it):
    // the home window once the room has gone.
    void leaveTheMeeting(const ScreenWindow& room, std::optional<ScreenWindow>& homeWindow);
    // Closes the room and ends the meeting for everyone (the host's 结束会议):
    // the home window once the room has gone.
    void endTheMeeting(const ScreenWindow& room, std::optional<ScreenWindow>& homeWindow);
    // The room closed by its close button, the question before leaving
    // answered with the button at `answer`: the home window once the room
    // has gone.
    void closeTheRoom(const ScreenWindow& room, std::optional<ScreenWindow>& homeWindow, const QPoint& answer);
    // Back into the meeting left last, still running, from 最近会议记录: its
    // row's 加入 opens the join window for it, 加入会议 joins; the room once
    // it shows.
    void rejoinFromRecentMeetings(const ScreenWindow& homeWindow, std::optional<ScreenWindow>& room);

    // The demo user's uid, as the runner printed it.
    std::string userUid() {
        std::smatch m;
        const std::string& t = printed();
        return std::regex_search(t, m, std::regex("\\(uid ([0-9]+); made up")) ? m[1].str() : std::string();
    }

    // The room's member list, a window of its own 240 wide beside the room.
    std::optional<ScreenWindow> memberWindow() {
        return screen->window([](const ScreenWindow& w) { return w.rect.width() == 240 && w.name == "Orvane"; });
    }

    // The meeting room: the program's window of 960 x 752 (its member list
    // is a window of its own beside it).
    std::optional<ScreenWindow> roomWindow() {
        return screen->window([](const ScreenWindow& w) { return w.rect.size() == QSize(960, 752); });
    }
};

// Offsets inside the windows (their layouts are fixed).
// Sign-in window (720 x 480): the account form.
const QPoint kAccountField(60, 160), kPasswordField(40, 230), kAgreementBox(18, 381), kSignInButton(180, 419);
// Its 记住密码 box, and its 自动登录 box (which ticks 记住密码 with it); the
// lines of its account and password fields.
const QPoint kRememberPasswordBox(18, 349), kAutoLoginBox(133, 349);
const QRect kAccountLine(15, 148, 250, 28), kPasswordLine(15, 218, 250, 28);
// Home window (800 x 600): the quick-start card.
const QPoint kQuickStart(400, 135);
// Meeting room (960 x 752): the layout button in the header, the microphone
// and the camera in the toolbar; the gallery's centre tile and first strip
// tile; the grid's picture-in-picture tile (20, 20 into the 32-high header's
// content).
const QPoint kLayoutButton(29, 15), kMicrophoneButton(24, 728), kCameraButton(70, 728);
// The camera's icon in its toolbar button: red while the camera is off.
const QRect kCameraIcon(58, 716, 24, 24);
const QRect kGalleryCentre(0, 138, 960, 566), kGalleryStripFirst(64, 41, 160, 90);
const QRect kGridContent(0, 32, 960, 672), kPictureInPicture(20, 52, 160, 90);
// The question before leaving (280 x 132): its middle button, 离开会议, and
// the host's 结束会议 at its right.
const QSize kLeaveSheetSize(280, 132);
const QPoint kLeaveButton(140, 105), kEndButton(227, 105);
// The home window's application menu "Orvane"; its fifth item is 退出登录.
const QPoint kApplicationMenu(30, 9);
// The home window's 最近会议记录 tab and the 加入 button of its first row;
// the join window of a meeting whose number is given, and its 加入会议.
const QPoint kRecentMeetings(169, 231), kFirstRowJoin(743, 298);
const QPoint kJoinMeetingButton(180, 174);
// The home window's 安排会议 and 加入会议 cards; the first row of 近期会议安排:
// its topic, its time (start and end) and its 编辑 (the host's 开始 sits
// where kFirstRowJoin is).
const QPoint kArrangeCard(140, 135), kJoinCard(660, 140), kFirstRowEdit(531, 298);
const QRect kFirstRowTopic(134, 262, 360, 32), kFirstRowTime(15, 305, 110, 25);
// The schedule window (480 x 560, 创建会议 or 编辑会议): the topic, the
// meeting password's box and field, the hours of the duration, 确定.
const QPoint kTopicField(280, 30), kMeetingPasswordBox(35, 173), kMeetingPasswordField(280, 174),
    kDurationHours(195, 105), kScheduleConfirm(407, 523);
// The join window opened by 加入会议 (360 x 260): its number field and its
// 加入会议.
const QPoint kJoinNumberField(180, 64), kJoinWithNumberButton(180, 233);
// The room's toolbar icons of the microphone and the camera: red while off.
const QRect kMicrophoneIcon(12, 716, 24, 24);

// Signs in with the account the runner printed and starts a meeting with
// 快速开始: the home window and the room, once both show.
void PersonsPath::signIn(std::optional<ScreenWindow>& homeWindow, int bots, const std::vector<QPoint>& ticks) {
    ASSERT_NO_FATAL_FAILURE(startRunner(bots));
    std::smatch m;
    ASSERT_TRUE(eventually(
        [&] {
            const std::string& t = printed();
            return std::regex_search(t, m, std::regex("password: ([A-Za-z0-9]+)"));
        },
        60s))
        << printed();
    const std::string password = m[1];

    // Sign in with the printed account.
    std::optional<ScreenWindow> login;
    ASSERT_TRUE(eventually([&] {
        login = screen->window(
            [](const ScreenWindow& w) { return w.name == "Orvane" && w.rect.size() == QSize(720, 480); });
        return login.has_value();
    })) << "no sign-in window; the runner said:\n"
        << printed();
    ASSERT_NO_FATAL_FAILURE(click(*login, kAccountField.x(), kAccountField.y()));
    ASSERT_NO_FATAL_FAILURE(type("13600001234"));
    ASSERT_NO_FATAL_FAILURE(click(*login, kPasswordField.x(), kPasswordField.y()));
    ASSERT_NO_FATAL_FAILURE(type(password));
    for (const QPoint& box : ticks) ASSERT_NO_FATAL_FAILURE(click(*login, box.x(), box.y()));
    ASSERT_NO_FATAL_FAILURE(click(*login, kAgreementBox.x(), kAgreementBox.y()));
    ASSERT_NO_FATAL_FAILURE(click(*login, kSignInButton.x(), kSignInButton.y()));
    ASSERT_TRUE(eventually([&] {
        homeWindow = screen->windowNamed("会议管理");
        return homeWindow.has_value();
    })) << "no home window after signing in";
}

void PersonsPath::signInAndQuickStart(std::optional<ScreenWindow>& homeWindow, std::optional<ScreenWindow>& room,
                                      int bots) {
    ASSERT_NO_FATAL_FAILURE(signIn(homeWindow, bots));

    // 快速开始: the room opens with the bot in it.
    ASSERT_NO_FATAL_FAILURE(click(*homeWindow, kQuickStart.x(), kQuickStart.y()));
    ASSERT_TRUE(eventually([&] {
        room = roomWindow();
        return room.has_value();
    })) << "no meeting room; the runner said:\n"
        << printed().substr(printed().size() > 4000 ? printed().size() - 4000 : 0);
}

void PersonsPath::theOnlyBotsEngineLog(BotEngineLog& log) {
    const auto bots = botProgramsOf(runner);
    ASSERT_EQ(bots.size(), 1u);
    log = BotEngineLog(bots[0]);
}

void PersonsPath::signInAndQuickStartWithTheBot(std::optional<ScreenWindow>& homeWindow,
                                                std::optional<ScreenWindow>& room, std::string& uid,
                                                BotEngineLog& botSays) {
    ASSERT_NO_FATAL_FAILURE(signInAndQuickStart(homeWindow, room));
    ASSERT_NO_FATAL_FAILURE(pointerAway());
    uid = userUid();
    ASSERT_NO_FATAL_FAILURE(theOnlyBotsEngineLog(botSays));
}

void PersonsPath::leaveTheMeeting(const ScreenWindow& room, std::optional<ScreenWindow>& homeWindow) {
    closeTheRoom(room, homeWindow, kLeaveButton);
}

void PersonsPath::endTheMeeting(const ScreenWindow& room, std::optional<ScreenWindow>& homeWindow) {
    closeTheRoom(room, homeWindow, kEndButton);
}

void PersonsPath::closeTheRoom(const ScreenWindow& room, std::optional<ScreenWindow>& homeWindow,
                               const QPoint& answer) {
    ASSERT_NO_FATAL_FAILURE(click(room, 480, 300));
    ASSERT_NO_FATAL_FAILURE(key({"alt+F4"}));
    std::optional<ScreenWindow> sheet;
    ASSERT_TRUE(eventually(
        [&] {
            sheet = screen->window([](const ScreenWindow& w) { return w.rect.size() == kLeaveSheetSize; });
            return sheet.has_value();
        },
        30s))
        << "no question before leaving";
    ASSERT_NO_FATAL_FAILURE(click(*sheet, answer.x(), answer.y()));
    ASSERT_TRUE(eventually([&] {
        homeWindow = screen->windowNamed("会议管理");
        return homeWindow.has_value() && !roomWindow().has_value();
    })) << "the room did not close";
}

void PersonsPath::rejoinFromRecentMeetings(const ScreenWindow& homeWindow, std::optional<ScreenWindow>& room) {
    ASSERT_NO_FATAL_FAILURE(click(homeWindow, kRecentMeetings.x(), kRecentMeetings.y()));
    ASSERT_TRUE(eventually(
        [&] {
            const QColor c = pictureOf(homeWindow).pixelColor(kFirstRowJoin);
            return c.blue() > 200 && c.red() < 120;  // the row's blue 加入 button
        },
        30s))
        << "no meeting in 最近会议记录";
    ASSERT_NO_FATAL_FAILURE(click(homeWindow, kFirstRowJoin.x(), kFirstRowJoin.y()));
    std::optional<ScreenWindow> joinWindow;
    ASSERT_TRUE(eventually(
        [&] {
            joinWindow = screen->windowNamed("加入会议");
            return joinWindow.has_value();
        },
        30s))
        << "no join window";
    ASSERT_NO_FATAL_FAILURE(click(*joinWindow, kJoinMeetingButton.x(), kJoinMeetingButton.y()));
    ASSERT_TRUE(eventually([&] {
        room = roomWindow();
        return room.has_value();
    })) << "no meeting room on rejoining";
    ASSERT_NO_FATAL_FAILURE(pointerAway());
}

TEST_F(PersonsPath, SignInQuickStartSeeBothPicturesSwitchTheCameraLeaveRejoinAndSignOut) {
    std::optional<ScreenWindow> homeWindow, room;
    ASSERT_NO_FATAL_FAILURE(signInAndQuickStart(homeWindow, room));
    std::smatch m;
    ASSERT_NO_FATAL_FAILURE(pointerAway());

    // The gallery: the bot's pattern in the first strip tile; the user's own
    // tile in the centre shows his name, not a black box, while his camera
    // is off (a quick start joins with it off).
    QImage shot;
    OwnPictureReading own;
    bot::PatternReading botSeen;
    ASSERT_TRUE(eventually(
        [&] {
            room = roomWindow();
            if (!room) return false;
            shot = pictureOf(*room);
            own = readOwnPicture(shot, kGalleryCentre);
            return botTopQuadrantsIn(shot, kGalleryStripFirst);
        },
        90s))
        << "no bot's pattern in the first strip tile";
    EXPECT_FALSE(own.looksLikeTheCamera()) << own.describe();
    EXPECT_GT(own.meanLuma, 40) << "the centre tile is black: " << own.describe();

    // The bot's tone in what the program played on ALSA's default device:
    // his frequency, clean; the speaker volume of a first launch (50) plays
    // it at about a third of the level he sent.
    tone::ToneReading heard;
    EXPECT_TRUE(eventually(
        [&] {
            heard = tone::measureLoudWindows(rawMonoTail(played(), 4), 1, kRate, std::size_t(kRate * 3));
            return isTheTone(heard, kBotHz, kBotAmplitude * 2 / 5);
        },
        90s))
        << "played: " << describe(heard);
    EXPECT_GT(heard.toneShare, 0.95) << describe(heard);

    // His microphone, off as a quick start joins, on from the toolbar: the
    // runner says what its bot hears, and that is his voice from the
    // capture file, at his frequency and at the level the microphone volume
    // of a first launch (50) leaves; nothing before.
    const std::regex hears("测试机器人 hears sound: ([0-9]+) Hz, level ([0-9.]+)");
    EXPECT_FALSE(std::regex_search(printed(), hears)) << "the bot heard the muted microphone";
    ASSERT_NO_FATAL_FAILURE(click(*room, kMicrophoneButton.x(), kMicrophoneButton.y()));
    ASSERT_NO_FATAL_FAILURE(pointerAway());
    ASSERT_TRUE(eventually(
        [&] {
            const std::string& t = printed();
            return std::regex_search(t, m, hears);
        },
        90s))
        << "the bot hears nothing of his voice";
    EXPECT_LT(std::fabs(std::stod(m[1]) - kUserHz), kUserHz / 100) << m[0];
    EXPECT_GT(std::stod(m[2]), kUserAmplitude / 2 / std::sqrt(2.0) / 2) << m[0];

    // The camera on from the toolbar: his camera fills the centre tile.
    ASSERT_NO_FATAL_FAILURE(click(*room, kCameraButton.x(), kCameraButton.y()));
    ASSERT_NO_FATAL_FAILURE(pointerAway());
    ASSERT_TRUE(eventually([&] {
        shot = pictureOf(*room);
        own = readOwnPicture(shot, kGalleryCentre);
        return own.looksLikeTheCamera() && botTopQuadrantsIn(shot, kGalleryStripFirst);
    })) << "centre: "
        << own.describe();
    // The picture of the two-party meeting, for the documentation.
    const QString outDir = QStringLiteral(ORVANE_SCREENSHOTS_OUT);
    QDir().mkpath(outDir);
    shot.save(outDir + "/meeting-two-party.png");
    if (qgetenv("ORVANE_UPDATE_SCREENSHOTS") == "1") {
        ASSERT_TRUE(shot.save(QStringLiteral(ORVANE_DOCS_DIR) + "/meeting-two-party.png"));
    }

    // The grid: the bot's pattern fills the large tile; his own camera sits
    // in the picture-in-picture tile, 160 x 90 at (20, 20) of the layout.
    ASSERT_NO_FATAL_FAILURE(click(*room, kLayoutButton.x(), kLayoutButton.y()));
    ASSERT_NO_FATAL_FAILURE(pointerAway());
    ASSERT_TRUE(eventually([&] {
        shot = pictureOf(*room);
        own = readOwnPicture(shot, kPictureInPicture);
        botSeen = botPatternIn(shot, kGridContent);
        return own.looksLikeTheCamera() && botSeen.quadrantsMatch;
    })) << "small tile: "
        << own.describe() << "; large tile: " << botSeen.describe();
    // Its edges, found from outside in: where the bot's red quadrant around
    // it stops.
    const int midY = kPictureInPicture.center().y(), midX = kPictureInPicture.center().x();
    int left = 0, right = 400, top = kGridContent.top(), bottom = 250;
    while (left < midX && isBotRed(shot.pixelColor(left, midY))) ++left;
    while (right > midX && isBotRed(shot.pixelColor(right, midY))) --right;
    while (top < midY && isBotRed(shot.pixelColor(midX, top))) ++top;
    while (bottom > midY && isBotRed(shot.pixelColor(midX, bottom))) --bottom;
    const QRect seen(QPoint(left, top), QPoint(right, bottom));
    const std::string seenText = std::to_string(seen.x()) + "," + std::to_string(seen.y()) + " " +
                                 std::to_string(seen.width()) + "x" + std::to_string(seen.height());
    EXPECT_LE(std::abs(seen.left() - kPictureInPicture.left()), 2) << seenText;
    EXPECT_LE(std::abs(seen.top() - kPictureInPicture.top()), 2) << seenText;
    EXPECT_LE(std::abs(seen.width() - kPictureInPicture.width()), 3) << seenText;
    EXPECT_LE(std::abs(seen.height() - kPictureInPicture.height()), 3) << seenText;

    // The camera off from the toolbar: the small tile shows his name on its
    // ground, no frozen picture; on again: his camera again.
    ASSERT_NO_FATAL_FAILURE(click(*room, kCameraButton.x(), kCameraButton.y()));
    ASSERT_NO_FATAL_FAILURE(pointerAway());
    ASSERT_TRUE(eventually([&] {
        shot = pictureOf(*room);
        own = readOwnPicture(shot, kPictureInPicture);
        return !own.looksLikeTheCamera() && own.meanLuma > 40;
    })) << "small tile with the camera off: "
        << own.describe();
    EXPECT_TRUE(botPatternIn(shot, kGridContent).quadrantsMatch);
    ASSERT_NO_FATAL_FAILURE(click(*room, kCameraButton.x(), kCameraButton.y()));
    ASSERT_NO_FATAL_FAILURE(pointerAway());
    ASSERT_TRUE(eventually([&] {
        shot = pictureOf(*room);
        own = readOwnPicture(shot, kPictureInPicture);
        return own.looksLikeTheCamera();
    })) << "small tile with the camera on again: "
        << own.describe();

    // Leave: closing the window asks first; the host leaves without ending
    // the meeting, and the home window is back.
    ASSERT_NO_FATAL_FAILURE(leaveTheMeeting(*room, homeWindow));
    ASSERT_TRUE(eventually([&] { return printed().find("测试机器人 left meeting") != std::string::npos; }, 30s))
        << "the bot did not leave with the host";

    // Back into the meeting, still running, from 最近会议记录: its row's 加入
    // opens the join window for it, 加入会议 joins. The bot comes back, and
    // the room is alive both ways as in the first join: his pattern in his
    // tile, his tone in what the program plays from now on, and, once the
    // user switches his microphone on again (the meeting service has him
    // muted, as every member who joins), his voice at the bot.
    const std::size_t saidBefore = printed().size();
    PlayedSince playedAgain(played());
    ASSERT_NO_FATAL_FAILURE(rejoinFromRecentMeetings(*homeWindow, room));
    ASSERT_TRUE(eventually([&] {
        return printed().find("测试机器人 joined meeting", saidBefore) != std::string::npos;
    })) << "the bot did not come back";
    // The room opens in the layout chosen last (the grid): the bot fills it.
    ASSERT_TRUE(eventually(
        [&] {
            room = roomWindow();
            if (!room) return false;
            shot = pictureOf(*room);
            botSeen = botPatternIn(shot, kGridContent);
            return botSeen.quadrantsMatch;
        },
        60s))
        << "no bot's pattern after rejoining: " << botSeen.describe();
    // He left with his camera on; the new join decides it afresh from the
    // meeting service's status of him, which does not want it: his small
    // tile shows his name, the toolbar the red camera.
    EXPECT_TRUE(eventually([&] {
        shot = pictureOf(*room);
        own = readOwnPicture(shot, kPictureInPicture);
        return !own.looksLikeTheCamera() && own.meanLuma > 40 && countIn(shot, kCameraIcon, isStrokeRed) >= 10;
    })) << "small tile after rejoining: "
        << own.describe() << ", " << countIn(shot, kCameraIcon, isStrokeRed) << " red in the camera icon";
    EXPECT_TRUE(eventually(
        [&] {
            heard = tone::measureLoudWindows(playedAgain.tail(4), 1, kRate, std::size_t(kRate * 3));
            return isTheTone(heard, kBotHz, kBotAmplitude * 2 / 5);
        },
        60s))
        << "played after rejoining: " << describe(heard);
    ASSERT_NO_FATAL_FAILURE(click(*room, kMicrophoneButton.x(), kMicrophoneButton.y()));
    ASSERT_NO_FATAL_FAILURE(pointerAway());
    ASSERT_TRUE(eventually(
        [&] {
            const std::string& t = printed();
            return std::regex_search(t.begin() + std::ptrdiff_t(saidBefore), t.end(), m, hears);
        },
        60s))
        << "the bot hears nothing of his voice after he rejoined";
    EXPECT_LT(std::fabs(std::stod(m[1]) - kUserHz), kUserHz / 100) << m[0];

    // Leave again.
    ASSERT_NO_FATAL_FAILURE(leaveTheMeeting(*room, homeWindow));

    // Sign out from the application menu: the sign-in window again.
    ASSERT_NO_FATAL_FAILURE(click(*homeWindow, kApplicationMenu.x(), kApplicationMenu.y()));
    ASSERT_NO_FATAL_FAILURE(key({"Down", "Down", "Down", "Down", "Down", "Return"}));
    ASSERT_TRUE(eventually([&] {
        return screen
                   ->window(
                       [](const ScreenWindow& w) { return w.name == "Orvane" && w.rect.size() == QSize(720, 480); })
                   .has_value() &&
               !screen->windowNamed("会议管理").has_value();
    })) << "not signed out";
}

// The camera across a rejoin. In a meeting with the bot the user switches
// his camera on and off from the toolbar: on, his camera fills his own tile
// and the room gives the bot his video, which the bot's canvas renders;
// off, his tile shows his name on its ground, the toolbar's camera is the
// red one, and the room takes his video from the bot. He leaves and comes
// back into the same meeting: a new join decides the camera afresh from the
// meeting service's status of him (camera not wanted) and the join window's
// choice, so it is off (his name, the red camera, no video at the bot);
// switched on, his picture is back on his tile and at the bot.
TEST_F(PersonsPath, TheCameraSwitchedOffStaysOffAcrossARejoinAndSwitchedOnComesBackOnHisTileAndAtTheBot) {
    std::optional<ScreenWindow> homeWindow, room;
    std::string uid;
    BotEngineLog botSays;
    ASSERT_NO_FATAL_FAILURE(signInAndQuickStartWithTheBot(homeWindow, room, uid, botSays));

    // What he sees: his own tile in the gallery's centre and the toolbar's
    // camera. The bot's pattern in the first strip tile all along.
    QImage shot;
    OwnPictureReading own;
    int red = 0;
    auto look = [&] {
        room = roomWindow();
        if (!room) return false;
        shot = pictureOf(*room);
        own = readOwnPicture(shot, kGalleryCentre);
        red = countIn(shot, kCameraIcon, isStrokeRed);
        return botTopQuadrantsIn(shot, kGalleryStripFirst);
    };
    auto cameraOff = [&] { return look() && !own.looksLikeTheCamera() && own.meanLuma > 40 && red >= 10; };
    auto cameraOn = [&] { return look() && own.looksLikeTheCamera() && red == 0; };
    auto seen = [&] { return "own tile: " + own.describe() + ", " + std::to_string(red) + " red in the camera icon"; };
    auto switchTheCamera = [&] {
        ASSERT_NO_FATAL_FAILURE(click(*room, kCameraButton.x(), kCameraButton.y()));
        ASSERT_NO_FATAL_FAILURE(pointerAway());
    };

    // A quick start joins with the camera off.
    ASSERT_TRUE(eventually(cameraOff, 90s)) << seen();
    EXPECT_FALSE(botSays.hasVideoOf(uid)) << "the bot has his video while his camera is off";
    // On: his camera on his tile and at the bot.
    botSays.mark();
    ASSERT_NO_FATAL_FAILURE(switchTheCamera());
    ASSERT_TRUE(eventually(cameraOn)) << seen();
    ASSERT_TRUE(eventually([&] { return botSays.hasVideoOf(uid, true); }))
        << "the bot was not given his video; its engine's log is below " << botSays.folder();
    // Off: his name on his tile, nothing at the bot.
    botSays.mark();
    ASSERT_NO_FATAL_FAILURE(switchTheCamera());
    ASSERT_TRUE(eventually(cameraOff)) << seen();
    ASSERT_TRUE(eventually([&] { return botSays.lostVideoOf(uid); }))
        << "the bot still has his video after he switched the camera off";

    // Leave, and back into the running meeting from 最近会议记录.
    ASSERT_NO_FATAL_FAILURE(leaveTheMeeting(*room, homeWindow));
    ASSERT_TRUE(eventually([&] { return printed().find("测试机器人 left meeting") != std::string::npos; }, 30s))
        << "the bot did not leave with the host";
    const std::size_t saidBefore = printed().size();
    botSays.mark();
    ASSERT_NO_FATAL_FAILURE(rejoinFromRecentMeetings(*homeWindow, room));
    ASSERT_TRUE(eventually([&] {
        return printed().find("测试机器人 joined meeting", saidBefore) != std::string::npos;
    })) << "the bot did not come back";

    // Off after the rejoin, at the bot too.
    ASSERT_TRUE(eventually(cameraOff, 90s)) << "after rejoining, " << seen();
    EXPECT_FALSE(botSays.hasVideoOf(uid)) << "the bot has his video after the rejoin while his camera is off";
    const QString outDir = QStringLiteral(ORVANE_SCREENSHOTS_OUT);
    QDir().mkpath(outDir);
    shot.save(outDir + "/persons-path-camera-off-after-rejoin.png");

    // On: his picture comes back on his tile and at the bot.
    ASSERT_NO_FATAL_FAILURE(switchTheCamera());
    ASSERT_TRUE(eventually(cameraOn)) << "switched on after rejoining, " << seen();
    ASSERT_TRUE(eventually([&] { return botSays.hasVideoOf(uid, true); }))
        << "the bot was not given his video after the rejoin; its engine's log is below " << botSays.folder();
    shot.save(outDir + "/persons-path-camera-on-after-rejoin.png");
}

// The bot leaves and comes back while the user stays (the runner's SIGRTMIN,
// as a member whose client reconnects). The user's room stays open, and
// what both take from the room comes back: the bot's pattern in his tile,
// under the name bar with his live microphone, and his tone in what the
// program plays from then on; the bot is given the user's sound and video
// again and renders his picture.
TEST_F(PersonsPath, TheBotLeavesAndComesBackWhileTheUserStaysAndBothGetEachOtherAgain) {
    std::optional<ScreenWindow> homeWindow, room;
    std::string uid;
    BotEngineLog botSays;
    ASSERT_NO_FATAL_FAILURE(signInAndQuickStartWithTheBot(homeWindow, room, uid, botSays));
    ASSERT_TRUE(eventually([&] { return botTopQuadrantsIn(pictureOf(*room), kGalleryStripFirst); }, 90s))
        << "no bot's pattern in the first strip tile";
    // His microphone and camera on, so that the bot has both of his.
    ASSERT_NO_FATAL_FAILURE(click(*room, kMicrophoneButton.x(), kMicrophoneButton.y()));
    ASSERT_NO_FATAL_FAILURE(click(*room, kCameraButton.x(), kCameraButton.y()));
    ASSERT_NO_FATAL_FAILURE(pointerAway());
    ASSERT_TRUE(eventually([&] { return botSays.hasVideoOf(uid, true) && botSays.hasSoundOf(uid); }))
        << "the bot does not have his video and sound; its engine's log is below " << botSays.folder();

    const std::size_t saidBefore = printed().size();
    botSays.mark();
    ASSERT_EQ(kill(runner, SIGRTMIN), 0);
    std::size_t back = std::string::npos;
    ASSERT_TRUE(eventually([&] {
        const std::string& t = printed();
        const auto left = t.find("测试机器人 left meeting", saidBefore);
        if (left != std::string::npos) back = t.find("测试机器人 joined meeting", left);
        return back != std::string::npos;
    })) << "the bot did not leave and come back; the runner said:\n"
        << printed().substr(saidBefore);
    PlayedSince playedAgain(played());

    // His pattern in his tile, his name bar with the live microphone.
    NameBarSeen bar;
    ASSERT_TRUE(eventually([&] {
        const QImage shot = pictureOf(*room);
        bar = nameBarOf(shot, kGalleryStripFirst);
        return botTopQuadrantsIn(shot, kGalleryStripFirst) && bar.live();
    })) << "his tile after he came back: name bar "
        << bar.describe();
    tone::ToneReading heard;
    EXPECT_TRUE(eventually(
        [&] {
            heard = tone::measureLoudWindows(playedAgain.tail(4), 1, kRate, std::size_t(kRate * 3));
            return isTheTone(heard, kBotHz, kBotAmplitude * 2 / 5);
        },
        60s))
        << "played after he came back: " << describe(heard);
    // The bot has him again.
    ASSERT_TRUE(eventually([&] { return botSays.hasVideoOf(uid, true) && botSays.hasSoundOf(uid); }))
        << "the bot does not have his video and sound after coming back; its engine's log is below "
        << botSays.folder();
    // His own tile kept his camera, and the room stayed open.
    EXPECT_TRUE(readOwnPicture(pictureOf(*room), kGalleryCentre).looksLikeTheCamera());
    EXPECT_TRUE(roomWindow().has_value());
}

// A second meeting after the first: the user leaves a meeting (the bot
// leaves with him) and starts another with 快速开始. It is a new meeting,
// which the bot joins, and its room is alive both ways as the first one
// was: the bot's pattern in his tile and his tone in what the program plays
// from then on; the user's voice at the bot once he switches his
// microphone on, and his camera on his own tile and at the bot once he
// switches it on.
TEST_F(PersonsPath, ASecondMeetingAfterTheFirstIsAliveBothWays) {
    std::optional<ScreenWindow> homeWindow, room;
    ASSERT_NO_FATAL_FAILURE(signInAndQuickStart(homeWindow, room));
    ASSERT_NO_FATAL_FAILURE(pointerAway());
    std::smatch m;
    const std::regex joined("测试机器人 joined meeting ([0-9]+)");
    ASSERT_TRUE(eventually(
        [&] {
            const std::string& t = printed();
            return std::regex_search(t, m, joined);
        },
        90s))
        << "the bot did not join the first meeting";
    const std::string first = m[1];
    ASSERT_TRUE(eventually([&] { return botTopQuadrantsIn(pictureOf(*room), kGalleryStripFirst); }, 90s))
        << "no bot's pattern in the first meeting";
    ASSERT_NO_FATAL_FAILURE(leaveTheMeeting(*room, homeWindow));
    ASSERT_TRUE(
        eventually([&] { return printed().find("测试机器人 left meeting " + first) != std::string::npos; }, 30s))
        << "the bot did not leave with the host";

    const std::size_t saidBefore = printed().size();
    PlayedSince playedAgain(played());
    BotEngineLog botSays;
    ASSERT_NO_FATAL_FAILURE(theOnlyBotsEngineLog(botSays));
    botSays.mark();
    ASSERT_NO_FATAL_FAILURE(click(*homeWindow, kQuickStart.x(), kQuickStart.y()));
    ASSERT_TRUE(eventually([&] {
        room = roomWindow();
        return room.has_value();
    })) << "no meeting room for the second meeting";
    ASSERT_NO_FATAL_FAILURE(pointerAway());
    ASSERT_TRUE(eventually([&] {
        const std::string& t = printed();
        return std::regex_search(t.begin() + std::ptrdiff_t(saidBefore), t.end(), m, joined);
    })) << "the bot did not join the second meeting";
    EXPECT_NE(m[1].str(), first) << "the second quick start went into the first meeting";

    QImage shot;
    ASSERT_TRUE(eventually(
        [&] {
            shot = pictureOf(*room);
            return botTopQuadrantsIn(shot, kGalleryStripFirst);
        },
        60s))
        << "no bot's pattern in the second meeting";
    tone::ToneReading heard;
    EXPECT_TRUE(eventually(
        [&] {
            heard = tone::measureLoudWindows(playedAgain.tail(4), 1, kRate, std::size_t(kRate * 3));
            return isTheTone(heard, kBotHz, kBotAmplitude * 2 / 5);
        },
        60s))
        << "played in the second meeting: " << describe(heard);

    const std::regex hears("测试机器人 hears sound: ([0-9]+) Hz, level ([0-9.]+)");
    ASSERT_NO_FATAL_FAILURE(click(*room, kMicrophoneButton.x(), kMicrophoneButton.y()));
    ASSERT_NO_FATAL_FAILURE(pointerAway());
    ASSERT_TRUE(eventually(
        [&] {
            const std::string& t = printed();
            return std::regex_search(t.begin() + std::ptrdiff_t(saidBefore), t.end(), m, hears);
        },
        60s))
        << "the bot hears nothing of his voice in the second meeting";
    EXPECT_LT(std::fabs(std::stod(m[1]) - kUserHz), kUserHz / 100) << m[0];

    const std::string uid = userUid();
    ASSERT_NO_FATAL_FAILURE(click(*room, kCameraButton.x(), kCameraButton.y()));
    ASSERT_NO_FATAL_FAILURE(pointerAway());
    OwnPictureReading own;
    ASSERT_TRUE(eventually([&] {
        own = readOwnPicture(pictureOf(*room), kGalleryCentre);
        return own.looksLikeTheCamera();
    })) << "his tile in the second meeting: "
        << own.describe();
    ASSERT_TRUE(eventually([&] { return botSays.hasVideoOf(uid, true); }))
        << "the bot was not given his video in the second meeting; its engine's log is below " << botSays.folder();
}

// What a process holds, as /proc says: its threads by name, its open
// descriptors by kind (a socket, a pipe, an eventfd, a file's path) and its
// resident memory.
struct ProcessHoldings {
    std::map<std::string, int> threads, descriptors;
    long rssKiB = 0;
    static int total(const std::map<std::string, int>& m) {
        int n = 0;
        for (const auto& [name, count] : m) n += count;
        return n;
    }
    int threadCount() const { return total(threads); }
    int descriptorCount() const { return total(descriptors); }
    int sockets() const {
        const auto it = descriptors.find("socket");
        return it == descriptors.end() ? 0 : it->second;
    }
    std::string figures() const {
        return std::to_string(threadCount()) + " threads, " + std::to_string(descriptorCount()) + " descriptors (" +
               std::to_string(sockets()) + " sockets), " + std::to_string(rssKiB / 1024) + " MiB resident";
    }
    // What this holds more of than `before`, by name.
    std::string moreThan(const ProcessHoldings& before) const {
        std::string out;
        const auto add = [&](const char* what, const std::map<std::string, int>& now,
                             const std::map<std::string, int>& then) {
            for (const auto& [name, count] : now) {
                const auto it = then.find(name);
                const int was = it == then.end() ? 0 : it->second;
                if (count > was)
                    out += std::string(what) + " \"" + name + "\" " + std::to_string(was) + " -> " +
                           std::to_string(count) + "; ";
            }
        };
        add("thread", threads, before.threads);
        add("descriptor", descriptors, before.descriptors);
        return out.empty() ? "nothing more" : out;
    }
};
ProcessHoldings holdingsOf(pid_t pid) {
    ProcessHoldings h;
    const std::filesystem::path proc = "/proc/" + std::to_string(pid);
    std::error_code e;
    for (const auto& task : std::filesystem::directory_iterator(proc / "task", e)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        ++h.threads[name];
    }
    for (const auto& fd : std::filesystem::directory_iterator(proc / "fd", e)) {
        std::string target = std::filesystem::read_symlink(fd.path(), e).string();
        // "socket:[1234]" and "pipe:[1234]" by their kind, "anon_inode:[eventfd]"
        // by what it is.
        if (const auto colon = target.find(":["); colon != std::string::npos && target.back() == ']')
            target = target.compare(0, 11, "anon_inode:") == 0 ? target.substr(colon + 2, target.size() - colon - 3)
                                                               : target.substr(0, colon);
        else if (target.compare(0, 11, "anon_inode:") == 0)
            target = target.substr(11);
        ++h.descriptors[target];
    }
    std::ifstream status(proc / "status");
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, 6, "VmRSS:") == 0) h.rssKiB = std::stol(line.substr(6));
    return h;
}

// A person who holds many meetings one after the other, each with the bot,
// his microphone and his camera on for a while, by quick start and by
// coming back from 最近会议记录, finds the program after the last as it was
// after the first: no thread, socket or other descriptor more for each
// meeting, and no more memory than a meeting's worth. The first meeting starts what lives as long as the program (the
// media engine's threads, the devices' watcher), so the figures after its
// leave are the ones to keep. ORVANE_MEETING_CYCLES asks for more meetings
// (the figures of each are printed).
TEST_F(PersonsPath, MeetingsOneAfterAnotherLeaveNoThreadsDescriptorsNorMemoryBehind) {
    const char* asked = std::getenv("ORVANE_MEETING_CYCLES");
    const int cycles = asked ? std::max(3, std::atoi(asked)) : 6;
    std::optional<ScreenWindow> homeWindow, room;
    ASSERT_NO_FATAL_FAILURE(signInAndQuickStart(homeWindow, room));
    const auto programs = programsOf(runner, "Orvane");
    ASSERT_EQ(programs.size(), 1u) << "the runner's program is not found";
    const pid_t program = programs[0].pid;
    const std::string uid = userUid();
    const std::regex hears("测试机器人 hears sound: ([0-9]+) Hz, level ([0-9.]+)");

    // Holdings taken once two readings a second apart agree (the engine ends
    // its threads of a meeting after the room closes), at most 30 s.
    const auto settled = [&] {
        ProcessHoldings last = holdingsOf(program), now;
        eventually(
            [&] {
                std::this_thread::sleep_for(1s);
                now = holdingsOf(program);
                const bool same = now.threads == last.threads && now.descriptors == last.descriptors;
                last = now;
                return same;
            },
            30s);
        return now;
    };
    std::vector<ProcessHoldings> after;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        const std::size_t saidBefore = printed().size();
        BotEngineLog botSays;
        ASSERT_NO_FATAL_FAILURE(theOnlyBotsEngineLog(botSays));
        botSays.mark();
        // The first by signing in; then, by turns, back into the meeting
        // left last and a new one.
        if (cycle % 2 == 1) {
            ASSERT_NO_FATAL_FAILURE(rejoinFromRecentMeetings(*homeWindow, room));
        } else if (cycle > 0) {
            ASSERT_NO_FATAL_FAILURE(click(*homeWindow, kQuickStart.x(), kQuickStart.y()));
            ASSERT_TRUE(eventually([&] {
                room = roomWindow();
                return room.has_value();
            })) << "no meeting room in meeting "
                << cycle + 1;
        }
        ASSERT_NO_FATAL_FAILURE(pointerAway());
        ASSERT_TRUE(eventually([&] { return botTopQuadrantsIn(pictureOf(*room), kGalleryStripFirst); }, 90s))
            << "no bot's pattern in meeting " << cycle + 1;
        // His microphone and camera on (every join has them off): the bot
        // hears him and is given his picture.
        ASSERT_NO_FATAL_FAILURE(click(*room, kMicrophoneButton.x(), kMicrophoneButton.y()));
        ASSERT_NO_FATAL_FAILURE(click(*room, kCameraButton.x(), kCameraButton.y()));
        ASSERT_NO_FATAL_FAILURE(pointerAway());
        std::smatch m;
        ASSERT_TRUE(eventually([&] {
            const std::string& t = printed();
            return std::regex_search(t.begin() + std::ptrdiff_t(saidBefore), t.end(), m, hears);
        })) << "the bot hears nothing of him in meeting "
            << cycle + 1;
        ASSERT_TRUE(eventually([&] { return botSays.hasVideoOf(uid, true); }))
            << "the bot was not given his video in meeting " << cycle + 1 << "; its engine's log is below "
            << botSays.folder();
        ASSERT_NO_FATAL_FAILURE(leaveTheMeeting(*room, homeWindow));
        ASSERT_TRUE(
            eventually([&] { return printed().find("测试机器人 left meeting", saidBefore) != std::string::npos; }, 30s))
            << "the bot did not leave with the host in meeting " << cycle + 1;
        after.push_back(settled());
        std::cout << "after meeting " << cycle + 1 << ": " << after.back().figures()
                  << "; more than after the first: " << after.back().moreThan(after.front()) << std::endl;
    }

    // What the program holds after the last leave comes back to what it
    // held after the first (waited for, at most a minute): the same threads
    // and descriptors, but for two of each, which a pool that grows with
    // the work of the moment may hold for a while (the toolkit's pooled
    // threads, each with its eventfd, end after half a minute idle). And
    // its resident memory stays within 48 MiB of it: twenty meetings keep
    // about 10 MiB more than the first (25 while the pictures' buffers came
    // from the allocator's arenas), where each used to keep 12 to 20.
    const ProcessHoldings& first = after.front();
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer's allocator keeps freed blocks in a quarantine
    // of up to 256 MiB: resident memory says nothing of leaks there.
    constexpr long kMemoryAllowanceKiB = 1L << 40;
#else
    constexpr long kMemoryAllowanceKiB = 48 * 1024;
#endif
    ProcessHoldings last;
    EXPECT_TRUE(eventually([&] {
        last = holdingsOf(program);
        return last.threadCount() <= first.threadCount() + 2 && last.descriptorCount() <= first.descriptorCount() + 2 &&
               last.rssKiB <= first.rssKiB + kMemoryAllowanceKiB;
    })) << "after the first meeting: "
        << first.figures() << "; after meeting " << cycles << ": " << last.figures()
        << "; more: " << last.moreThan(first);
    EXPECT_LE(last.sockets(), first.sockets()) << last.moreThan(first);
}

// What the program keeps of the remote configuration service's answers: the
// module's settings under a key made of the module's name and the profile
// the engine sent, in the program's own preferences.
std::vector<nlohmann::json> keptRemoteConfigurations(const std::filesystem::path& preferences) {
    std::ifstream in(preferences);
    const auto stored = nlohmann::json::parse(in, nullptr, false);
    std::vector<nlohmann::json> kept;
    if (!stored.is_object()) return kept;
    for (const auto& [key, value] : stored.items())
        if (key.rfind("sdkappid", 0) == 0 && value.is_object()) kept.push_back(value);
    return kept;
}

// The runner serves the remote configuration the program asks for: as soon
// as the program is up (its sign-in window shown, nobody signed in) its
// media engine has asked the runner's service and kept the answer, the
// settings that restate the engine's own.
TEST_F(PersonsPath, TheProgramUnderTheRunnerKeepsTheRunnersRemoteConfiguration) {
    ASSERT_NO_FATAL_FAILURE(startRunner());
    ASSERT_TRUE(eventually([&] {
        return screen
            ->window([](const ScreenWindow& w) { return w.name == "Orvane" && w.rect.size() == QSize(720, 480); })
            .has_value();
    })) << "no sign-in window; the runner said:\n"
        << printed();
    const auto preferences = *home / "config" / "orvane" / "standard.json";
    std::vector<nlohmann::json> kept;
    ASSERT_TRUE(eventually([&] {
        kept = keptRemoteConfigurations(preferences);
        return !kept.empty();
    })) << "no remote configuration kept in "
        << preferences << "; the runner said:\n"
        << printed();
    for (const auto& settings : kept)
        EXPECT_EQ(settings, nlohmann::json({{"h265Support", "0"}, {"PlayTranscodingMap", "{}"}})) << settings.dump();
}

// The host silences the bot from the member list and gives his microphone
// back: 禁用麦克风 in the bot's row's menu, twice (the item is a switch).
// Silenced, the bot switches his microphone off and the room drops his
// sound's stream: his row and his strip tile's name bar show the crossed-out
// microphone (its red stroke), the bar still with his name. Given back, the
// bot switches it on again and both show the live microphone, white and
// without the stroke.
TEST_F(PersonsPath, TheHostDisablesTheBotsMicrophoneAndGivesItBack) {
    std::optional<ScreenWindow> homeWindow, room;
    ASSERT_NO_FATAL_FAILURE(signInAndQuickStart(homeWindow, room));
    ASSERT_NO_FATAL_FAILURE(pointerAway());
    std::optional<ScreenWindow> members;
    ASSERT_TRUE(eventually([&] {
        members = memberWindow();
        return members.has_value();
    })) << "no member list";
    // Two members: the bot's row is the one without the host's badge (the
    // room lists whoever it heard of first), his strip tile the first.
    int botRowY = rowMiddle(1);
    struct Seen {
        MicrophoneSeen row;
        NameBarSeen tile;
        bool muted() const { return row.muted() && tile.muted(); }
        bool live() const { return row.live() && tile.microphone.live(); }
        std::string describe() const { return "row: " + row.describe() + "; tile: " + tile.describe(); }
    } seen;
    auto look = [&] {
        const QImage list = pictureOf(*members), shot = pictureOf(*room);
        botRowY = otherRowsMiddles(list, 2).front();
        seen = {microphoneIn(list, rowMicrophone(botRowY)), nameBarOf(shot, kGalleryStripFirst)};
    };
    // At first he speaks with his microphone live.
    ASSERT_TRUE(eventually(
        [&] {
            look();
            return seen.live();
        },
        90s))
        << seen.describe();

    // His row's menu, opened by a right click on the row where the pointer
    // is; 禁用麦克风 is its third item, 36 pixels each.
    auto disableHisMicrophone = [&] {
        look();
        ASSERT_NO_FATAL_FAILURE(click(*members, 120, botRowY, 3));
        const QPoint at = members->rect.topLeft() + QPoint(120, botRowY);
        std::optional<QRect> menu;
        ASSERT_TRUE(eventually(
            [&] {
                for (const QRect& r : screen->popups())
                    if ((r.topLeft() - at).manhattanLength() <= 4 && r.height() > 200) menu = r;
                return menu.has_value();
            },
            30s))
            << "no menu on the bot's row";
        ASSERT_EQ(run({"xdotool", "mousemove", "--sync", std::to_string(menu->x() + 70), std::to_string(menu->y() + 95),
                       "click", "1"},
                      {"DISPLAY=" + display}),
                  0);
        ASSERT_NO_FATAL_FAILURE(pointerAway());
    };
    ASSERT_NO_FATAL_FAILURE(disableHisMicrophone());
    ASSERT_TRUE(eventually([&] {
        look();
        return seen.muted();
    })) << "not shown muted: "
        << seen.describe();

    ASSERT_NO_FATAL_FAILURE(disableHisMicrophone());
    ASSERT_TRUE(eventually([&] {
        return printed().find("测试机器人 switches his microphone on again") != std::string::npos;
    })) << "the bot did not get his microphone back";
    ASSERT_TRUE(eventually([&] {
        look();
        return seen.live();
    })) << "not shown live again: "
        << seen.describe();
}

// The host takes every member's microphone at once, 全员禁用麦克风 in the
// member list's 管理 menu, and gives them back with the same item (a
// switch). Taken, both bots switch their microphones off: their rows, their
// strip tiles and, in the grid, their tiles show the crossed-out microphone,
// each bar with its member's name. Given back, the bots switch them on
// again and all of them show the live microphone.
TEST_F(PersonsPath, TheHostDisablesEveryonesMicrophoneAndGivesThemBack) {
    std::optional<ScreenWindow> homeWindow, room, members;
    ASSERT_NO_FATAL_FAILURE(signInAndQuickStart(homeWindow, room, 2));
    ASSERT_NO_FATAL_FAILURE(pointerAway());
    ASSERT_TRUE(eventually([&] {
        members = memberWindow();
        return members.has_value();
    })) << "no member list";

    // The bots' tiles: in the gallery the first two of the strip (the host
    // is in the centre); in the grid's four tiles of 480 x 336 under the
    // header, those of the first three that show a bot's pattern.
    const std::vector<QRect> strip = {kGalleryStripFirst, kGalleryStripFirst.translated(168, 0)};
    auto gridBotTiles = [&](const QImage& shot) {
        std::vector<QRect> tiles;
        for (int i = 0; i < 3; ++i) {
            const QRect tile(480 * (i % 2), kGridContent.top() + 336 * (i / 2), 480, 336);
            if (botTopQuadrantsIn(shot, tile)) tiles.push_back(tile);
        }
        return tiles;
    };
    std::string seen;
    // Every bot's row and tile as `wanted` says: muted, or live.
    auto botsShow = [&](bool grid, bool muted) {
        const QImage list = pictureOf(*members), shot = pictureOf(*room);
        const std::vector<QRect> tiles = grid ? gridBotTiles(shot) : strip;
        bool all = tiles.size() == 2;
        seen = std::to_string(tiles.size()) + " bot tiles;";
        for (int middle : otherRowsMiddles(list, 3)) {
            const auto row = microphoneIn(list, rowMicrophone(middle));
            all = all && (muted ? row.muted() : row.live());
            seen += " row at " + std::to_string(middle) + ": " + row.describe() + ";";
        }
        for (const QRect& tile : tiles) {
            const auto bar = nameBarOf(shot, tile);
            all = all && (muted ? bar.muted() : bar.live());
            seen +=
                " tile at " + std::to_string(tile.x()) + "," + std::to_string(tile.y()) + ": " + bar.describe() + ";";
        }
        return all;
    };
    // At first both speak with their microphones live.
    ASSERT_TRUE(eventually([&] { return botsShow(false, false); }, 120s)) << seen;

    // 管理 at the list's top right opens the menu; 全员禁用麦克风 is its
    // first item, 36 pixels high under a 4-pixel margin.
    auto switchEveryonesMicrophone = [&] {
        ASSERT_NO_FATAL_FAILURE(click(*members, 210, 20));
        std::optional<QRect> menu;
        ASSERT_TRUE(eventually(
            [&] {
                for (const QRect& r : screen->popups())
                    if (r.width() >= 190 && r.height() >= 60 && r.height() <= 120 && r.intersects(members->rect))
                        menu = r;
                return menu.has_value();
            },
            30s))
            << "no 管理 menu";
        ASSERT_EQ(run({"xdotool", "mousemove", "--sync", std::to_string(menu->x() + 100),
                       std::to_string(menu->y() + 22), "click", "1"},
                      {"DISPLAY=" + display}),
                  0);
        ASSERT_NO_FATAL_FAILURE(pointerAway());
    };
    ASSERT_NO_FATAL_FAILURE(switchEveryonesMicrophone());
    ASSERT_TRUE(eventually([&] { return botsShow(false, true); })) << "not shown muted in the gallery: " << seen;
    // The grid shows them muted too.
    ASSERT_NO_FATAL_FAILURE(click(*room, kLayoutButton.x(), kLayoutButton.y()));
    ASSERT_NO_FATAL_FAILURE(pointerAway());
    ASSERT_TRUE(eventually([&] { return botsShow(true, true); })) << "not shown muted in the grid: " << seen;

    ASSERT_NO_FATAL_FAILURE(switchEveryonesMicrophone());
    ASSERT_TRUE(eventually([&] {
        const std::string& t = printed();
        return t.find("测试机器人 switches his microphone on again") != std::string::npos &&
               t.find("测试机器人 2 switches his microphone on again") != std::string::npos;
    })) << "the bots did not get their microphones back";
    ASSERT_TRUE(eventually([&] { return botsShow(true, false); })) << "not shown live again in the grid: " << seen;
}

// A participant whose program crashes leaves; the meeting goes on for the
// others. Of three bots the second is killed (kill -9): the runner says he
// left (his process ended), his tile leaves the strip, the two others keep
// their pictures in theirs, and the room stays open with them, no alert
// and no closing for a network failure (which came 15 to 20 s after such a
// crash, when the runner went with the bot).
TEST_F(PersonsPath, ABotWhoseProgramIsKilledLeavesAndTheMeetingGoesOnWithTheOthers) {
    std::optional<ScreenWindow> homeWindow, room;
    ASSERT_NO_FATAL_FAILURE(signInAndQuickStart(homeWindow, room, 3));
    ASSERT_NO_FATAL_FAILURE(pointerAway());
    auto picturesInTheStrip = [&] {
        const QImage shot = pictureOf(*room);
        int n = 0;
        for (int i = 0; i < 5; ++i) n += botTopQuadrantsIn(shot, kGalleryStripFirst.translated(168 * i, 0));
        return n;
    };
    int pictures = 0;
    ASSERT_TRUE(eventually([&] { return (pictures = picturesInTheStrip()) == 3; }, 120s))
        << pictures << " bots' pictures in the strip";

    const pid_t victim = botProcessOf(runner, "9002");
    ASSERT_GT(victim, 0) << "no process of the second bot";
    ASSERT_EQ(kill(victim, SIGKILL), 0);
    ASSERT_TRUE(
        eventually([&] { return printed().find("测试机器人 2 left (its process ended)") != std::string::npos; }, 30s))
        << "the runner did not say that the bot left";
    ASSERT_TRUE(eventually([&] { return (pictures = picturesInTheStrip()) == 2; }))
        << pictures << " bots' pictures in the strip after one was killed";
    // The third strip tile is empty now: its ground, no name bar.
    const QImage after = pictureOf(*room);
    const QRect third = kGalleryStripFirst.translated(2 * 168, 0);
    EXPECT_EQ(countIn(after, third, [](const QColor& c) { return c != QColor(0x42, 0x44, 0x46); }), 0)
        << "the killed bot's place still shows something";

    // For 40 s the room and its member list stay the only windows, and the
    // two bots their pictures.
    const auto end = Clock::now() + 40s;
    while (Clock::now() < end) {
        ASSERT_TRUE(roomWindow().has_value()) << "the room closed";
        const auto shown = screen->windows();
        std::string names;
        for (const auto& w : shown) names += "[" + w.name + "] ";
        ASSERT_EQ(shown.size(), 2u) << names;
        std::this_thread::sleep_for(1s);
    }
    EXPECT_EQ(picturesInTheStrip(), 2);
}

// Three bots in the grid, and the host removes one of them (从当前会议移出,
// the last item of his row's menu in the member list). Four members fill
// the grid's four tiles of 480 x 336: three bots' patterns and the user's
// tile with his name. The removed bot leaves, and the grid lays its three
// members out again: two bots' patterns, the user's tile, and the fourth
// tile, which has no member now, shows only its ground.
TEST_F(PersonsPath, TheHostRemovesOneOfThreeBotsAndTheGridLaysOutTheThreeLeft) {
    std::optional<ScreenWindow> homeWindow, room, members;
    ASSERT_NO_FATAL_FAILURE(signInAndQuickStart(homeWindow, room, 3));
    ASSERT_NO_FATAL_FAILURE(pointerAway());
    ASSERT_TRUE(eventually([&] {
        members = memberWindow();
        return members.has_value();
    })) << "no member list";
    ASSERT_NO_FATAL_FAILURE(click(*room, kLayoutButton.x(), kLayoutButton.y()));
    ASSERT_NO_FATAL_FAILURE(pointerAway());

    // The grid's tiles, row by row, and what each shows: a bot's pattern,
    // the user's name on its ground, or the ground alone.
    const QColor ground(0x42, 0x44, 0x46);
    auto tile = [](int i) { return QRect(480 * (i % 2), kGridContent.top() + 336 * (i / 2), 480, 336); };
    QImage shot;
    std::string kinds;  // a letter a tile: B a bot, U the user, E empty, ? else
    auto look = [&] {
        shot = pictureOf(*room);
        kinds.clear();
        for (int i = 0; i < 4; ++i) {
            const QRect inner = tile(i).adjusted(40, 40, -40, -40);
            if (botTopQuadrantsIn(shot, tile(i)))
                kinds += 'B';
            else if (countIn(shot, inner, [&](const QColor& c) { return c != ground; }) == 0)
                kinds += 'E';
            else if (countIn(shot, tile(i).adjusted(140, 120, -140, -120), isIconWhite) >= 20)
                kinds += 'U';
            else
                kinds += '?';
        }
        return kinds;
    };
    auto count = [&](char kind) { return std::count(kinds.begin(), kinds.end(), kind); };
    ASSERT_TRUE(eventually(
        [&] {
            look();
            return count('B') == 3 && count('U') == 1;
        },
        120s))
        << kinds;
    const QString outDir = QStringLiteral(ORVANE_SCREENSHOTS_OUT);
    QDir().mkpath(outDir);
    shot.save(outDir + "/persons-path-grid-of-four.png");

    // The first row that is not the host's: its menu's last item, the
    // seventh of 36 pixels under a 4-pixel margin.
    const int row = otherRowsMiddles(pictureOf(*members), 4).front();
    ASSERT_NO_FATAL_FAILURE(click(*members, 120, row, 3));
    const QPoint at = members->rect.topLeft() + QPoint(120, row);
    std::optional<QRect> menu;
    ASSERT_TRUE(eventually(
        [&] {
            for (const QRect& r : screen->popups())
                if ((r.topLeft() - at).manhattanLength() <= 4 && r.height() > 200) menu = r;
            return menu.has_value();
        },
        30s))
        << "no menu on the bot's row";
    const std::size_t saidBefore = printed().size();
    ASSERT_EQ(run({"xdotool", "mousemove", "--sync", std::to_string(menu->x() + 70), std::to_string(menu->y() + 238),
                   "click", "1"},
                  {"DISPLAY=" + display}),
              0);
    ASSERT_NO_FATAL_FAILURE(pointerAway());
    ASSERT_TRUE(
        eventually([&] { return printed().find("(removed by the host)", saidBefore) != std::string::npos; }, 30s))
        << "no bot was removed; the runner said:\n"
        << printed().substr(saidBefore);

    ASSERT_TRUE(eventually([&] {
        look();
        return count('B') == 2 && count('U') == 1 && kinds[3] == 'E';
    })) << kinds;
    shot.save(outDir + "/persons-path-grid-of-three.png");
}

// A double click on the bot's strip tile puts him in the centre and the
// user into the strip: the bot's pattern fills the centre tile, and the
// user's strip tile shows his name on its ground (his camera is off) with
// his name bar and the crossed-out microphone (a quick start joins muted).
// With his microphone on the bar goes, as every tile's bar does while its
// member's audio is on and he is silent, and the name stays on the ground.
TEST_F(PersonsPath, ADoubleClickedBotTakesTheCentreAndTheUserKeepsHisNameInTheStrip) {
    std::optional<ScreenWindow> homeWindow, room;
    ASSERT_NO_FATAL_FAILURE(signInAndQuickStart(homeWindow, room));
    ASSERT_NO_FATAL_FAILURE(pointerAway());
    ASSERT_TRUE(eventually([&] { return botTopQuadrantsIn(pictureOf(*room), kGalleryStripFirst); }, 90s))
        << "no bot's pattern in the first strip tile";

    const QPoint tile = room->rect.topLeft() + kGalleryStripFirst.center();
    ASSERT_EQ(run({"xdotool", "mousemove", "--sync", std::to_string(tile.x()), std::to_string(tile.y()), "click",
                   "--repeat", "2", "--delay", "80", "1"},
                  {"DISPLAY=" + display}),
              0);
    ASSERT_NO_FATAL_FAILURE(pointerAway());
    // His name in the middle of the tile, above where the bar lies.
    const QRect nameOnGround(kGalleryStripFirst.left() + 30, kGalleryStripFirst.top() + 30, 100, 24);
    bot::PatternReading centre;
    NameBarSeen bar;
    int name = 0;
    ASSERT_TRUE(eventually([&] {
        const QImage shot = pictureOf(*room);
        centre = botPatternIn(shot, kGalleryCentre);
        bar = nameBarOf(shot, kGalleryStripFirst);
        name = countIn(shot, nameOnGround, isIconWhite);
        return centre.quadrantsMatch && bar.muted() && name >= 20;
    })) << "centre: "
        << centre.describe() << "; strip tile: " << bar.describe() << ", name on the ground " << name;

    ASSERT_NO_FATAL_FAILURE(click(*room, kMicrophoneButton.x(), kMicrophoneButton.y()));
    ASSERT_NO_FATAL_FAILURE(pointerAway());
    ASSERT_TRUE(eventually([&] {
        const QImage shot = pictureOf(*room);
        bar = nameBarOf(shot, kGalleryStripFirst);
        name = countIn(shot, nameOnGround, isIconWhite);
        return bar.microphone.white == 0 && bar.nameWhite == 0 && name >= 20 &&
               botPatternIn(shot, kGalleryCentre).quadrantsMatch;
    })) << "strip tile: "
        << bar.describe() << ", name on the ground " << name;
}

// ---- a meeting scheduled with a password; the servers going and coming back ----

// The rightmost column of the area with writing in it (dark on a list
// row's light ground), -1 when there is none.
int writingRightEdge(const QImage& image, const QRect& area) {
    for (int x = area.right(); x >= area.left(); --x)
        for (int y = area.top(); y <= area.bottom(); ++y)
            if (qGray(image.pixel(x, y)) < 90) return x;
    return -1;
}

// How many rows the member list shows: each one's grey picture at its left.
int rowsListed(const QImage& list) {
    const auto grey = [](const QColor& c) {
        return std::abs(c.red() - 138) < 12 && std::abs(c.green() - 141) < 12 && std::abs(c.blue() - 147) < 12;
    };
    int rows = 0;
    while (rows < 9 && countIn(list, QRect(12, rowMiddle(rows) - 12, 26, 24), grey) >= 50) ++rows;
    return rows;
}

// The bot's strip tile above its name bar, where his pattern moves (the
// white block of its middle band) while his pictures come.
QImage botPictureAboveTheBar(const QImage& room) { return room.copy(kGalleryStripFirst.adjusted(0, 0, 0, -22)); }

// A person's meeting with the bot, both ways: what he takes from the room
// (the bot's pictures, moving, and his tone) and what the bot takes from
// him (his voice and his pictures, as the runner says).
class PersonsPathBothWays : public PersonsPath {
protected:
    // Switches the microphone or the camera on from the toolbar unless its
    // icon already shows it on (white, without the red stroke).
    void switchOn(const ScreenWindow& room, const QPoint& button, const QRect& icon) {
        if (countIn(pictureOf(room), icon, isStrokeRed) >= 10) {
            ASSERT_NO_FATAL_FAILURE(click(room, button.x(), button.y()));
            ASSERT_NO_FATAL_FAILURE(pointerAway());
        }
        ASSERT_TRUE(eventually([&] { return countIn(pictureOf(room), icon, isStrokeRed) == 0; }, 30s))
            << "the toolbar's button did not switch it on";
    }

    // Since `said` (a length of what the runner printed) and since
    // `played` began: the bot's pattern moves in his strip tile, his tone is
    // in what the program played, and the bot hears the user's voice and
    // receives his pictures; the room shows all along.
    void bothWaysAlive(const std::string& uid, std::size_t said, PlayedSince& played, const std::string& when) {
        QImage last;
        auto botsPicturesCome = [&] {
            const auto room = roomWindow();
            if (!room) return false;
            const QImage shot = pictureOf(*room), now = botPictureAboveTheBar(shot);
            const bool moved = !last.isNull() && now != last;
            last = now;
            return moved && botTopQuadrantsIn(shot, kGalleryStripFirst);
        };
        ASSERT_TRUE(eventually(botsPicturesCome, 90s)) << "the bot's pictures do not come " << when;
        tone::ToneReading heard;
        ASSERT_TRUE(eventually(
            [&] {
                heard = tone::measureLoudWindows(played.tail(4), 1, kRate, std::size_t(kRate * 3));
                return roomWindow() && isTheTone(heard, kBotHz, kBotAmplitude * 2 / 5);
            },
            60s))
            << "played " << when << ": " << describe(heard);
        std::smatch m;
        const std::regex hears("测试机器人 hears sound: ([0-9]+) Hz");
        ASSERT_TRUE(eventually(
            [&] {
                const std::string& t = printed();
                return std::regex_search(t.begin() + std::ptrdiff_t(said), t.end(), m, hears);
            },
            60s))
            << "the bot hears nothing of his voice " << when;
        EXPECT_LT(std::fabs(std::stod(m[1]) - kUserHz), kUserHz / 100) << m[0];
        ASSERT_TRUE(eventually(
            [&] {
                return printed().find("测试机器人 receives the pictures of " + uid + "\n", said) != std::string::npos;
            },
            60s))
            << "the bot does not receive his pictures " << when;
        ASSERT_TRUE(roomWindow().has_value()) << "the room closed " << when;
    }
};

// A meeting scheduled with a password, edited, started by its host and
// joined by a guest who gives a wrong password first. The demo user
// schedules it from 安排会议 with a topic and a meeting password; the
// invitation shows, and 近期会议安排 lists it. He edits it from the list, a
// longer topic and two hours instead of one, and the row shows both (its
// topic reaches further, its end time is another). His 开始 joins his own
// meeting, which asks its host no password; the bot joins it too, and it is
// alive both ways. He leaves (the meeting goes on) and signs out; a guest
// signs in by SMS and joins it by its number from 加入会议: a wrong password
// closes the prompt, and the join window stays with the service's word over
// it (会议密码错误，请重新输入); the right one takes him in. The host and the
// bot have left (the bot joins only the demo user's meetings while he is in
// them): the guest is alone in the room, his name in the centre tile, no
// strip, one row in the member list.
TEST_F(PersonsPathBothWays, AMeetingScheduledWithAPasswordIsEditedStartedAndJoinedByAGuestAfterAWrongPassword) {
    const std::string password = "246813";
    std::optional<ScreenWindow> homeWindow, room;
    ASSERT_NO_FATAL_FAILURE(signIn(homeWindow));
    const std::string uid = userUid();
    auto firstRowShown = [&] {
        const QColor c = pictureOf(*homeWindow).pixelColor(kFirstRowJoin);
        return c.blue() > 200 && c.red() < 120;  // the row's blue 开始
    };
    EXPECT_FALSE(firstRowShown()) << "a meeting is listed before he scheduled one";

    // 安排会议: the topic, the meeting password; 确定 shows the invitation.
    ASSERT_NO_FATAL_FAILURE(click(*homeWindow, kArrangeCard.x(), kArrangeCard.y()));
    const ScreenWindow schedule = waitForWindow("创建会议");
    ASSERT_FALSE(HasFailure());
    ASSERT_NO_FATAL_FAILURE(press(schedule, kTopicField.x(), kTopicField.y()));
    ASSERT_NO_FATAL_FAILURE(key({"ctrl+a"}));
    ASSERT_NO_FATAL_FAILURE(type("Design review"));
    ASSERT_NO_FATAL_FAILURE(press(schedule, kMeetingPasswordBox.x(), kMeetingPasswordBox.y()));
    ASSERT_NO_FATAL_FAILURE(press(schedule, kMeetingPasswordField.x(), kMeetingPasswordField.y()));
    ASSERT_NO_FATAL_FAILURE(type(password));
    ASSERT_NO_FATAL_FAILURE(press(schedule, kScheduleConfirm.x(), kScheduleConfirm.y()));
    const ScreenWindow invitation = waitForWindow("邀请参会者");
    ASSERT_FALSE(HasFailure());
    ASSERT_NO_FATAL_FAILURE(closeWindow(invitation));

    // Listed, with its topic.
    int topicEnd = -1;
    ASSERT_TRUE(eventually(
        [&] {
            topicEnd = writingRightEdge(pictureOf(*homeWindow), kFirstRowTopic);
            return firstRowShown() && topicEnd > kFirstRowTopic.left() + 60;
        },
        30s))
        << "近期会议安排 does not list the meeting; its topic ends at " << topicEnd;
    const QImage timeBefore = pictureOf(*homeWindow).copy(kFirstRowTime);

    // 编辑: the topic longer, two hours instead of one (the hours' list
    // opened, one down).
    ASSERT_NO_FATAL_FAILURE(press(*homeWindow, kFirstRowEdit.x(), kFirstRowEdit.y()));
    const ScreenWindow edit = waitForWindow("编辑会议");
    ASSERT_FALSE(HasFailure());
    ASSERT_NO_FATAL_FAILURE(press(edit, kTopicField.x(), kTopicField.y()));
    ASSERT_NO_FATAL_FAILURE(key({"End"}));
    ASSERT_NO_FATAL_FAILURE(type(" two"));
    ASSERT_NO_FATAL_FAILURE(press(edit, kDurationHours.x(), kDurationHours.y()));
    ASSERT_NO_FATAL_FAILURE(key({"Down", "Return"}));
    ASSERT_NO_FATAL_FAILURE(press(edit, kScheduleConfirm.x(), kScheduleConfirm.y()));
    ASSERT_TRUE(eventually([&] { return !window("编辑会议"); }, 30s)) << "the edit window stays";
    int editedEnd = -1;
    ASSERT_TRUE(eventually(
        [&] {
            const QImage shot = pictureOf(*homeWindow);
            editedEnd = writingRightEdge(shot, kFirstRowTopic);
            return firstRowShown() && editedEnd > topicEnd + 20 && shot.copy(kFirstRowTime) != timeBefore;
        },
        30s))
        << "the row does not show the edit: its topic ends at " << editedEnd << " (at " << topicEnd
        << " before), its time "
        << (pictureOf(*homeWindow).copy(kFirstRowTime) == timeBefore ? "as before" : "changed");

    // 开始: his own meeting asks its host no password. The bot joins it.
    const std::size_t saidBefore = printed().size();
    PlayedSince playedInIt(played());
    ASSERT_NO_FATAL_FAILURE(press(*homeWindow, kFirstRowJoin.x(), kFirstRowJoin.y()));
    const ScreenWindow start = waitForWindow("加入会议");
    ASSERT_FALSE(HasFailure());
    ASSERT_NO_FATAL_FAILURE(click(start, kJoinMeetingButton.x(), kJoinMeetingButton.y()));
    bool asked = false;
    ASSERT_TRUE(eventually([&] {
        asked = asked || window("会议密码").has_value();
        room = roomWindow();
        return room.has_value();
    })) << "no meeting room from 开始";
    EXPECT_FALSE(asked) << "the host was asked for his own meeting's password";
    ASSERT_NO_FATAL_FAILURE(pointerAway());
    std::smatch m;
    ASSERT_TRUE(eventually([&] {
        const std::string& t = printed();
        return std::regex_search(t.begin() + std::ptrdiff_t(saidBefore), t.end(), m,
                                 std::regex("测试机器人 joined meeting ([0-9]+)"));
    })) << "the bot did not join the scheduled meeting";
    const std::string number = m[1];
    ASSERT_TRUE(eventually([&] { return botTopQuadrantsIn(pictureOf(*room), kGalleryStripFirst); }, 90s))
        << "no bot's pattern in the scheduled meeting";
    ASSERT_NO_FATAL_FAILURE(switchOn(*room, kMicrophoneButton, kMicrophoneIcon));
    ASSERT_NO_FATAL_FAILURE(switchOn(*room, kCameraButton, kCameraIcon));
    ASSERT_NO_FATAL_FAILURE(bothWaysAlive(uid, saidBefore, playedInIt, "in the scheduled meeting"));
    ASSERT_NO_FATAL_FAILURE(leaveTheMeeting(*room, homeWindow));
    ASSERT_TRUE(eventually(
        [&] { return printed().find("测试机器人 left meeting " + number, saidBefore) != std::string::npos; }, 30s))
        << "the bot did not leave with the host";

    // A guest, by SMS; 加入会议 with the meeting's number.
    const ScreenWindow login = signOut(*homeWindow);
    ASSERT_FALSE(HasFailure());
    const ScreenWindow guestHome = signInBySms(login, "13700005555", *homeWindow);
    ASSERT_FALSE(HasFailure());
    ASSERT_NO_FATAL_FAILURE(press(guestHome, kJoinCard.x(), kJoinCard.y()));
    const ScreenWindow join = waitForWindow("加入会议");
    ASSERT_FALSE(HasFailure());
    ASSERT_NO_FATAL_FAILURE(press(join, kJoinNumberField.x(), kJoinNumberField.y()));
    ASSERT_NO_FATAL_FAILURE(key({"ctrl+a"}));
    ASSERT_NO_FATAL_FAILURE(type(number));
    // 加入会议 asks for the password in a prompt of its own; typed, Return.
    auto joinWithPassword = [&](const std::string& given) {
        ASSERT_NO_FATAL_FAILURE(press(join, kJoinWithNumberButton.x(), kJoinWithNumberButton.y()));
        waitForWindow("会议密码");
        ASSERT_FALSE(HasFailure()) << "no password prompt";
        ASSERT_NO_FATAL_FAILURE(type(given));
        ASSERT_NO_FATAL_FAILURE(key({"Return"}));
    };
    const QImage beforeWrong = pictureOf(join);
    ASSERT_NO_FATAL_FAILURE(joinWithPassword("111111"));
    int dark = 0;
    ASSERT_TRUE(eventually(
        [&] {
            dark = newlyDark(beforeWrong, pictureOf(join));
            return !window("会议密码") && window("加入会议") && dark > 2000;
        },
        30s))
        << "no word over the join window after a wrong password (" << dark << " dark pixels)";
    EXPECT_FALSE(roomWindow().has_value()) << "a wrong password took him in";

    ASSERT_NO_FATAL_FAILURE(joinWithPassword(password));
    ASSERT_TRUE(eventually([&] {
        room = roomWindow();
        return room.has_value();
    })) << "no meeting room with the right password";
    ASSERT_NO_FATAL_FAILURE(pointerAway());
    // Alone in it: his name in the middle of the gallery, no bot's tile, one
    // row in the member list.
    int name = 0, rows = 0;
    bool botShown = true;
    ASSERT_TRUE(eventually(
        [&] {
            const auto members = memberWindow();
            if (!members) return false;
            const QImage shot = pictureOf(*room);
            name = countIn(shot, QRect(330, 330, 300, 110), isIconWhite);
            botShown = botTopQuadrantsIn(shot, kGalleryStripFirst);
            rows = rowsListed(pictureOf(*members));
            return name >= 60 && !botShown && rows == 1;
        },
        60s))
        << "the guest's room: his name " << name << " white, " << (botShown ? "a bot's tile, " : "") << rows
        << " rows in the member list";
}

// The servers going and coming back during a meeting with the bot (the
// runner's SIGUSR1 and SIGUSR2). His microphone and camera on, the room is
// alive both ways. The servers go until the bot has lost his voice and his
// pictures, and come back: well inside the room's limit (its media engine
// gives its service link 10 s), so the room stays, past the meeting's own
// wait of 20 s too, and is alive both ways again, by the pixels of the
// bot's tile, the tone in what the program plays and what the runner says
// the bot hears and receives. Gone for good, the servers take the meeting
// with them: the room closes and the home window says that the network
// failed (its alert, with the red mark of a failure). Once they are back he
// rejoins from 最近会议记录, and it is alive both ways again.
TEST_F(PersonsPathBothWays, ServersGoneForSecondsKeepTheMeetingALongOutageEndsItAndItCanBeRejoined) {
    std::optional<ScreenWindow> homeWindow, room;
    ASSERT_NO_FATAL_FAILURE(signInAndQuickStart(homeWindow, room));
    ASSERT_NO_FATAL_FAILURE(pointerAway());
    const std::string uid = userUid();
    PlayedSince playedInIt(played());
    ASSERT_TRUE(eventually([&] { return botTopQuadrantsIn(pictureOf(*room), kGalleryStripFirst); }, 90s))
        << "no bot's pattern in the first strip tile";
    ASSERT_NO_FATAL_FAILURE(switchOn(*room, kMicrophoneButton, kMicrophoneIcon));
    ASSERT_NO_FATAL_FAILURE(switchOn(*room, kCameraButton, kCameraIcon));
    ASSERT_NO_FATAL_FAILURE(bothWaysAlive(uid, 0, playedInIt, "in the meeting"));

    // A short outage: gone until the bot has lost both of his (a few
    // seconds), then back.
    std::size_t said = printed().size();
    ASSERT_EQ(kill(runner, SIGUSR1), 0);
    const auto down = Clock::now();
    ASSERT_TRUE(eventually(
        [&] {
            const std::string& t = printed();
            return t.find("servers are stopped", said) != std::string::npos &&
                   t.find("测试机器人 hears nothing", said) != std::string::npos &&
                   t.find("测试机器人 receives no new pictures of " + uid + "\n", said) != std::string::npos;
        },
        6s))
        << "the bot did not lose his voice and pictures before the room's limit; the runner said:\n"
        << printed().substr(said);
    ASSERT_EQ(kill(runner, SIGUSR2), 0);
    ASSERT_TRUE(eventually([&] { return printed().find("servers are back", said) != std::string::npos; }, 30s))
        << printed().substr(said);
    PlayedSince playedAfter(played());
    ASSERT_NO_FATAL_FAILURE(bothWaysAlive(uid, said, playedAfter, "after a short outage"));
    // The room and its member list stay the only windows past the meeting's
    // wait on its channel.
    while (Clock::now() < down + 25s) {
        const auto shown = screen->windows();
        std::string names;
        for (const auto& w : shown) names += "[" + w.name + "] ";
        ASSERT_TRUE(roomWindow().has_value() && shown.size() == 2u) << "after a short outage: " << names;
        std::this_thread::sleep_for(1s);
    }

    // A long one: the room closes, and over the home window the program
    // says that the network failed.
    said = printed().size();
    ASSERT_EQ(kill(runner, SIGUSR1), 0);
    std::optional<ScreenWindow> alert;
    int red = 0;
    ASSERT_TRUE(eventually(
        [&] {
            if (roomWindow()) return false;
            homeWindow = screen->windowNamed("会议管理");
            alert = screen->window([](const ScreenWindow& w) {
                return w.name == "Orvane" && w.rect.width() < 300 && w.rect.height() < 200;
            });
            if (!homeWindow || !alert) return false;
            const QImage shot = pictureOf(*alert);
            red = countIn(shot, QRect(0, 0, shot.width() / 3, shot.height()), isStrokeRed);
            const QColor ok = shot.pixelColor(shot.width() - 52, shot.height() - 26);
            return red >= 100 && ok.blue() > 200 && ok.red() < 120;  // the failure's red mark, the blue 确定
        },
        90s))
        << "no network alert over the home window after a long outage (" << red << " red in the alert)";
    EXPECT_TRUE(alert->rect.intersects(homeWindow->rect));
    const QString outDir = QStringLiteral(ORVANE_SCREENSHOTS_OUT);
    QDir().mkpath(outDir);
    screen->picture().save(outDir + "/persons-path-network-alert.png");
    ASSERT_NO_FATAL_FAILURE(click(*alert, alert->rect.width() - 52, alert->rect.height() - 26));
    ASSERT_TRUE(
        eventually([&] { return !screen->window([&](const ScreenWindow& w) { return w.id == alert->id; }); }, 30s))
        << "the alert stays after 确定";

    // Back, and into the meeting again from 最近会议记录.
    ASSERT_EQ(kill(runner, SIGUSR2), 0);
    ASSERT_TRUE(eventually([&] { return printed().find("servers are back", said) != std::string::npos; }, 30s))
        << printed().substr(said);
    PlayedSince playedAgain(played());
    ASSERT_NO_FATAL_FAILURE(rejoinFromRecentMeetings(*homeWindow, room));
    ASSERT_TRUE(eventually([&] { return botTopQuadrantsIn(pictureOf(*room), kGalleryStripFirst); }, 90s))
        << "no bot's pattern after rejoining";
    ASSERT_NO_FATAL_FAILURE(switchOn(*room, kMicrophoneButton, kMicrophoneIcon));
    ASSERT_NO_FATAL_FAILURE(switchOn(*room, kCameraButton, kCameraIcon));
    ASSERT_NO_FATAL_FAILURE(bothWaysAlive(uid, said, playedAgain, "after rejoining"));
}
// ---- the program's notices, in its words ----

// A widget toolkit of the test's own, off the screen, to draw the program's
// notices as the program draws them.
QApplication& drawingToolkit() {
    static int argc = 1;
    static char name[] = "persons-path";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        const QByteArray was = qgetenv("QT_QPA_PLATFORM");
        qputenv("QT_QPA_PLATFORM", "offscreen");
        auto* a = new QApplication(argc, argv);
        was.isNull() ? qunsetenv("QT_QPA_PLATFORM") : qputenv("QT_QPA_PLATFORM", was);
        return a;
    }();
    return *app;
}

// How far the notice over a window (its picture, `shown`) is from the
// program's notice of `words`: the program's own notice drawn here over a
// window of that size (its box centred, its font and its wrapping), and the
// share of its text's pixels (white on the dark box) that the window does
// not show in the same place (within 3 pixels): 0 for exactly those words,
// about 1 for others or for none.
double noticeMismatch(const QImage& shown, const std::string& words) {
    drawingToolkit();
    QWidget host;
    host.resize(shown.size());
    host.setAttribute(Qt::WA_DontShowOnScreen);
    OVToast* toast = OVToast::showInView(&host, words, 0);
    if (!toast) return 1;
    host.show();
    QApplication::processEvents();
    const QImage drawn = host.grab().toImage();
    const QRect box = toast->geometry();
    const auto ink = [](const QImage& image, int x, int y) {
        return x >= 0 && y >= 0 && x < image.width() && y < image.height() && qGray(image.pixel(x, y)) > 140;
    };
    int text = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) text += ink(drawn, x, y);
    if (text == 0) return 1;
    int least = text;
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx) {
            int differ = 0;
            for (int y = box.top(); y <= box.bottom(); ++y)
                for (int x = box.left(); x <= box.right(); ++x)
                    differ += ink(drawn, x, y) != ink(shown, x + dx, y + dy);
            least = std::min(least, differ);
        }
    return double(least) / text;
}
// Within this share the notice's words are the ones asked for: a notice of
// the same words differs by a few edge pixels, one of other words by most.
constexpr double kSameWords = 0.2;

// The product's words when a sign-in cannot reach its servers, and when a
// join by number cannot (the request's own words after the join's).
const std::string kNetworkUnavailable = "当前网络不可用，请检查您的网络设置";
const std::string kJoinCannotReachTheServers = "加入会议失败：无法连接会议服务器（客户端请求超时-连接还未成功(-4)）";

// The sign-in window's 登录, blue while the form shows (the loading cover
// over the form hides it).
bool signInButtonShown(const QImage& login) {
    const QColor c = login.pixelColor(kSignInButton);
    return c.blue() > 200 && c.red() < 120;
}

// Signing in while the servers are gone (the runner's SIGUSR1). The sign-in
// window covers its form with 登录中... and, within the sign-in's own time
// limit, shows the form again with the program's notice in its words
// (当前网络不可用，请检查您的网络设置) over it; nobody is signed in. The
// servers back (SIGUSR2), the same 登录 signs him in: the home window.
TEST_F(PersonsPath, SigningInWhileTheServersAreGoneSaysSoAndTheSameSignInWorksOnceTheyAreBack) {
    ASSERT_NO_FATAL_FAILURE(startRunnerWith({"--no-bot"}));
    const std::string password = waitForPrinted("password: ([A-Za-z0-9]+)");
    ASSERT_FALSE(password.empty()) << printed();
    std::optional<ScreenWindow> login;
    ASSERT_TRUE(eventually([&] {
        login = screen->window(
            [](const ScreenWindow& w) { return w.name == "Orvane" && w.rect.size() == QSize(720, 480); });
        return login.has_value();
    })) << "no sign-in window; the runner said:\n"
        << printed();
    std::size_t said = printed().size();
    ASSERT_EQ(kill(runner, SIGUSR1), 0);
    ASSERT_TRUE(eventually([&] { return printed().find("servers are stopped", said) != std::string::npos; }, 30s))
        << printed().substr(said);

    ASSERT_NO_FATAL_FAILURE(click(*login, kAccountField.x(), kAccountField.y()));
    ASSERT_NO_FATAL_FAILURE(type("13600001234"));
    ASSERT_NO_FATAL_FAILURE(click(*login, kPasswordField.x(), kPasswordField.y()));
    ASSERT_NO_FATAL_FAILURE(type(password));
    ASSERT_NO_FATAL_FAILURE(click(*login, kAgreementBox.x(), kAgreementBox.y()));
    ASSERT_NO_FATAL_FAILURE(click(*login, kSignInButton.x(), kSignInButton.y()));
    ASSERT_TRUE(eventually([&] { return !signInButtonShown(pictureOf(*login)); }, 30s))
        << "no loading cover over the form after 登录";
    double mismatch = 1;
    QImage shot;
    ASSERT_TRUE(eventually(
        [&] {
            shot = pictureOf(*login);
            mismatch = noticeMismatch(shot, kNetworkUnavailable);
            return signInButtonShown(shot) && mismatch < kSameWords;
        },
        60s))
        << "no form with the notice \"" << kNetworkUnavailable << "\" (the notice seen differs by " << mismatch
        << (signInButtonShown(shot) ? "" : "; the form is still covered") << ")";
    const QString outDir = QStringLiteral(ORVANE_SCREENSHOTS_OUT);
    QDir().mkpath(outDir);
    shot.save(outDir + "/persons-path-sign-in-without-servers.png");
    EXPECT_FALSE(screen->windowNamed("会议管理").has_value()) << "signed in without servers";

    said = printed().size();
    ASSERT_EQ(kill(runner, SIGUSR2), 0);
    ASSERT_TRUE(eventually([&] { return printed().find("servers are back", said) != std::string::npos; }, 30s))
        << printed().substr(said);
    ASSERT_NO_FATAL_FAILURE(click(*login, kSignInButton.x(), kSignInButton.y()));
    ASSERT_TRUE(eventually([&] { return screen->windowNamed("会议管理").has_value(); }, 60s))
        << "no home window from 登录 once the servers are back";
}

// Joining by number while the servers are gone. The user leaves a running
// meeting (the bot leaves with him) and the servers go (SIGUSR1); 加入会议
// with its number: within the join's own time limit the join window says,
// in the program's words, that it cannot reach the meeting's servers, and
// stays, its 加入会议 usable again; no room opens. The servers back
// (SIGUSR2), the same 加入会议 takes him into the meeting, and the bot joins
// him there again.
TEST_F(PersonsPath, JoiningByNumberWhileTheServersAreGoneSaysSoAndTheSameJoinWorksOnceTheyAreBack) {
    std::optional<ScreenWindow> homeWindow, room;
    ASSERT_NO_FATAL_FAILURE(signInAndQuickStart(homeWindow, room));
    const std::string number = waitForPrinted("测试机器人 joined meeting ([0-9]+)");
    ASSERT_FALSE(number.empty()) << "the bot did not join";
    ASSERT_NO_FATAL_FAILURE(leaveTheMeeting(*room, homeWindow));
    ASSERT_TRUE(
        eventually([&] { return printed().find("测试机器人 left meeting " + number) != std::string::npos; }, 30s))
        << "the bot did not leave with the host";

    std::size_t said = printed().size();
    ASSERT_EQ(kill(runner, SIGUSR1), 0);
    ASSERT_TRUE(eventually([&] { return printed().find("servers are stopped", said) != std::string::npos; }, 30s))
        << printed().substr(said);
    ASSERT_NO_FATAL_FAILURE(press(*homeWindow, kJoinCard.x(), kJoinCard.y()));
    const ScreenWindow join = waitForWindow("加入会议");
    ASSERT_FALSE(HasFailure());
    ASSERT_NO_FATAL_FAILURE(press(join, kJoinNumberField.x(), kJoinNumberField.y()));
    ASSERT_NO_FATAL_FAILURE(key({"ctrl+a"}));
    ASSERT_NO_FATAL_FAILURE(type(number));
    ASSERT_NO_FATAL_FAILURE(click(join, kJoinWithNumberButton.x(), kJoinWithNumberButton.y()));
    double mismatch = 1;
    QImage shot;
    ASSERT_TRUE(eventually(
        [&] {
            if (!screen->window([&](const ScreenWindow& w) { return w.id == join.id; })) return false;
            shot = pictureOf(join);
            mismatch = noticeMismatch(shot, kJoinCannotReachTheServers);
            return mismatch < kSameWords;
        },
        60s))
        << "no notice \"" << kJoinCannotReachTheServers << "\" over the join window (the notice seen differs by "
        << mismatch << ")";
    const QString outDir = QStringLiteral(ORVANE_SCREENSHOTS_OUT);
    QDir().mkpath(outDir);
    shot.save(outDir + "/persons-path-join-without-servers.png");
    EXPECT_FALSE(roomWindow().has_value()) << "a room opened without servers";

    said = printed().size();
    ASSERT_EQ(kill(runner, SIGUSR2), 0);
    ASSERT_TRUE(eventually([&] { return printed().find("servers are back", said) != std::string::npos; }, 30s))
        << printed().substr(said);
    ASSERT_NO_FATAL_FAILURE(click(join, kJoinWithNumberButton.x(), kJoinWithNumberButton.y()));
    ASSERT_TRUE(eventually([&] {
        room = roomWindow();
        return room.has_value();
    })) << "no meeting room from 加入会议 once the servers are back";
    ASSERT_TRUE(eventually(
        [&] { return printed().find("测试机器人 joined meeting " + number, said) != std::string::npos; }, 60s))
        << "the bot did not join him again";
}

// The host ends the meeting for everyone (结束会议 in the question before
// leaving) while the bot is in it. His room closes; the bot's own room is
// told that the meeting ended (the runner says he was put out, with the
// words his session heard) and the bot leaves; 最近会议记录 lists the
// meeting as ended (its grey 已结束 where a running one has the blue 加入).
// A new quick start afterwards is a new meeting, which the bot joins, alive
// both ways.
TEST_F(PersonsPathBothWays, TheHostEndsTheMeetingForEveryoneItIsListedEndedAndANewQuickMeetingWorksBothWays) {
    std::optional<ScreenWindow> homeWindow, room;
    ASSERT_NO_FATAL_FAILURE(signInAndQuickStart(homeWindow, room));
    ASSERT_NO_FATAL_FAILURE(pointerAway());
    const std::string uid = userUid();
    const std::string number = waitForPrinted("测试机器人 joined meeting ([0-9]+)");
    ASSERT_FALSE(number.empty()) << "the bot did not join";
    ASSERT_TRUE(eventually([&] { return botTopQuadrantsIn(pictureOf(*room), kGalleryStripFirst); }, 90s))
        << "no bot's pattern in the first strip tile";

    std::size_t said = printed().size();
    ASSERT_NO_FATAL_FAILURE(endTheMeeting(*room, homeWindow));
    ASSERT_TRUE(eventually(
        [&] {
            const std::string& t = printed();
            return t.find("测试机器人 was put out of meeting " + number + " (会议已结束)", said) != std::string::npos &&
                   t.find("测试机器人 left meeting " + number + " (it ended)", said) != std::string::npos;
        },
        30s))
        << "the bot was not put out of the ended meeting; the runner said:\n"
        << printed().substr(said);

    // 最近会议记录: the meeting, ended.
    ASSERT_NO_FATAL_FAILURE(click(*homeWindow, kRecentMeetings.x(), kRecentMeetings.y()));
    QColor state;
    ASSERT_TRUE(eventually(
        [&] {
            state = pictureOf(*homeWindow).pixelColor(kFirstRowJoin);
            return std::abs(state.red() - 0xCC) < 12 && std::abs(state.green() - 0xCC) < 12 &&
                   std::abs(state.blue() - 0xCC) < 12;
        },
        30s))
        << "最近会议记录 does not list the meeting as ended: its row's button is " << state.name().toStdString();
    const QString outDir = QStringLiteral(ORVANE_SCREENSHOTS_OUT);
    QDir().mkpath(outDir);
    pictureOf(*homeWindow).save(outDir + "/persons-path-ended-meeting-listed.png");

    // A new quick meeting, with the bot, alive both ways.
    said = printed().size();
    PlayedSince playedInIt(played());
    ASSERT_NO_FATAL_FAILURE(click(*homeWindow, kQuickStart.x(), kQuickStart.y()));
    ASSERT_TRUE(eventually([&] {
        room = roomWindow();
        return room.has_value();
    })) << "no meeting room for the new meeting";
    ASSERT_NO_FATAL_FAILURE(pointerAway());
    std::smatch m;
    ASSERT_TRUE(eventually([&] {
        const std::string& t = printed();
        return std::regex_search(t.begin() + std::ptrdiff_t(said), t.end(), m,
                                 std::regex("测试机器人 joined meeting ([0-9]+)"));
    })) << "the bot did not join the new meeting";
    EXPECT_NE(m[1].str(), number) << "the quick start went into the ended meeting";
    ASSERT_TRUE(eventually([&] { return botTopQuadrantsIn(pictureOf(*room), kGalleryStripFirst); }, 90s))
        << "no bot's pattern in the new meeting";
    ASSERT_NO_FATAL_FAILURE(switchOn(*room, kMicrophoneButton, kMicrophoneIcon));
    ASSERT_NO_FATAL_FAILURE(switchOn(*room, kCameraButton, kCameraIcon));
    ASSERT_NO_FATAL_FAILURE(bothWaysAlive(uid, said, playedInIt, "in the new meeting"));
}
// What a process was started with: its arguments and its environment, as
// /proc has them.
std::vector<std::string> nulSeparated(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> out;
    for (std::size_t at = 0; at < all.size();) {
        const auto end = all.find('\0', at);
        out.push_back(all.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? all.size() : end + 1;
    }
    return out;
}

// His own program crashes in a meeting with the bot and he starts it again.
// He signed in (with 自动登录, or with 记住密码 only) and chose the grid; in
// the meeting, alive both ways, the program is killed (kill -9, the runner
// stays). The servers see his link drop and let him go from the meeting's
// chat room at once: the runner says that the bot left because he did (the
// meeting goes on, not ended). Started again as the runner started it (its
// arguments and environment), the program comes up signed in by itself, or
// asks him to sign in with his account and password kept (登录 is all he
// presses); the meeting is in 最近会议记录; back in it, the room opens in the
// grid he chose, the member list has him and the bot (no ghost of the
// crashed program), the bot joins him again and it is alive both ways.
class PersonsPathAfterACrash : public PersonsPathBothWays {
protected:
    void crashInAMeetingAndComeBack(bool automatically);
};

void PersonsPathAfterACrash::crashInAMeetingAndComeBack(bool automatically) {
    std::optional<ScreenWindow> homeWindow, room;
    ASSERT_NO_FATAL_FAILURE(signIn(homeWindow, 1, {automatically ? kAutoLoginBox : kRememberPasswordBox}));
    ASSERT_NO_FATAL_FAILURE(click(*homeWindow, kQuickStart.x(), kQuickStart.y()));
    ASSERT_TRUE(eventually([&] {
        room = roomWindow();
        return room.has_value();
    })) << "no meeting room";
    ASSERT_NO_FATAL_FAILURE(pointerAway());
    const std::string uid = userUid();
    const std::string number = waitForPrinted("测试机器人 joined meeting ([0-9]+)");
    ASSERT_FALSE(number.empty()) << "the bot did not join";
    PlayedSince playedInIt(played());
    ASSERT_TRUE(eventually([&] { return botTopQuadrantsIn(pictureOf(*room), kGalleryStripFirst); }, 90s))
        << "no bot's pattern in the first strip tile";
    ASSERT_NO_FATAL_FAILURE(switchOn(*room, kMicrophoneButton, kMicrophoneIcon));
    ASSERT_NO_FATAL_FAILURE(switchOn(*room, kCameraButton, kCameraIcon));
    ASSERT_NO_FATAL_FAILURE(bothWaysAlive(uid, 0, playedInIt, "before the crash"));
    // The grid: the bot fills it.
    ASSERT_NO_FATAL_FAILURE(click(*room, kLayoutButton.x(), kLayoutButton.y()));
    ASSERT_NO_FATAL_FAILURE(pointerAway());
    ASSERT_TRUE(eventually([&] { return botPatternIn(pictureOf(*room), kGridContent).quadrantsMatch; }))
        << "the grid does not show the bot";
    // The choice is in his preferences (the program writes them a moment
    // after a change) before the crash.
    const auto preferences = *home / "config" / "orvane" / "standard.json";
    ASSERT_TRUE(eventually([&] {
        std::ifstream in(preferences);
        const auto stored = nlohmann::json::parse(in, nullptr, false);
        return stored.is_object() && stored.value("kMeetingGridViewMode", false);
    })) << "the grid is not kept in "
        << preferences;

    // The crash.
    const auto programs = programsOf(runner, "Orvane");
    ASSERT_EQ(programs.size(), 1u) << "the runner's program is not found";
    const pid_t program = programs[0].pid;
    const std::vector<std::string> args = programs[0].args,
                                   env = nulSeparated("/proc/" + std::to_string(program) + "/environ");
    ASSERT_FALSE(args.empty());
    std::size_t said = printed().size();
    ASSERT_EQ(kill(program, SIGKILL), 0);
    ASSERT_TRUE(eventually(
        [&] {
            const std::string& t = printed();
            return t.find("the application ended by signal 9", said) != std::string::npos &&
                   t.find("测试机器人 left meeting " + number + " (the host left)", said) != std::string::npos;
        },
        30s))
        << "the runner did not stay, or the bot did not see him go; the runner said:\n"
        << printed().substr(said);
    EXPECT_TRUE(screen->windows().empty()) << "a window of the killed program stays";

    // Started again: signed in by itself, the meeting in 最近会议记录.
    said = printed().size();
    PlayedSince playedAgain(played());
    ASSERT_NO_FATAL_FAILURE(startTheProgramAgain(args, env));
    if (!automatically) {
        // The sign-in window, his account and password in their fields.
        std::optional<ScreenWindow> login;
        int account = 0, password = 0;
        ASSERT_TRUE(eventually([&] {
            login = screen->window(
                [](const ScreenWindow& w) { return w.name == "Orvane" && w.rect.size() == QSize(720, 480); });
            if (!login) return false;
            // Drawn (its blue 登录; a window not yet drawn is black), a line
            // of writing in each field: his number, the password's dots.
            const QImage shot = pictureOf(*login);
            const auto dark = [](const QColor& c) { return qGray(c.rgb()) < 60; };
            account = countIn(shot, kAccountLine, dark);
            password = countIn(shot, kPasswordLine, dark);
            return signInButtonShown(shot) && account >= 50 && account <= 2000 && password >= 50 && password <= 3000;
        })) << "no sign-in window with his account and password kept ("
            << account << " and " << password << " dark pixels in their fields)";
        EXPECT_FALSE(screen->windowNamed("会议管理").has_value()) << "signed in without 自动登录";
        ASSERT_NO_FATAL_FAILURE(click(*login, kSignInButton.x(), kSignInButton.y()));
    }
    ASSERT_TRUE(eventually([&] {
        homeWindow = screen->windowNamed("会议管理");
        return homeWindow.has_value();
    })) << "the program started again does not come up signed in";
    ASSERT_NO_FATAL_FAILURE(rejoinFromRecentMeetings(*homeWindow, room));
    ASSERT_TRUE(eventually([&] {
        return printed().find("测试机器人 joined meeting " + number, said) != std::string::npos;
    })) << "the bot did not join him again";
    // In the grid he chose, the bot filling it; him and the bot listed.
    std::optional<ScreenWindow> members;
    int rows = 0;
    bool grid = false;
    ASSERT_TRUE(eventually(
        [&] {
            room = roomWindow();
            members = memberWindow();
            if (!room || !members) return false;
            grid = botPatternIn(pictureOf(*room), kGridContent).quadrantsMatch;
            rows = rowsListed(pictureOf(*members));
            return grid && rows == 2;
        },
        90s))
        << (grid ? "" : "the room does not open in the grid with the bot; ") << rows << " rows in the member list";
    const QString outDir = QStringLiteral(ORVANE_SCREENSHOTS_OUT);
    QDir().mkpath(outDir);
    screen->picture().save(outDir + "/persons-path-back-after-a-crash.png");
    // Alive both ways, seen in the gallery again.
    ASSERT_NO_FATAL_FAILURE(click(*room, kLayoutButton.x(), kLayoutButton.y()));
    ASSERT_NO_FATAL_FAILURE(pointerAway());
    ASSERT_NO_FATAL_FAILURE(switchOn(*room, kMicrophoneButton, kMicrophoneIcon));
    ASSERT_NO_FATAL_FAILURE(switchOn(*room, kCameraButton, kCameraIcon));
    ASSERT_NO_FATAL_FAILURE(bothWaysAlive(uid, said, playedAgain, "after the program was started again"));
}

TEST_F(PersonsPathAfterACrash, HisProgramKilledInAMeetingComesBackSignedInAndRejoinsItAliveWithoutAGhost) {
    crashInAMeetingAndComeBack(true);
}

TEST_F(PersonsPathAfterACrash, HisProgramKilledInAMeetingAsksHimToSignInWithHisAccountKeptAndRejoinsItAlive) {
    crashInAMeetingAndComeBack(false);
}
}  // namespace
