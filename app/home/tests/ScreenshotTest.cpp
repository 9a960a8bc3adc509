// Pictures of the schedule, join, invitation and home windows (offscreen,
// Fusion style, the clock fixed) compared with the references beside this
// file. A picture may differ from its reference in at most 1 % of its
// pixels (anti-aliasing); ORVANE_UPDATE_REFERENCES=1 writes new references.
#include <QApplication>
#include <QStyleFactory>

#include <utility>

#include "app/home/OVEditMeetingWindowController.h"
#include "app/home/OVInvitedWindowController.h"
#include "app/home/OVJoinMeetingWindowController.h"
#include "app/home/OVMainHomeViewController.h"
#include "app/home/OVMainMeetingTableView.h"
#include "app/home/tests/SignedInFixture.h"
#include "service_middleware/requests/OVMeetingServices.h"
#include "ui_OVEditMeetingWindowController.h"

#ifndef ORVANE_REFERENCE_DIR
#error "ORVANE_REFERENCE_DIR names the folder of the reference pictures"
#endif

namespace {

class Screenshots : public SignedInFixture {
protected:
    void SetUp() override {
        SignedInFixture::SetUp();
        QApplication::setStyle(QStyleFactory::create("Fusion"));
        QApplication::setCursorFlashTime(0);  // a text cursor that does not blink
        OVMainMeetingCellView::setClock(
            [] { return QDateTime(QDate(2026, 3, 10), QTime(9, 0), QTimeZone("Asia/Shanghai")); });
        OVGetPresetDocService::setPresetDoc(nullptr);
    }
    void TearDown() override {
        OVMainMeetingCellView::setClock(nullptr);
        SignedInFixture::TearDown();
    }
    // The share of pixels whose colour differs by more than 48 in a channel.
    static double difference(const QImage& a, const QImage& b) {
        if (a.size() != b.size()) return 1.0;
        qint64 differing = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
                if (std::abs(p.red() - q.red()) > 48 || std::abs(p.green() - q.green()) > 48 ||
                    std::abs(p.blue() - q.blue()) > 48)
                    ++differing;
            }
        return static_cast<double>(differing) / (static_cast<double>(a.width()) * a.height());
    }
    static void compare(QWidget* w, const char* name, QSize size) {
        w->resize(size);
        w->show();
        // Layouts settle over several event-loop turns (a combo box filled
        // late widens its column, then elides): grab until two pictures in a
        // row agree.
        QImage picture;
        for (int turn = 0; turn < 50; ++turn) {
            QApplication::processEvents();
            QImage next = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
            const bool settled = next == picture;
            picture = std::move(next);
            if (settled) break;
        }
        const QString path = QString(ORVANE_REFERENCE_DIR) + "/" + name + ".png";
        if (qEnvironmentVariable("ORVANE_UPDATE_REFERENCES") == "1") {
            ASSERT_TRUE(picture.save(path));
            return;
        }
        QImage reference(path);
        ASSERT_FALSE(reference.isNull()) << "no reference " << path.toStdString();
        const double d = difference(picture, reference.convertToFormat(QImage::Format_RGB32));
        if (d > 0.01) picture.save(QString("/tmp/orvane-%1-actual.png").arg(name));
        EXPECT_LE(d, 0.01) << name << " differs from its reference in " << d * 100 << " % of its pixels";
    }
};

}  // namespace

TEST_F(Screenshots, ScheduleWindow) {
    auto* w = OVEditMeetingWindowController::showWindow(std::nullopt);
    ASSERT_TRUE(ovWaitUi([&] { return w->zonesLoaded() && w->templateInfo(); }));
    w->ui()->meetingThemeTextField->setText("产品评审");
    compare(w, "schedule", QSize(480, 560));
}

TEST_F(Screenshots, JoinWindow) {
    auto* w = new OVJoinMeetingWindowController("880001", true, 1);
    compare(w, "join", QSize(360, 201));
    w->close();
}

TEST_F(Screenshots, InvitationWindow) {
    Orvane::MeetingStatus m;
    m.set_meetingid(87654321);
    m.set_title("周会");
    m.set_begintime("2026-03-10 14:00:00");
    m.set_timezone("Asia/Shanghai (GMT+08:00) 中国标准时间 - 北京");
    m.set_duration(5400);
    m.set_originatorname("张三");
    (*m.mutable_ext())["MeetingUrl"] = "https://meet.orvane.invalid/87654321";
    auto* w = OVInvitedWindowController::showWindow(m, false);
    compare(w, "invitation", QSize(400, 300));
}

TEST_F(Screenshots, HomeTab) {
    OVMainHomeViewController home;
    home.resize(800, 560);
    home.show();
    ASSERT_TRUE(ovWaitUi([&] { return home.meetingTableView()->noDataView()->isVisible(); }));
    compare(&home, "home", QSize(800, 560));
}
