#pragma once
// The person's-path fixture through the runner: what the rows of the
// person's-path programs share (readings of the screen, the bot's and the
// program's lines, the fixture that signs in and starts meetings).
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
#include "tools/meeting_bot/BotPattern.h"

namespace bot = orvane::testing::bot;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// ---- what a picture shows ----

inline bot::PatternReading botPatternIn(const QImage& image, const QRect& area) {
    return bot::probePattern([&](double fx, double fy) {
        const int x = std::clamp(area.left() + int(fx * area.width()), area.left(), area.right());
        const int y = std::clamp(area.top() + int(fy * area.height()), area.top(), area.bottom());
        const QColor c = image.pixelColor(x, y);
        return bot::Rgb{c.red(), c.green(), c.blue()};
    });
}

// The bot's top quadrants in a small tile whose lower part a name bar may
// cover (it shows while he speaks): red on the left, green on the right.
inline bool botTopQuadrantsIn(const QImage& image, const QRect& area) {
    for (double fx : {0.17, 0.25, 0.33, 0.67, 0.75, 0.83}) {
        const QPoint p(area.left() + int(fx * area.width()), area.top() + int(0.2 * area.height()));
        const QColor c = image.pixelColor(p);
        const bot::Rgb want = fx < 0.5 ? bot::kTopLeft : bot::kTopRight;
        if (bot::colourDistance({c.red(), c.green(), c.blue()}, want) > 60) return false;
    }
    return true;
}

inline bool isBotRed(const QColor& c) {
    return bot::colourDistance({c.red(), c.green(), c.blue()}, bot::kTopLeft) < 40;
}

// A widget toolkit of the test's own, off the screen, to draw the program's
// notices as the program draws them.
inline QApplication& drawingToolkit() {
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

// ---- microphones and name bars as pictures show them ----

inline int countIn(const QImage& image, const QRect& area, const std::function<bool(const QColor&)>& which) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) n += which(image.pixelColor(x, y));
    return n;
}
inline bool isStrokeRed(const QColor& c) { return c.red() > 200 && c.green() < 120 && c.blue() < 120; }
inline bool isIconWhite(const QColor& c) { return c.red() > 170 && c.green() > 170 && c.blue() > 170; }

// A microphone picture: the crossed-out one is the white microphone under a
// red stroke, the live one the white microphone alone.
struct MicrophoneSeen {
    int red = 0, white = 0;
    bool muted() const { return red >= 3 && white >= 3; }
    bool live() const { return red == 0 && white >= 3; }
    std::string describe() const { return std::to_string(red) + " red, " + std::to_string(white) + " white"; }
};
inline MicrophoneSeen microphoneIn(const QImage& image, const QRect& area) {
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
inline NameBarSeen nameBarOf(const QImage& image, const QRect& tile) {
    const int top = tile.bottom() - 19;
    return {microphoneIn(image, QRect(tile.left() + 2, top, 22, 20)),
            countIn(image, QRect(tile.left() + 26, top, 60, 12), isIconWhite)};
}

// The member list's rows have their middles 145, 181, 217 … down the list;
// the host's carries the blue 主持人,我 badge after his picture, a row's
// microphone sits at its right end.
inline int rowMiddle(int row) { return 145 + 36 * row; }
inline int hostBadgeBlue(const QImage& list, int middle) {
    int n = 0;
    for (int y = middle - 8; y <= middle + 8; ++y)
        for (int x = 40; x <= 100; ++x) {
            const QColor c = list.pixelColor(x, y);
            n += c.blue() > 200 && c.red() < 120 && c.green() > 100 && c.green() < 180;
        }
    return n;
}
inline QRect rowMicrophone(int middle) { return QRect(222, middle - 10, 18, 20); }
// The rows other than the host's, of a list of `rows` members.
inline std::vector<int> otherRowsMiddles(const QImage& list, int rows) {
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
inline std::vector<BotProgram> programsOf(pid_t runner, const std::string& program) {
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
inline std::vector<BotProgram> botProgramsOf(pid_t runner) { return programsOf(runner, "orvane_meeting_bot"); }

// The process of the runner's bot of this uid, or -1.
inline pid_t botProcessOf(pid_t runner, const std::string& uid) {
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

// Waits up to `bound` for the bot's tone, clean, in the last 4 s of what
// was played since `played` began; `heard` keeps the last reading.
inline bool botsToneIn(PlayedSince& played, std::chrono::seconds bound, tone::ToneReading& heard) {
    return eventually(
        [&] {
            heard = tone::measureLoudWindows(played.tail(4), 1, kRate, std::size_t(kRate * 3));
            return isTheTone(heard, kBotHz, kBotAmplitude * 2 / 5);
        },
        bound);
}

// ---- the desktop: X server, window manager, the runner with the program ----

class PersonsPath : public PersonsPathDesktop {
protected:
    // The user's voice for five minutes.
    PersonsPath() : PersonsPathDesktop("orvane-persons-path", 300) {}
    void TearDown() override {
        // A failed run leaves what the screen showed last and what the
        // runner and the program said, to be looked at; so does every run
        // with ORVANE_PERSONS_PATH_KEEP set, to compare with a failed one.
        if ((HasFailure() || std::getenv("ORVANE_PERSONS_PATH_KEEP") != nullptr) && screen && runner > 0) {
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
            // What the program played, to find where in it a hole lies.
            std::filesystem::copy(played(), logs / "played.raw", e);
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

    // The runner with its bots (one unless asked; none with 0), the program
    // under it; it is told the tone of the user's voice, so that it names
    // his among what its bots hear.
    void startRunner(int bots = 1) {
        std::vector<std::string> args{"--user-tone", std::to_string(std::lround(kUserHz))};
        if (bots > 0) {
            args.insert(args.end(), {"--bots", std::to_string(bots)});
        } else {
            args.push_back("--no-bot");
        }
        startRunnerWith(args);
    }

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
    // The sign-in window (720 x 480), once it shows.
    void waitForTheSignInWindow(std::optional<ScreenWindow>& login);
    // Fills the sign-in form with the demo account and `password`, ticks the
    // boxes at `ticks` and the agreement, and presses 登录.
    void sendTheSignInForm(const ScreenWindow& login, const std::string& password,
                           const std::vector<QPoint>& ticks = {});
    // 快速开始 at the home window: the room once it shows; `noRoom` is said
    // if it never does.
    void quickStart(const ScreenWindow& homeWindow, std::optional<ScreenWindow>& room, const std::string& noRoom);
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
    // The room's close asked for (alt+F4 over it): the question before
    // leaving, once it shows.
    void askToCloseTheRoom(const ScreenWindow& room, std::optional<ScreenWindow>& sheet);
    // Back into the meeting left last, still running, from 最近会议记录: its
    // row's 加入 opens the join window for it, 加入会议 joins; the room once
    // it shows.
    void rejoinFromRecentMeetings(const ScreenWindow& homeWindow, std::optional<ScreenWindow>& room);

    // A row's menu in the member list, opened by a right click on the row
    // (its middle at `rowY`), and its item `itemY` pixels below its top
    // chosen (items are 36 pixels each under a 4-pixel margin).
    void chooseInRowMenu(const ScreenWindow& members, int rowY, int itemY) {
        ASSERT_NO_FATAL_FAILURE(click(members, 120, rowY, 3));
        const QPoint at = members.rect.topLeft() + QPoint(120, rowY);
        std::optional<QRect> menu;
        ASSERT_TRUE(eventually(
            [&] {
                for (const QRect& r : screen->popups())
                    if ((r.topLeft() - at).manhattanLength() <= 4 && r.height() > 200) menu = r;
                return menu.has_value();
            },
            std::chrono::seconds(30)))
            << "no menu on the row";
        ASSERT_EQ(run({"xdotool", "mousemove", "--sync", std::to_string(menu->x() + 70),
                       std::to_string(menu->y() + itemY), "click", "1"},
                      {"DISPLAY=" + display}),
                  0);
        ASSERT_NO_FATAL_FAILURE(pointerAway());
    }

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
};

// Offsets inside the windows (their layouts are fixed).
// Sign-in window (720 x 480): the account form.
const QPoint kAccountField(60, 160), kPasswordField(40, 230), kAgreementBox(18, 381), kSignInButton(180, 419);
// Its 记住密码 box, and its 自动登录 box (which ticks 记住密码 with it); the
// lines of its account and password fields.
const QPoint kRememberPasswordBox(18, 349), kAutoLoginBox(190, 349);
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
// Its 取消 at the left, the default button (in the accent colour).
const QPoint kCancelButton(52, 105);
// The home window's application menu "Orvane"; its fifth item is 退出登录,
// the fourth the keys reach while 检查更新 is disabled.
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
// The room's toolbar 更多, at its right end (its menu: 锁定会议 for the host, 偏好设置).
const QPoint kMoreButton(925, 728);

// Signs in with the account the runner printed and starts a meeting with
// 快速开始: the home window and the room, once both show.
inline void PersonsPath::signIn(std::optional<ScreenWindow>& homeWindow, int bots, const std::vector<QPoint>& ticks) {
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
    ASSERT_NO_FATAL_FAILURE(waitForTheSignInWindow(login));
    ASSERT_NO_FATAL_FAILURE(sendTheSignInForm(*login, password, ticks));
    ASSERT_TRUE(eventually([&] {
        homeWindow = screen->windowNamed("会议管理");
        return homeWindow.has_value();
    })) << "no home window after signing in";
}

inline void PersonsPath::waitForTheSignInWindow(std::optional<ScreenWindow>& login) {
    ASSERT_TRUE(eventually([&] {
        login = screen->window(
            [](const ScreenWindow& w) { return w.name == "Orvane" && w.rect.size() == QSize(720, 480); });
        return login.has_value();
    })) << "no sign-in window; the runner said:\n"
        << printed();
}

inline void PersonsPath::sendTheSignInForm(const ScreenWindow& login, const std::string& password,
                                           const std::vector<QPoint>& ticks) {
    ASSERT_NO_FATAL_FAILURE(click(login, kAccountField.x(), kAccountField.y()));
    ASSERT_NO_FATAL_FAILURE(type("13600001234"));
    ASSERT_NO_FATAL_FAILURE(click(login, kPasswordField.x(), kPasswordField.y()));
    ASSERT_NO_FATAL_FAILURE(type(password));
    for (const QPoint& box : ticks) ASSERT_NO_FATAL_FAILURE(click(login, box.x(), box.y()));
    ASSERT_NO_FATAL_FAILURE(click(login, kAgreementBox.x(), kAgreementBox.y()));
    ASSERT_NO_FATAL_FAILURE(click(login, kSignInButton.x(), kSignInButton.y()));
}

inline void PersonsPath::quickStart(const ScreenWindow& homeWindow, std::optional<ScreenWindow>& room,
                                    const std::string& noRoom) {
    ASSERT_NO_FATAL_FAILURE(click(homeWindow, kQuickStart.x(), kQuickStart.y()));
    ASSERT_TRUE(eventually([&] {
        room = roomWindow();
        return room.has_value();
    })) << noRoom;
}

inline void PersonsPath::signInAndQuickStart(std::optional<ScreenWindow>& homeWindow, std::optional<ScreenWindow>& room,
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

inline void PersonsPath::theOnlyBotsEngineLog(BotEngineLog& log) {
    const auto bots = botProgramsOf(runner);
    ASSERT_EQ(bots.size(), 1u);
    log = BotEngineLog(bots[0]);
}

inline void PersonsPath::signInAndQuickStartWithTheBot(std::optional<ScreenWindow>& homeWindow,
                                                       std::optional<ScreenWindow>& room, std::string& uid,
                                                       BotEngineLog& botSays) {
    ASSERT_NO_FATAL_FAILURE(signInAndQuickStart(homeWindow, room));
    ASSERT_NO_FATAL_FAILURE(pointerAway());
    uid = userUid();
    ASSERT_NO_FATAL_FAILURE(theOnlyBotsEngineLog(botSays));
}

inline void PersonsPath::leaveTheMeeting(const ScreenWindow& room, std::optional<ScreenWindow>& homeWindow) {
    closeTheRoom(room, homeWindow, kLeaveButton);
}

inline void PersonsPath::endTheMeeting(const ScreenWindow& room, std::optional<ScreenWindow>& homeWindow) {
    closeTheRoom(room, homeWindow, kEndButton);
}

inline void PersonsPath::askToCloseTheRoom(const ScreenWindow& room, std::optional<ScreenWindow>& sheet) {
    ASSERT_NO_FATAL_FAILURE(click(room, 480, 300));
    ASSERT_NO_FATAL_FAILURE(key({"alt+F4"}));
    ASSERT_TRUE(eventually(
        [&] {
            sheet = screen->window([](const ScreenWindow& w) { return w.rect.size() == kLeaveSheetSize; });
            return sheet.has_value();
        },
        30s))
        << "no question before leaving";
}

inline void PersonsPath::closeTheRoom(const ScreenWindow& room, std::optional<ScreenWindow>& homeWindow,
                                      const QPoint& answer) {
    std::optional<ScreenWindow> sheet;
    ASSERT_NO_FATAL_FAILURE(askToCloseTheRoom(room, sheet));
    ASSERT_NO_FATAL_FAILURE(click(*sheet, answer.x(), answer.y()));
    ASSERT_TRUE(eventually([&] {
        homeWindow = screen->windowNamed("会议管理");
        return homeWindow.has_value() && !roomWindow().has_value();
    })) << "the room did not close";
}

inline void PersonsPath::rejoinFromRecentMeetings(const ScreenWindow& homeWindow, std::optional<ScreenWindow>& room) {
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
