// The capture-frame window offscreen: the display strip along the top of the
// shared display with its bar tucking away and coming back; the region frame
// whose region is exactly what the green border encloses, sent once at the
// mouse-up that ends a move or a resize and never during the drag; the stop
// button's two stop-share requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSizeGrip>
#include <QTest>

#include "app/sharing/OVMeetingRecordBarView.h"
#include "app/sharing/OVRecordWindow.h"
#include "app/sharing/OVRecordWindowController.h"
#include "app/sharing/OVVoltaneCaptureManager.h"
#include "platform/dispatch/MainLoop.h"

namespace {

class RecordWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!QApplication::instance()) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            static int argc = 1;
            static char name[] = "sharing_ui_tests";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
    }
    void SetUp() override {
        OVRecordWindowController::Actions actions;
        actions.stopShare = [this] { calls.push_back("stopShare"); };
        actions.releaseRecordWindows = [this] {
            calls.push_back("release");
            window->close();
        };
        actions.showMeetingRoomOnly = [this] { calls.push_back("showMeetingRoom"); };
        actions.sendRegion = [this](const OVXPCRect& r) { regions.push_back(r); };
        window = new OVRecordWindowController("小明", actions, OVVoltaneCaptureManager::create());
        window->setAttribute(Qt::WA_DeleteOnClose, false);
    }
    void TearDown() override { delete window; }

    QRect barGeometry() const { return window->viewContentTips()->geometry(); }

    OVRecordWindowController* window = nullptr;
    std::vector<std::string> calls;
    std::vector<OVXPCRect> regions;
};

TEST_F(RecordWindow, DisplayStripAndItsBar) {
    EXPECT_EQ(window->labelName()->text(), QString("小明"));
    EXPECT_EQ(window->buttonStop()->text(), QString("停止"));
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);

    // The share start gives the strip's rectangle along the display's top.
    window->showFull(QRect(100, 0, 1280, 40));
    EXPECT_EQ(window->geometry(), QRect(100, 0, 1280, 40));
    EXPECT_EQ(barGeometry(), QRect((1280 - 292) / 2, 0, 292, 28));
    EXPECT_FALSE(window->viewBorder()->isVisible());
    EXPECT_FALSE(window->isTipBarHide());
    // Showing it tucks nothing by itself: what is queued runs, the bar stays.
    QCoreApplication::processEvents();
    platform::drainMainQueue();
    EXPECT_FALSE(window->isTipBarHide());
    EXPECT_EQ(barGeometry().y(), 0);
    // The timer tucks it away (3 s), 10 of its 28 pixels left: the bar stood
    // in full view until then.
    std::vector<int> shown;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            if (shown.empty() || shown.back() != barGeometry().y()) shown.push_back(barGeometry().y());
            return window->isTipBarHide();
        },
        10000));
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), 0);
    EXPECT_EQ(barGeometry(), QRect((1280 - 292) / 2, -18, 292, 28));
    // The hide buttons do nothing more while it is tucked.
    window->buttonHide()->click();
    EXPECT_EQ(barGeometry().y(), -18);
    // The mouse on its visible rest brings it back, and the timer runs again.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(window->viewContentTips(), &enter);
    EXPECT_FALSE(window->isTipBarHide());
    EXPECT_EQ(barGeometry().y(), 0);
    // A hide button slides the bar up: it counts as tucked once it arrived.
    window->buttonHideIcon()->click();
    EXPECT_FALSE(window->isTipBarHide());
    EXPECT_EQ(barGeometry().y(), 0);  // not there at once
    std::vector<int> path;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            if (path.empty() || path.back() != barGeometry().y()) path.push_back(barGeometry().y());
            return window->isTipBarHide();
        },
        10000));
    EXPECT_EQ(barGeometry().y(), -18);
    EXPECT_TRUE(std::is_sorted(path.rbegin(), path.rend())) << "the bar moves up only";
    // The mouse arriving while it slides brings it back at once; a hide
    // button then slides it up again.
    QApplication::sendEvent(window->viewContentTips(), &enter);
    EXPECT_EQ(barGeometry().y(), 0);
    window->buttonHide()->click();
    QApplication::sendEvent(window->viewContentTips(), &enter);
    EXPECT_FALSE(window->isTipBarHide());
    EXPECT_EQ(barGeometry().y(), 0);
    window->buttonHide()->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->isTipBarHide(); }, 10000));
    // Moving or resizing the strip sends nothing.
    window->move(200, 0);
    QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(5, 30));
    window->updateRecordRegion();
    EXPECT_TRUE(regions.empty());
}

// The red "停止" stands whole in the 28-high bar: the button wants no more
// height than the bar gives it, and its line of text fits the button.
TEST_F(RecordWindow, TheStopTitleFitsTheBar) {
    window->showFull(QRect(100, 0, 1280, 720));
    const QPushButton* stop = window->buttonStop();
    EXPECT_LE(stop->sizeHint().height(), 28);
    EXPECT_GE(stop->y(), 0);
    EXPECT_LE(stop->geometry().bottom() + 1, 28);
    EXPECT_LE(QFontMetrics(stop->font()).height(), stop->height());
}

TEST_F(RecordWindow, RegionFrameSendsItsInsideAfterEachMoveAndResize) {
    window->initMannual();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize half(available.width() / 2, available.height() / 2);
    EXPECT_EQ(window->size(), half);
    EXPECT_EQ(window->geometry().center().x(), available.center().x());
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->isManualCapture());
    EXPECT_FALSE(window->buttonHide()->isVisibleTo(window));
    EXPECT_FALSE(window->buttonHideIcon()->isVisibleTo(window));
    EXPECT_EQ(barGeometry(), QRect(0, 0, half.width(), 28));
    // The share start shows the content with the window.
    window->setContentHidden(false);
    window->show();
    EXPECT_TRUE(window->viewBorder()->isVisible());

    // The start region: inside the border, below the bar.
    const QPoint origin = window->geometry().topLeft();
    const OVXPCRect start = window->getRecordRegion();
    EXPECT_EQ(start, (OVXPCRect{double(origin.x() + 3), double(origin.y() + 28 + 3), double(half.width() - 6),
                                double(half.height() - 28 - 6)}));

    // A mouse-up without a move sends nothing.
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(50, 100));
    EXPECT_TRUE(regions.empty());
    // Dragging the frame: nothing during the drag, one update at the release,
    // the same region as a start from there would use.
    QTest::mousePress(window, Qt::LeftButton, {}, QPoint(50, 100));
    QTest::mouseMove(window, QPoint(80, 140));
    EXPECT_EQ(window->geometry().topLeft(), origin + QPoint(30, 40));
    EXPECT_TRUE(regions.empty());
    QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(50, 100));
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0], window->getRecordRegion());
    EXPECT_EQ(regions[0].x, start.x + 30);
    EXPECT_EQ(regions[0].y, start.y + 40);
    EXPECT_EQ(regions[0].height, start.height);

    // A resize ends with the grip's release: one update with the new size.
    window->resize(half.width() + 100, half.height() + 50);
    QTest::mouseRelease(window->resizeGrip(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return regions.size() == 2; }, 10000));
    EXPECT_EQ(regions[1].width, start.width + 100);
    EXPECT_EQ(regions[1].height, start.height + 50);
}

// The window class alone: a move without a button and a mouse-up reach
// their callbacks (each logged on the console); a drag of its background
// moves it only when it is movable, and is no move without a button.
TEST_F(RecordWindow, TheWindowReportsMovesAndMouseUps) {
    struct Case {
        const char* what;
        bool movable;
        std::function<void(QWidget*)> act;
        int moves, ups;
        QPoint shift;         // of the window
        const char* console;  // a line the console must show
    };
    const std::vector<Case> cases = {
        {"move without a button",
         false,
         [](QWidget* w) { QTest::mouseMove(w, QPoint(30, 30)); },
         1,
         0,
         {},
         "mouseMoved"},
        {"click",
         false,
         [](QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(20, 20)); },
         0,
         1,
         {},
         "mouseUp"},
        {"drag, movable",
         true,
         [](QWidget* w) {
             QTest::mousePress(w, Qt::LeftButton, {}, QPoint(20, 20));
             QTest::mouseMove(w, QPoint(45, 35));
             QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(20, 20));
         },
         0,
         1,
         {25, 15},
         "mouseDown"},
        {"drag, not movable",
         false,
         [](QWidget* w) {
             QTest::mousePress(w, Qt::LeftButton, {}, QPoint(20, 20));
             QTest::mouseMove(w, QPoint(45, 35));
             QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(20, 20));
         },
         0,
         1,
         {},
         "mouseUp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OVRecordWindow frame;
        EXPECT_TRUE(frame.windowFlags() & Qt::FramelessWindowHint);
        EXPECT_TRUE(frame.hasMouseTracking());
        frame.setMovableByWindowBackground(c.movable);
        frame.setGeometry(200, 200, 300, 200);
        frame.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
        int moves = 0, ups = 0;
        frame.callbackMouseMove = [&] { ++moves; };
        frame.callbackMouseUp = [&] { ++ups; };
        const QPoint before = frame.pos();
        std::fflush(stdout);
        ::testing::internal::CaptureStdout();
        c.act(&frame);
        std::fflush(stdout);
        const std::string console = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(moves, c.moves);
        EXPECT_EQ(ups, c.ups);
        EXPECT_EQ(frame.pos(), before + c.shift);
        EXPECT_NE(console.find(c.console), std::string::npos) << console;
        // Without callbacks the same events do no harm.
        frame.callbackMouseMove = nullptr;
        frame.callbackMouseUp = nullptr;
        c.act(&frame);
        // The mouse leaves a released state for the next case.
        QTest::mouseMove(&frame, QPoint(5, 5));
    }
}

// Preparing the region frame leaves nothing of it on the screen, even when
// the window was showing the display strip: the window is hidden and so is
// its content (bar, border and grip) until the share start shows both.
TEST_F(RecordWindow, ThePreparedRegionFrameShowsNothingUntilItsContentIsShown) {
    window->showFull(QRect(0, 0, 1280, 40));
    ASSERT_TRUE(window->isVisible());
    ASSERT_TRUE(window->viewContentTips()->isVisibleTo(window));
    window->initMannual();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->isContentHidden());
    EXPECT_FALSE(window->viewContentTips()->isVisibleTo(window));
    EXPECT_FALSE(window->viewBorder()->isVisibleTo(window));
    EXPECT_FALSE(window->resizeGrip()->isVisibleTo(window));
    window->setContentHidden(false);
    EXPECT_TRUE(window->viewContentTips()->isVisibleTo(window));
    EXPECT_TRUE(window->viewBorder()->isVisibleTo(window));
    EXPECT_TRUE(window->resizeGrip()->isVisibleTo(window));
}

// The controller's own part of a move: the window's move marks it, the next
// mouse-up clears the mark with one region update, and a mouse-up after
// that sends nothing.
TEST_F(RecordWindow, AMoveIsSentAtTheNextMouseUpOnly) {
    window->initMannual();
    window->setContentHidden(false);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_FALSE(window->isWindowMove());
    window->move(window->pos() + QPoint(12, 7));
    EXPECT_TRUE(window->isWindowMove());
    EXPECT_TRUE(regions.empty());
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(60, 120));
    EXPECT_FALSE(window->isWindowMove());
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0], window->getRecordRegion());
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(60, 120));
    EXPECT_EQ(regions.size(), 1u);
    // Moved away and back before the mouse-up: no move.
    const QPoint here = window->pos();
    window->move(here + QPoint(5, 5));
    window->move(here);
    EXPECT_FALSE(window->isWindowMove());
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(60, 120));
    EXPECT_EQ(regions.size(), 1u);
}

TEST_F(RecordWindow, StopEndsTheShareAndReturnsToTheRoom) {
    window->showFull(QRect(0, 0, 800, 600));
    // The application ending stops the share too.
    platform::NotificationCenter::defaultCenter().post("NSApplicationWillTerminateNotification");
    platform::drainMainQueue();
    EXPECT_EQ(calls, std::vector<std::string>{"stopShare"});
    calls.clear();
    EXPECT_TRUE(window->observerTerminate().valid());
    window->buttonStop()->click();
    // One stop-share of its own, one from the window's closing.
    EXPECT_EQ(calls, (std::vector<std::string>{"stopShare", "release", "stopShare", "showMeetingRoom"}));
    EXPECT_FALSE(window->isVisible());
    // Closed, it no longer observes the application's end.
    EXPECT_FALSE(window->observerTerminate().valid());
    platform::NotificationCenter::defaultCenter().post("NSApplicationWillTerminateNotification");
    platform::drainMainQueue();
    EXPECT_EQ(calls.size(), 4u);
}

}  // namespace
