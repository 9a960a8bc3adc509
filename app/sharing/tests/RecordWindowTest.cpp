// The capture-frame window offscreen: the display strip along the top of the
// shared display with its bar tucking away and coming back; the region frame
// whose region is exactly what the green border encloses, sent once at the
// mouse-up that ends a move or a resize and never during the drag; the stop
// button's two stop-share requests.
#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSizeGrip>
#include <QTest>

#include "app/sharing/OVMeetingRecordBarView.h"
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

    window->showFull(QRect(100, 0, 1280, 720));
    EXPECT_EQ(window->geometry(), QRect(100, 0, 1280, 40));
    EXPECT_EQ(barGeometry(), QRect((1280 - 292) / 2, 0, 292, 28));
    EXPECT_FALSE(window->viewBorder()->isVisible());
    EXPECT_FALSE(window->isTipBarHide());
    // Three seconds later the bar is tucked away, 10 of its 28 pixels left.
    QTest::qWait(2500);
    EXPECT_FALSE(window->isTipBarHide());
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->isTipBarHide(); }, 10000));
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

TEST_F(RecordWindow, StopEndsTheShareAndReturnsToTheRoom) {
    window->showFull(QRect(0, 0, 800, 600));
    // The application ending stops the share too.
    platform::NotificationCenter::defaultCenter().post("NSApplicationWillTerminateNotification");
    platform::drainMainQueue();
    EXPECT_EQ(calls, std::vector<std::string>{"stopShare"});
    calls.clear();
    window->buttonStop()->click();
    // One stop-share of its own, one from the window's closing.
    EXPECT_EQ(calls, (std::vector<std::string>{"stopShare", "release", "stopShare", "showMeetingRoom"}));
    EXPECT_FALSE(window->isVisible());
}

}  // namespace
