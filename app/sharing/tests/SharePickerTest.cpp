// The share entry offscreen: the checks in their order with their messages,
// the picker's options for one, two and three displays (and none), the
// selection border, and the start through the real helper program: a display
// shared on a private Xvfb shows the strip over it, hides the room and tells
// the meeting; a failed start shows the failure message and leaves no frame;
// a second confirmation while starting is ignored, and a second ask while
// the picker is there keeps that one.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <filesystem>

#include "client/common/OVStatistic.h"
#include "app/kit/tests/QtTestSupport.h"
#include "app/sharing/OVMeetingToolScreenMenuViewModel.h"
#include "app/sharing/OVVoltaneCaptureManager.h"
#include "capture_helper/tests/HelperRoom.h"
#include "platform/capture/tests/XvfbServer.h"
#include "platform/dispatch/MainLoop.h"
#include "testing/TempDir.h"

namespace {

using namespace std::chrono_literals;
using namespace capture_helper_test;

nlohmann::json displays(int n) {
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0; i < n; ++i)
        list.push_back({{"name", "screen " + std::to_string(i + 1)},
                        {"region", "{{" + std::to_string(i * 1280) + ", 0}, {1280, 720}}"},
                        {"isFullScreen", true}});
    list.push_back({{"name", "xterm"}, {"region", "{{5, 5}, {300, 200}}"}, {"isFullScreen", false}});
    return list;
}

class SharePicker : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!QApplication::instance()) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            static int argc = 1;
            static char name[] = "sharing_picker_tests";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
        static orvane::testing::TempDir home;
        setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
    }
    void SetUp() override {
        // Reports stay in the test: the analytics queue would still be
        // sending when the program ends.
        OVStatistic::setSink([](const std::string&, const nlohmann::json&) {});
        capture = OVVoltaneCaptureManager::create();
        capture->setSources({[] { return kSubUid; }, [] { return std::string("media-token"); }, [] { return kRoom; },
                             [this] { return windows; }});
        OVMeetingToolScreenMenuViewModel::Room r;
        r.meeting = [this] { return meeting; };
        r.startShare = [this](std::uint64_t kind) { calls.push_back("startShare:" + std::to_string(kind)); };
        r.showFullRecordWindow = [this](const QRect& q) {
            calls.push_back("strip:" + std::to_string(q.x()) + "," + std::to_string(q.y()) + "," +
                            std::to_string(q.width()) + "," + std::to_string(q.height()));
        };
        r.initMannualRecordWindow = [this] {
            calls.push_back("initRegion");
            return OVXPCRect{100, 100, 640, 360};
        };
        r.showRecordWindow = [this] { calls.push_back("showRegion"); };
        r.releaseRecordWindows = [this] { calls.push_back("release"); };
        r.closeMeetingRoomOnly = [this] { calls.push_back("hideRoom"); };
        r.toast = [this](const std::string& text, double s) {
            calls.push_back("toast:" + text + ":" + std::to_string(int(s)));
        };
        viewModel = OVMeetingToolScreenMenuViewModel::create(r, capture);
    }
    void TearDown() override {
        viewModel.reset();
        capture->disableXPCService();
        capture.reset();
        platform::drainMainQueue();
        OVStatistic::setSink(nullptr);
    }
    OVRecordSelectWindowController* openPicker() {
        viewModel->actionMenuShareItemSelect();
        return viewModel->recordSelectWinController();
    }
    // Until the start's answer has been handled: the starting flag drops on
    // the reply's own thread just before the window work is handed to the
    // main queue, so the picker's going, that work's first step, is waited
    // for as well. `each` runs at every turn.
    bool startAnswered(const std::function<void()>& each = {}) {
        return platform::drainMainQueueUntil(
            [&] {
                if (each) each();
                return !viewModel->isRecordStarting() && viewModel->recordSelectWinController() == nullptr;
            },
            30s);
    }
    void useHelper(HelperRoom& room, const std::string& display) {
        capture->setHelperProgram(ORVANE_CAPTURE_HELPER_PROGRAM,
                                  {"ORVANE_MEDIA_HOST=127.0.0.1", "ORVANE_MEDIA_PORT=" + std::to_string(room.ap.port()),
                                   "ORVANE_APP_ID=" + std::to_string(kAppId), "DISPLAY=" + display});
    }

    std::shared_ptr<OVVoltaneCaptureManager> capture;
    std::shared_ptr<OVMeetingToolScreenMenuViewModel> viewModel;
    OVMeetingToolScreenMenuViewModel::Meeting meeting{std::nullopt, false, true};
    nlohmann::json windows = displays(2);
    std::vector<std::string> calls;
};

TEST_F(SharePicker, ChecksInTheirOrder) {
    struct Case {
        const char* sharingUid;  // null: nobody shares
        bool isAuditor, allowShare;
        bool result;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {"42", true, true, false, {"toast:当前已经有人在分享了:3"}},
        {nullptr, true, true, false, {"toast:语音席成员无法开启该功能:2"}},
        {nullptr, false, true, true, {}},
        {nullptr, false, false, false, {"toast:您没有分享的权限:3"}},
    };
    for (const auto& c : cases) {
        meeting = {};
        if (c.sharingUid) meeting.sharingUid = c.sharingUid;
        meeting.isAuditor = c.isAuditor;
        meeting.allowShare = c.allowShare;
        calls.clear();
        EXPECT_EQ(viewModel->checkIfCanStartShare(), c.result);
        EXPECT_EQ(calls, c.calls);
        // A refused check opens no picker.
        viewModel->actionMenuShareItemSelect();
        EXPECT_EQ(viewModel->recordSelectWinController() != nullptr, c.result);
        delete viewModel->recordSelectWinController();
    }
}

TEST_F(SharePicker, TheMenuItemOpensThePickerAfterFullScreen) {
    bool fullScreen = true;
    auto room = OVMeetingToolScreenMenuViewModel::Room{};
    room.meeting = [this] { return meeting; };
    room.isFullScreen = [&] { return fullScreen; };
    room.exitFullScreen = [&] {
        fullScreen = false;
        calls.push_back("exitFullScreen");
    };
    auto model = OVMeetingToolScreenMenuViewModel::create(room, capture);
    QWidget host;
    QMenu* menu = model->actionClick(&host, QPoint(10, 10), false);
    ASSERT_EQ(menu->actions().size(), 1);
    QAction* item = menu->actions()[0];
    EXPECT_EQ(item->text(), QString("分享屏幕"));
    EXPECT_EQ(item->data().toInt(), 4);
    EXPECT_TRUE(item->isEnabled());
    item->trigger();
    // Out of full screen first; the picker a second later.
    EXPECT_EQ(calls, std::vector<std::string>{"exitFullScreen"});
    QCoreApplication::processEvents();
    platform::drainMainQueue();
    EXPECT_EQ(model->recordSelectWinController(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->recordSelectWinController() != nullptr; }, 10000));
    EXPECT_EQ(model->recordSelectWinController()->options().size(), 3u);
    // Created hidden; a moment later it runs as the application's modal window.
    auto* picker = model->recordSelectWinController();
    EXPECT_FALSE(picker->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return picker->isVisible(); }, 10000));
    EXPECT_EQ(QApplication::activeModalWidget(), picker);
    delete picker;
}

// Asked again while its picker is coming up or open (a second pick of the
// menu item, or one in the second after full screen), the view model keeps
// the one picker: a second would stay on the screen once a share began.
TEST_F(SharePicker, AskingAgainReplacesThePickerStillToCome) {
    auto pickers = [] {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<OVRecordSelectWindowController*>(w)) ++n;
        return n;
    };
    QPointer<OVRecordSelectWindowController> first = openPicker();
    ASSERT_TRUE(first);
    // Asked again before it shows: a new picker takes its place, the first goes unshown.
    QPointer<OVRecordSelectWindowController> second = openPicker();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !first; }, 10000)) << "the replaced picker is let go";
    EXPECT_EQ(pickers(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return second->isVisible(); }, 10000));
    EXPECT_EQ(QApplication::activeModalWidget(), second.data());
    second->cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !second; }, 10000));
    // Once it has gone, the next ask opens a new one.
    QPointer<OVRecordSelectWindowController> third = openPicker();
    ASSERT_TRUE(third);
    EXPECT_EQ(pickers(), 1);
    delete third.data();
}

// Bound to the share control, the view model opens the share menu below
// it on each click; once the view model is gone the control opens nothing.
TEST_F(SharePicker, TheShareControlOpensTheMenu) {
    QWidget window;
    auto* control = new QToolButton(&window);
    control->setGeometry(10, 10, 60, 30);
    window.show();
    OVMeetingToolScreenMenuViewModel::Room room;
    room.meeting = [this] { return meeting; };
    auto model = OVMeetingToolScreenMenuViewModel::viewModelWithParentView(control, room, capture);
    EXPECT_EQ(model->viewParent(), control);
    control->click();
    auto menus = control->findChildren<QMenu*>();
    ASSERT_EQ(menus.size(), 1);
    EXPECT_TRUE(menus[0]->isVisible());
    ASSERT_EQ(menus[0]->actions().size(), 1);
    EXPECT_EQ(menus[0]->actions()[0]->text(), QString("分享屏幕"));
    EXPECT_EQ(menus[0]->pos(), control->mapToGlobal(QPoint(0, control->height())));
    // Drawn as the room's other menus: white title and picture on the dark ground.
    EXPECT_FALSE(menus[0]->actions()[0]->icon().isNull());
    const OVMenuInk ink = ovMenuInk(menus[0]);
    EXPECT_GT(ink.darkGround, 0.5);
    EXPECT_GT(ink.light, 20);
    // The picture stands clear of the menu's left edge, not on its border.
    const QImage drawn = menus[0]->grab().toImage();
    int leftmost = drawn.width();
    for (int y = 2; y < drawn.height() - 2; ++y)
        for (int x = 2; x < drawn.width() - 2; ++x)
            if (qGray(drawn.pixel(x, y)) > 180) leftmost = std::min(leftmost, x);
    EXPECT_GE(leftmost, 6);
    delete menus[0];
    model.reset();
    control->click();
    EXPECT_TRUE(control->findChildren<QMenu*>().isEmpty());
}

// The clicks are reported: the share control, then the item with the
// checks' outcome (1 passed, 2 refused).
TEST_F(SharePicker, ClicksAreReported) {
    std::vector<std::string> acts;
    OVStatistic::setSink([&](const std::string&, const nlohmann::json& record) {
        auto more = nlohmann::json::parse(record["moreinfo"].get<std::string>());
        acts.push_back(more["act_type"].get<std::string>() + ":" + more.value("result", ""));
    });
    OVStatistic::setMacAddressProvider([] { return nlohmann::json("AA:BB:CC:DD:EE:FF"); });
    QWidget host;
    viewModel->actionClick(&host, QPoint(), false)->actions()[0]->trigger();
    meeting.allowShare = false;
    viewModel->actionClick(&host, QPoint(), false)->actions()[0]->trigger();
    OVStatistic::setMacAddressProvider(nullptr);
    EXPECT_EQ(acts, (std::vector<std::string>{"203:1", "204:1", "203:1", "204:2"}));
}

TEST_F(SharePicker, OptionsForTheDisplaysAndTheRegion) {
    struct Case {
        int displays;
        std::vector<std::string> titles, subtitles;
    };
    const std::vector<Case> cases = {
        {0, {"截取屏幕区域"}, {""}},
        {1, {"screen 1", "截取屏幕区域"}, {"桌面一", ""}},
        {2, {"screen 1", "screen 2", "截取屏幕区域"}, {"桌面一", "桌面二", ""}},
        {3, {"screen 1", "screen 2", "截取屏幕区域"}, {"桌面一", "桌面二", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.displays);
        windows = displays(c.displays);
        OVRecordSelectWindowController picker(capture);
        ASSERT_EQ(picker.options().size(), c.titles.size());
        for (std::size_t i = 0; i < c.titles.size(); ++i) {
            QPushButton* o = picker.options()[i];
            EXPECT_EQ(o->geometry(), QRect(20 + 180 * int(i), 20, 160, 120));
            EXPECT_EQ(o->findChild<QLabel*>("title")->text().toStdString(), c.titles[i]);
            auto* sub = o->findChild<QLabel*>("subTitle");
            EXPECT_EQ(sub ? sub->text().toStdString() : "", c.subtitles[i]);
            EXPECT_EQ(std::holds_alternative<std::string>(picker.arraySelectInfo()[i]), i + 1 == c.titles.size());
        }
        // Only the region card carries a picture: the accent-coloured frame.
        for (std::size_t i = 0; i < c.titles.size(); ++i) {
            auto* picture = qobject_cast<QLabel*>(OVRecordSelectWindowController::pictureOf(picker.options()[i]));
            ASSERT_NE(picture, nullptr);
            const QImage drawn = picture->grab().toImage();
            int accent = 0;
            for (int y = 0; y < drawn.height(); ++y)
                for (int x = 0; x < drawn.width(); ++x) {
                    const QColor p = drawn.pixelColor(x, y);
                    if (p.blue() > 200 && p.red() < 140 && p.green() < 180) ++accent;
                }
            const bool region = i + 1 == c.titles.size();
            if (region) {
                EXPECT_GT(accent, 60);
            } else if (i > 0) {
                // The first card's 2-point selection border is of the accent's kin.
                EXPECT_EQ(accent, 0);
            }
        }
        // The first is selected at once; a click moves the border.
        EXPECT_EQ(picker.buttonSelect(), picker.options()[0]);
        EXPECT_TRUE(OVRecordSelectWindowController::pictureOf(picker.options()[0])->styleSheet().contains("#5796FF"));
        picker.options().back()->click();
        EXPECT_EQ(picker.buttonSelect(), picker.options().back());
        if (picker.options().size() > 1) {
            EXPECT_FALSE(
                OVRecordSelectWindowController::pictureOf(picker.options()[0])->styleSheet().contains("#5796FF"));
        }
    }
}

TEST_F(SharePicker, ADisplaySharedThroughTheHelper) {
    XvfbServer xvfb("1280x720x24");
    if (!xvfb.valid()) GTEST_SKIP() << "no Xvfb";
    HelperRoom room;
    ASSERT_TRUE(room.start());
    useHelper(room, xvfb.display());
    OVRecordSelectWindowController* picker = openPicker();
    ASSERT_NE(picker, nullptr);
    picker->options()[0]->click();
    picker->buttonSure()->click();
    EXPECT_TRUE(viewModel->isRecordStarting());
    // A second confirmation while the first waits is ignored.
    picker->buttonSure()->click();
    EXPECT_EQ(capture->recordStatus(), 1u);
    ASSERT_TRUE(startAnswered([&] { room.pushStreams(); }));
    EXPECT_EQ(capture->recordStatus(), 2u);
    EXPECT_EQ(calls, (std::vector<std::string>{"strip:0,0,1280,40", "hideRoom", "startShare:2"}));
    viewModel.reset();  // the room's window goes: the share is closed
    EXPECT_EQ(capture->recordStatus(), 0u);
    room.stop();
}

// The room never completes the helper's join: after the helper's time-out
// the start fails with the failure message and nothing is shown.
TEST_F(SharePicker, AJoinThatTimesOutShowsTheFailure) {
    HelperRoom room;
    ASSERT_TRUE(room.start());
    useHelper(room, "");
    OVRecordSelectWindowController* picker = openPicker();
    ASSERT_NE(picker, nullptr);
    picker->buttonSure()->click();
    ASSERT_TRUE(startAnswered());
    EXPECT_EQ(calls, std::vector<std::string>{"toast:分享屏幕失败:2"});
    EXPECT_EQ(capture->recordStatus(), 0u);
    room.stop();
}

// A helper that takes the start and goes away without answering: its
// reply never comes. Closing the picker, by its close button or by Esc
// (cancel), ends the wait all the same, so the next confirmation starts
// again instead of being ignored for the rest of the meeting.
TEST_F(SharePicker, ClosingThePickerEndsAStartThatNeverAnswers) {
    orvane::testing::TempDir dir;
    const std::string helper = (dir.path() / "vanishing-helper").string();
    {
        std::FILE* f = std::fopen(helper.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("#!/bin/sh\nhead -c 1 <&\"$ORVANE_CAPTURE_HELPER_FD\" >/dev/null\n", f);
        std::fclose(f);
        std::filesystem::permissions(helper, std::filesystem::perms::owner_all);
    }
    struct Case {
        const char* what;
        std::function<void(OVRecordSelectWindowController*)> close;
    };
    const std::vector<Case> cases = {
        {"close button", [](OVRecordSelectWindowController* p) { p->close(); }},
        {"Esc", [](OVRecordSelectWindowController* p) { QTest::keyClick(p, Qt::Key_Escape); }},
        {"cancel", [](OVRecordSelectWindowController* p) { p->cancel(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        capture->setHelperProgram(helper);
        QPointer<OVRecordSelectWindowController> picker = openPicker();
        ASSERT_TRUE(picker);
        ASSERT_TRUE(QTest::qWaitFor([&] { return picker->isVisible(); }, 10000));
        picker->buttonSure()->click();
        EXPECT_TRUE(viewModel->isRecordStarting());
        // The helper went away: the client is idle again, the start unanswered.
        ASSERT_TRUE(platform::drainMainQueueUntil([&] { return capture->recordStatus() == 0; }, 30s));
        EXPECT_TRUE(viewModel->isRecordStarting());
        c.close(picker);
        EXPECT_FALSE(viewModel->isRecordStarting());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !picker; }, 10000)) << "the picker is gone";
        EXPECT_EQ(viewModel->recordSelectWinController(), nullptr);
    }
}

TEST_F(SharePicker, AFailedRegionStartLeavesNoFrame) {
    capture->setHelperProgram("/nonexistent/OrvaneCaptureHelper");
    OVRecordSelectWindowController* picker = openPicker();
    ASSERT_NE(picker, nullptr);
    picker->options().back()->click();  // the region
    picker->buttonSure()->click();
    platform::drainMainQueue();
    EXPECT_EQ(calls, (std::vector<std::string>{"initRegion", "release", "toast:分享屏幕失败:2"}));
    EXPECT_FALSE(viewModel->isRecordStarting());
    EXPECT_EQ(viewModel->recordSelectWinController(), nullptr);
    EXPECT_EQ(capture->recordStatus(), 0u);
}

}  // namespace
