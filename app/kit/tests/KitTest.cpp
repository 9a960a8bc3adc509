#include <gtest/gtest.h>

#include <thread>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/kit/OVAlert.h"
#include "app/kit/OVBaseButton.h"
#include "app/kit/OVColor.h"
#include "app/kit/OVLimitFormatter.h"
#include "app/kit/OVLoading.h"
#include "app/kit/OVMainQueuePump.h"
#include "app/kit/OVToast.h"
#include "platform/dispatch/DispatchQueue.h"

namespace {
class KitTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!QApplication::instance()) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            static int argc = 1;
            static char name[] = "kit_tests";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
    }
    void SetUp() override {
        host = new QWidget;
        host->resize(800, 600);
        host->show();
    }
    void TearDown() override {
        OVLoading::hideLoading();
        delete host;
        QApplication::processEvents();
    }
    QWidget* host = nullptr;
};

// Clicks the button that answers `answer` on the first modal box that shows.
void answerNextBox(int answer) {
    QTimer::singleShot(0, [answer] {
        for (auto* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                for (auto* b : box->buttons())
                    if (b->property("ovAnswer").toInt() == answer) return b->click();
        answerNextBox(answer);  // not shown yet
    });
}
}  // namespace

TEST_F(KitTest, ToastGeometryTable) {
    QFontMetrics fm([] {
        QFont f;
        f.setPixelSize(16);
        return f;
    }());
    struct Case { int hostWidth; QString text; int maxText; } cases[] = {
        {800, "好", 300},
        {800, QString(200, QChar(0x4E2D)), 300},
        {200, QString(200, 'x'), 180},
        {8, "long text " + QString(80, 'y'), 300},
    };
    for (auto& c : cases) {
        QWidget h;
        h.resize(c.hostWidth, 400);
        OVToast* t = OVToast::showInView(&h, c.text.toStdString(), 2.0);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(OVToast::maxTextWidth(c.hostWidth), c.maxText);
        EXPECT_LE(t->width(), c.maxText + 20) << c.hostWidth;
        EXPECT_LE(t->height(), 3 * fm.height() + 20);
        if (fm.horizontalAdvance(c.text) < c.maxText)
            EXPECT_EQ(t->width(), fm.horizontalAdvance(c.text) + 1 + 20);
        else
            EXPECT_EQ(t->width(), c.maxText + 20);
        // Centred on its host.
        EXPECT_EQ(t->geometry().center().x(), QRect(0, 0, c.hostWidth, 400).center().x()) << c.hostWidth;
    }
}

TEST_F(KitTest, ToastReusesUnfinishedAndRefusesEmpty) {
    OVToast* a = OVToast::showInView(host, "first", 2.0);
    OVToast* b = OVToast::showInView(host, 42, 2.0);
    EXPECT_EQ(a, b);
    EXPECT_EQ(b->text(), "42");
    EXPECT_EQ(OVToast::showInView(host, "", 2.0), nullptr);
    EXPECT_EQ(OVToast::showInView(host, nullptr, 2.0), nullptr);
    EXPECT_EQ(OVToast::showInView(nullptr, "x", 2.0), nullptr);
    EXPECT_EQ(OVToast::toastForView(host), a);
}

TEST_F(KitTest, ToastHidesAfterDelayAndRunsCompletionOnce) {
    OVToast* t = OVToast::showInView(host, "bye", 0.2);
    int completions = 0;
    t->completionBlock = [&] { ++completions; };
    QPointer<OVToast> alive(t);
    EXPECT_FALSE(t->hasFinished());
    ASSERT_TRUE(QTest::qWaitFor([&] { return completions == 1; }, 5000));
    EXPECT_EQ(OVToast::toastForView(host), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 5000));
    EXPECT_EQ(completions, 1);
    // A finished toast is not re-used: the next text gets a new one.
    OVToast* next = OVToast::showInView(host, "again", 0);
    EXPECT_NE(next, nullptr);
    EXPECT_FALSE(next->hasFinished());
}

TEST_F(KitTest, AlertAnswersFollowButtonOrder) {
    for (int answer : {1000, 1001, 1002}) {
        answerNextBox(answer);
        EXPECT_EQ(OVAlert::ov_runModalWithStyle(OVAlert::Critical, "登录失败", "账号异常，请联系客服",
                                                {"确定", "联系客服", "third"}),
                  answer);
    }
    int got = 0;
    QMessageBox* box = OVAlert::ov_beginSheetModalForWindow(host, OVAlert::Critical, "提示", "网络异常，请重新加入会议",
                                                            [&](int a) { got = a; }, {"确定"});
    EXPECT_EQ(box->text(), "提示");
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    box->buttons().first()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return got != 0; }, 2000));
    EXPECT_EQ(got, 1000);
}

TEST_F(KitTest, OneLoadingIndicatorAtATime) {
    QWidget other(host);
    other.setGeometry(0, 0, 200, 100);
    OVLoading::showLoading(host, QPoint(0, -30));
    QProgressBar* first = OVLoading::indicator();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->parentWidget(), host);
    EXPECT_EQ(first->x() + first->width() / 2, host->width() / 2);
    EXPECT_EQ(first->y() + first->height() / 2, host->height() / 2 - 30);
    OVLoading::showLoading(&other, QPoint());
    QApplication::processEvents();
    EXPECT_EQ(OVLoading::indicator()->parentWidget(), &other);
    EXPECT_EQ(host->findChildren<QProgressBar*>(QString(), Qt::FindDirectChildrenOnly).size(), 0);
    OVLoading::hideLoading();
    QApplication::processEvents();
    EXPECT_EQ(other.findChildren<QProgressBar*>().size(), 0);
}

TEST_F(KitTest, LimitFormatterTable) {
    OVLimitFormatter digits6;
    digits6.setIsOnlyNumber(true);
    digits6.setLimitLength(6);
    OVLimitFormatter free15;
    free15.setLimitLength(15);
    std::vector<std::pair<int, int>> progress;
    free15.inputProgressBlock = [&](int l, int lim) { progress.push_back({l, lim}); };
    OVLimitFormatter digitsOnly;
    digitsOnly.setIsOnlyNumber(true);
    struct Case { OVLimitFormatter* f; QString text; bool ok; } cases[] = {
        {&digits6, "123456", true}, {&digits6, "1234567", false}, {&digits6, "12a", false},
        {&free15, "会议主题", true}, {&free15, QString(16, 'a'), false},
        {&digitsOnly, QString(40, '9'), true}, {&digitsOnly, "abc", false}, {&digitsOnly, "", true},
    };
    for (auto& c : cases) EXPECT_EQ(c.f->isPartialStringValid(c.text), c.ok) << c.text.toStdString();
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0], std::make_pair(4, 15));
    // In a field, a refused key leaves the text as it was.
    QLineEdit field;
    field.setValidator(&digitsOnly);
    QTest::keyClicks(&field, "12x3");
    EXPECT_EQ(field.text(), "123");
}

TEST_F(KitTest, BaseButtonColours) {
    OVBaseButton b(host);
    b.resize(100, 30);
    EXPECT_EQ(b.currentBackgroundColor(), ov_colorWithHexString("#448AFF"));
    QTest::mousePress(&b, Qt::LeftButton);
    EXPECT_EQ(b.currentBackgroundColor(), ov_colorWithHexString("#2979FF"));
    EXPECT_TRUE(b.isMouseIn());
    QTest::mouseRelease(&b, Qt::LeftButton);
    EXPECT_EQ(b.currentBackgroundColor(), ov_colorWithHexString("#2979FF"));  // until the pointer leaves
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&b, &leave);
    EXPECT_EQ(b.currentBackgroundColor(), ov_colorWithHexString("#448AFF"));
    EXPECT_FALSE(b.isMouseIn());
    EXPECT_FALSE(ov_colorWithHexString("#12345").isValid());
}

TEST_F(KitTest, MainQueueRunsInsideQtLoop) {
    OVMainQueuePump::install();
    bool ran = false;
    std::thread t([&] { platform::DispatchQueue::main()->async([&] { ran = true; }); });
    t.join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ran; }, 2000));
    // A block added by a running block while others still wait asks for no
    // wake-up of its own; it runs all the same.
    bool third = false;
    auto main = platform::DispatchQueue::main();
    main->async([&] { main->async([&] { third = true; }); });
    main->async([] {});
    EXPECT_TRUE(QTest::qWaitFor([&] { return third; }, 2000));
    OVMainQueuePump::uninstall();
}
