// The person's path through a meeting's lifecycle, end to end and from the
// outside as in PersonsPathEndToEndTest.cpp: both ways alive through a
// scheduled and edited meeting joined by a guest after a wrong password,
// servers gone for seconds and for long, signing in and joining by number
// while they are gone, the host ending the meeting for everyone, and his own
// program killed in a meeting and started again. Its own program, so that
// its rows run beside the other person's-path rows.
#include "app/tests/PersonsPathFixture.h"

namespace {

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

// Whether the home window's first list row is an ended meeting: its button
// the grey, disabled 已结束 (`state`: the colour seen there).
bool firstRowEnded(const QImage& home, QColor& state) {
    state = home.pixelColor(kFirstRowJoin);
    return std::abs(state.red() - 0xCC) < 12 && std::abs(state.green() - 0xCC) < 12 &&
           std::abs(state.blue() - 0xCC) < 12;
}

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
        const std::regex hears("测试机器人 hears the user \\(([0-9]+) Hz");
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
// it (会议密码错误); the right one takes him in. The host and the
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

// The product's words when a sign-in cannot reach its servers.
const std::string kNetworkUnavailable = "当前网络不可用，请检查您的网络设置";

// Pixels of `area` where two pictures of a window differ by more than
// `by` (the sum over the three channels).
int differingIn(const QImage& a, const QImage& b, const QRect& area, int by = 90) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            n += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue()) > by;
        }
    return n;
}

// The sign-in window's 登录, blue while the form shows (the loading cover
// over the form hides it).
bool signInButtonShown(const QImage& login) {
    const QColor c = login.pixelColor(kSignInButton);
    return c.blue() > 200 && c.red() < 120;
}

// Signing in while the servers are gone (the runner's SIGUSR1). The sign-in
// window covers its form with 登录中... under the logo, which stays in
// sight, and, within the sign-in's own time limit, shows the form again with
// the program's notice in its words (当前网络不可用，请检查您的网络设置)
// over it; nobody is signed in. The servers back (SIGUSR2), the same 登录
// signs him in: the home window.
TEST_F(PersonsPath, SigningInWhileTheServersAreGoneSaysSoAndTheSameSignInWorksOnceTheyAreBack) {
    ASSERT_NO_FATAL_FAILURE(startRunnerWith({"--no-bot"}));
    const std::string password = waitForPrinted("password: ([A-Za-z0-9]+)");
    ASSERT_FALSE(password.empty()) << printed();
    std::optional<ScreenWindow> login;
    ASSERT_NO_FATAL_FAILURE(waitForTheSignInWindow(login));
    std::size_t said = printed().size();
    ASSERT_EQ(kill(runner, SIGUSR1), 0);
    ASSERT_TRUE(eventually([&] { return printed().find("servers are stopped", said) != std::string::npos; }, 30s))
        << printed().substr(said);

    // The logo's word above the forms: dark strokes on white.
    const QRect kLogoArea(100, 40, 160, 40);
    auto logoStrokes = [&](const QImage& shot) {
        return countIn(shot, kLogoArea, [](const QColor& c) { return c.lightness() < 100; });
    };
    const int logoBefore = logoStrokes(pictureOf(*login));
    ASSERT_GT(logoBefore, 20) << "no logo on the sign-in window";
    ASSERT_NO_FATAL_FAILURE(sendTheSignInForm(*login, password));
    QImage covered;
    ASSERT_TRUE(eventually([&] { return !signInButtonShown(covered = pictureOf(*login)); }, 30s))
        << "no loading cover over the form after 登录";
    EXPECT_GE(logoStrokes(covered), logoBefore * 3 / 4) << "the loading cover hides the logo";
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
// with its number: its choices grey while the join is under way; within the
// join's own time limit they are usable again, the window stays and tells
// nothing (no answer of the service came, which the window keeps silent
// about); no room opens. The servers back (SIGUSR2), the same 加入会议 takes
// him into the meeting, and the bot joins him there again.
TEST_F(PersonsPath, JoiningByNumberWhileTheServersAreGoneEndsSilentlyAndTheSameJoinWorksOnceTheyAreBack) {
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
    // The window waiting for 加入会议, and its 入会时静音 (box and words),
    // grey while the join is under way.
    const QImage waiting = pictureOf(join);
    const QRect muteChoice(20, 158, 140, 22);
    const auto underWay = [&](const QImage& shot) { return differingIn(shot, waiting, muteChoice) > 40; };
    ASSERT_NO_FATAL_FAILURE(click(join, kJoinWithNumberButton.x(), kJoinWithNumberButton.y()));
    QImage shot;
    ASSERT_TRUE(eventually([&] { return underWay(pictureOf(join)); }, 30s)) << "入会时静音 did not grey: no join";
    ASSERT_TRUE(eventually(
        [&] {
            if (!screen->window([&](const ScreenWindow& w) { return w.id == join.id; })) return false;
            return !underWay(shot = pictureOf(join));
        },
        60s))
        << "入会时静音 stays grey: the join did not end";
    // The join ended, and no notice's box comes over the window's middle,
    // below the number field (whose focus the click took): it stays as it
    // was before 加入会议 (a notice fades in within a fraction of this wait).
    const QRect middle(0, 85, join.rect.width(), 115);
    int changed = 0;
    EXPECT_FALSE(eventually([&] { return (changed = differingIn(pictureOf(join), waiting, middle, 40)) > 1500; }, 3s))
        << "a notice over the join window (" << changed << " pixels changed)";
    shot = pictureOf(join);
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
    ASSERT_TRUE(eventually([&] { return firstRowEnded(pictureOf(*homeWindow), state); }, 30s))
        << "最近会议记录 does not list the meeting as ended: its row's button is " << state.name().toStdString();
    const QString outDir = QStringLiteral(ORVANE_SCREENSHOTS_OUT);
    QDir().mkpath(outDir);
    pictureOf(*homeWindow).save(outDir + "/persons-path-ended-meeting-listed.png");

    // A new quick meeting, with the bot, alive both ways.
    said = printed().size();
    PlayedSince playedInIt(played());
    ASSERT_NO_FATAL_FAILURE(quickStart(*homeWindow, room, "no meeting room for the new meeting"));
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
    ASSERT_NO_FATAL_FAILURE(quickStart(*homeWindow, room, "no meeting room"));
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

// The host locks his meeting and leaves it (the bot leaves with him): the
// lock keeps newcomers out, not him. From 最近会议记录, where the meeting he
// just left heads the list, 加入会议 takes him back into it; he ends it, and
// the list shows it ended at its head. Locked out, he could neither enter
// it again nor end it, and it stayed 进行中 for good. Back in, his room
// shows the meeting locked (the title's closed padlock, as when he locked
// it), and keeps the bot out until 更多 → 解锁会议: then the bot, asked to
// come back, gets in. His room showed it open before, offering to lock it,
// while the bot was refused.
TEST_F(PersonsPathBothWays, TheHostLocksHisMeetingLeavesItComesBackIntoItAndEndsIt) {
    std::optional<ScreenWindow> homeWindow, room;
    ASSERT_NO_FATAL_FAILURE(signInAndQuickStart(homeWindow, room));
    ASSERT_NO_FATAL_FAILURE(pointerAway());
    const std::string number = waitForPrinted("测试机器人 joined meeting ([0-9]+)");
    ASSERT_FALSE(number.empty()) << "the bot did not join";
    // The title with its padlock, open: the topic and the lock state's image.
    const QRect kTitle(240, 0, 480, 32);
    const QImage openTitle = pictureOf(*room).copy(kTitle);
    // How many of the title's pixels differ from a picture of it.
    auto differing = [](const QImage& a, const QImage& b) {
        int n = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
                n += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue()) > 60;
            }
        return n;
    };

    // 更多 → 锁定会议, the menu's first item for the host: the room says the
    // meeting is locked.
    ASSERT_NO_FATAL_FAILURE(click(*room, kMoreButton.x(), kMoreButton.y()));
    std::this_thread::sleep_for(500ms);  // the menu opens under the button
    ASSERT_NO_FATAL_FAILURE(key({"Down", "Return"}));
    ASSERT_NO_FATAL_FAILURE(pointerAway());
    double mismatch = 1;
    ASSERT_TRUE(eventually([&] {
        mismatch = noticeMismatch(pictureOf(*room), "会议已锁定，其他成员将无法加入会议");
        return mismatch < kSameWords;
    })) << "the room does not say the meeting is locked ("
        << mismatch << " of the notice's words differ)";
    // The padlock closed: the title differs from the open one there.
    QImage lockedTitle;
    ASSERT_TRUE(eventually([&] {
        lockedTitle = pictureOf(*room).copy(kTitle);
        return differing(lockedTitle, openTitle) >= 8;
    })) << "the title's padlock did not close";

    std::size_t said = printed().size();
    ASSERT_NO_FATAL_FAILURE(leaveTheMeeting(*room, homeWindow));
    ASSERT_TRUE(
        eventually([&] { return printed().find("测试机器人 left meeting " + number, said) != std::string::npos; }, 30s))
        << "the bot did not leave with the host";

    // Back in from the head of 最近会议记录: the room of the same meeting.
    said = printed().size();
    ASSERT_NO_FATAL_FAILURE(rejoinFromRecentMeetings(*homeWindow, room));
    const QString outDir = QStringLiteral(ORVANE_SCREENSHOTS_OUT);
    QDir().mkpath(outDir);
    pictureOf(*room).save(outDir + "/persons-path-locked-meeting-rejoined.png");
    // Whether the room's title is the one pictured (`like`), not the other.
    int fromLike = 0, fromOther = 0;
    auto titleLike = [&](const QImage& like, const QImage& other) {
        const QImage title = pictureOf(*room).copy(kTitle);
        fromLike = differing(title, like);
        fromOther = differing(title, other);
        return fromLike < 8 && fromOther >= 8;
    };
    // The room shows the lock he left it with: the title as when he locked it.
    EXPECT_TRUE(eventually([&] { return titleLike(lockedTitle, openTitle); }))
        << "the title does not show the meeting locked (" << fromLike << " pixels from the locked title, " << fromOther
        << " from the open one)";
    pictureOf(*room).save(outDir + "/persons-path-locked-meeting-rejoined-locked.png");
    // The bot is kept out meanwhile, until it gives up.
    const std::string refused = "测试机器人 could not join meeting " + number + ": meeting join: 3600002 会议已锁定";
    ASSERT_TRUE(eventually([&] {
        const std::string t = printed().substr(said);
        std::size_t n = 0;
        for (auto at = t.find(refused); at != std::string::npos; at = t.find(refused, at + 1)) ++n;
        return n >= 3;
    })) << "the bot was not kept out three times: "
        << printed().substr(said);

    // 更多 → 解锁会议, now the menu's first item: the padlock opens, and the
    // bot, asked to come back, gets in.
    ASSERT_NO_FATAL_FAILURE(click(*room, kMoreButton.x(), kMoreButton.y()));
    std::this_thread::sleep_for(500ms);
    ASSERT_NO_FATAL_FAILURE(key({"Down", "Return"}));
    ASSERT_NO_FATAL_FAILURE(pointerAway());
    EXPECT_TRUE(eventually([&] { return titleLike(openTitle, lockedTitle); }))
        << "the title's padlock did not open (" << fromLike << " pixels from the open title)";
    said = printed().size();
    ASSERT_EQ(kill(runner, SIGRTMIN), 0);
    ASSERT_TRUE(eventually(
        [&] { return printed().find("测试机器人 joined meeting " + number, said) != std::string::npos; }, 60s))
        << "the bot did not get in after 解锁会议: " << printed().substr(said);

    // He ends it: at the head of 最近会议记录, ended (grey).
    ASSERT_NO_FATAL_FAILURE(endTheMeeting(*room, homeWindow));
    ASSERT_NO_FATAL_FAILURE(click(*homeWindow, kRecentMeetings.x(), kRecentMeetings.y()));
    QColor state;
    ASSERT_TRUE(eventually([&] { return firstRowEnded(pictureOf(*homeWindow), state); }, 30s))
        << "the meeting he ended does not head 最近会议记录 as ended: its row's button is "
        << state.name().toStdString();
    pictureOf(*homeWindow).save(outDir + "/persons-path-locked-meeting-ended.png");
}

}  // namespace

// A chosen avatar shows, and stays across a restart. Signed in with
// 自动登录, he opens 编辑个人资料 from the header's picture, 更换 opens the
// file dialog, he types a picture's path (its left half red, its right half
// green) and confirms it, then 确定: the header shows his picture. The
// program is killed and started again as the runner says (its settings file
// sourced, nothing of the world in the environment the test gives it): it
// signs him in by itself, and the header and 编辑个人资料 show his picture
// again. With the storage failing every upload (the stall control's
// "storage status"), a picture chosen again is said not to have been
// uploaded, in words over the window, and the window's picture goes back to
// his saved one, which the failing storage does not give either: the
// placeholder.
TEST_F(PersonsPath, AChosenAvatarShowsInTheHeaderAndAfterARestartAndAFailedUploadIsSaidInWords) {
    // Home window: the header's picture (24 x 24). Profile window (380 x
    // 320): its picture with 更换 over it, 确定.
    const QPoint kHeaderPicture(771, 38), kChangeAvatar(103, 54), kProfileConfirm(306, 277);
    const QRect kHeaderPictureArea(760, 27, 24, 24), kProfilePictureArea(74, 24, 60, 60);
    const QColor red(0xE0, 0x10, 0x60), green(0x10, 0xC0, 0x40);
    QImage chosen(200, 200, QImage::Format_RGB32);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x) chosen.setPixelColor(x, y, x < 100 ? red : green);
    const std::string picturePath = (*home / "avatar.png").string();
    ASSERT_TRUE(chosen.save(QString::fromStdString(picturePath)));
    auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 90;
    };
    // The picture in an area: enough of both its halves' colours.
    auto showsThePicture = [&](const QImage& area) {
        return countIn(area, area.rect(), [&](const QColor& c) { return near(c, red); }) >= 40 &&
               countIn(area, area.rect(), [&](const QColor& c) { return near(c, green); }) >= 40;
    };
    auto chooseThePicture = [&](const ScreenWindow& profile) {
        ASSERT_NO_FATAL_FAILURE(click(profile, kChangeAvatar.x(), kChangeAvatar.y()));
        ASSERT_TRUE(eventually([&] { return window("Open").has_value(); }, 30s)) << "no file dialog";
        std::this_thread::sleep_for(1s);  // its file name entry has the focus
        ASSERT_NO_FATAL_FAILURE(type(picturePath));
        ASSERT_NO_FATAL_FAILURE(key({"Return"}));
        ASSERT_TRUE(eventually([&] { return !window("Open").has_value(); }, 30s)) << "the file dialog stays";
    };

    std::optional<ScreenWindow> homeWindow;
    ASSERT_NO_FATAL_FAILURE(signIn(homeWindow, 1, {kAutoLoginBox}));
    EXPECT_FALSE(showsThePicture(pictureOf(*homeWindow).copy(kHeaderPictureArea))) << "a picture before he chose one";
    ASSERT_NO_FATAL_FAILURE(click(*homeWindow, kHeaderPicture.x(), kHeaderPicture.y()));
    ScreenWindow profile = waitForWindow("编辑个人资料");
    ASSERT_NE(profile.id, 0u) << "no profile window";
    ASSERT_NO_FATAL_FAILURE(chooseThePicture(profile));
    ASSERT_TRUE(eventually([&] { return showsThePicture(pictureOf(profile).copy(kProfilePictureArea)); }, 30s))
        << "the profile window does not show the chosen picture";
    std::this_thread::sleep_for(2s);  // the upload of so small a picture is done
    ASSERT_NO_FATAL_FAILURE(click(profile, kProfileConfirm.x(), kProfileConfirm.y()));
    EXPECT_TRUE(eventually([&] { return showsThePicture(pictureOf(*homeWindow).copy(kHeaderPictureArea)); }, 30s))
        << "the header does not show the chosen picture";
    ASSERT_NO_FATAL_FAILURE(closeWindow(profile));

    // Killed, and started again with the runner's settings file.
    const std::string again = waitForPrinted("to start the program again in this world: (\\([^\\n]*\\))\\n");
    ASSERT_FALSE(again.empty()) << printed();
    const auto programs = programsOf(runner, "Orvane");
    ASSERT_EQ(programs.size(), 1u) << "the runner's program is not found";
    std::vector<std::string> env;
    for (const auto& e : nulSeparated("/proc/" + std::to_string(programs[0].pid) + "/environ"))
        if (e.rfind("ORVANE_", 0) != 0) env.push_back(e);
    const std::size_t said = printed().size();
    ASSERT_EQ(kill(programs[0].pid, SIGKILL), 0);
    ASSERT_TRUE(
        eventually([&] { return printed().find("the application ended by signal 9", said) != std::string::npos; }, 30s))
        << printed().substr(said);
    ASSERT_TRUE(eventually([&] { return !window("会议管理").has_value(); }, 30s))
        << "the killed program's window stays";
    ASSERT_NO_FATAL_FAILURE(startTheProgramAgain({"/bin/sh", "-c", again}, env));
    ASSERT_TRUE(eventually([&] { return (homeWindow = window("会议管理")).has_value(); }, 90s))
        << "the program started again does not sign him in";
    EXPECT_TRUE(eventually([&] { return showsThePicture(pictureOf(*homeWindow).copy(kHeaderPictureArea)); }, 60s))
        << "the header does not show his picture after the restart";
    // The profile window shows the picture he saved, not a placeholder.
    ASSERT_NO_FATAL_FAILURE(click(*homeWindow, kHeaderPicture.x(), kHeaderPicture.y()));
    profile = waitForWindow("编辑个人资料");
    ASSERT_NE(profile.id, 0u) << "no profile window after the restart";
    EXPECT_TRUE(eventually([&] { return showsThePicture(pictureOf(profile).copy(kProfilePictureArea)); }, 30s))
        << "the profile window does not show his saved picture";
    ASSERT_NO_FATAL_FAILURE(closeWindow(profile));

    // An upload that cannot be made is said.
    const std::string stallFile = waitForPrinted("  stall control: (\\S+)");
    ASSERT_FALSE(stallFile.empty()) << printed();
    std::ofstream(stallFile) << "storage status\n";
    ASSERT_FALSE(waitForPrinted("  stall: (storage status)").empty()) << printed();
    ASSERT_NO_FATAL_FAILURE(click(*homeWindow, kHeaderPicture.x(), kHeaderPicture.y()));
    profile = waitForWindow("编辑个人资料");
    ASSERT_NE(profile.id, 0u) << "no profile window after the restart";
    std::this_thread::sleep_for(1s);
    const QImage before = pictureOf(profile);
    ASSERT_NO_FATAL_FAILURE(chooseThePicture(profile));
    EXPECT_TRUE(eventually([&] { return newlyDark(before, pictureOf(profile)) > 300; }, 30s))
        << "a failed upload is not said";
    EXPECT_TRUE(eventually([&] { return !showsThePicture(pictureOf(profile).copy(kProfilePictureArea)); }, 30s))
        << "the window keeps a picture that was not uploaded";
}
