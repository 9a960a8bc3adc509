#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <thread>

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/kit/LayoutHelper.h"
#include "shared/OVSettings.h"
#include "app/kit/OVAlert.h"
#include "app/kit/OVImageLoader.h"
#include "app/kit/OVViewAdditions.h"
#include "testing/HttpFloodServer.h"
#include "testing/HttpTestServer.h"
#include "app/kit/OVBaseButton.h"
#include "app/kit/OVBaseController.h"
#include "framework/logging/ATHLogger.h"
#include "framework/logging/tests/LogTestSupport.h"
#include "app/kit/OVColor.h"
#include "app/kit/OVImageNamed.h"
#include "app/kit/OVLimitFormatter.h"
#include "app/kit/OnlyIntegerValueFormatter.h"
#include "app/kit/OVLoading.h"
#include "app/kit/OVMainQueuePump.h"
#include "app/kit/OVToast.h"
#include "app/kit/OVWindowBackgroundDrag.h"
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
    struct Case {
        int hostWidth;
        QString text;
        int maxText;
    } cases[] = {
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
        // At most three lines, the box as high as the label draws them
        // (Chinese lines are taller than the label font's own).
        EXPECT_LE(t->textField()->text().count('\n'), 2);
        const int lines = int(t->textField()->text().count('\n')) + 1;
        EXPECT_EQ(t->height(), std::max(t->textField()->sizeHint().height(), lines * fm.height()) + 20);
        if (fm.horizontalAdvance(c.text) < c.maxText)
            EXPECT_EQ(t->width(), fm.horizontalAdvance(c.text) + 1 + 20);
        else
            EXPECT_EQ(t->width(), c.maxText + 20);
        // Centred on its host.
        EXPECT_EQ(t->geometry().center().x(), QRect(0, 0, c.hostWidth, 400).center().x()) << c.hostWidth;
    }
}

// A text that wraps to more than three lines shows three, the third ending
// in an ellipsis; the toast still holds the whole text, and a text that fits
// is shown as it is.
TEST_F(KitTest, ToastCutsALongTextToThreeLinesEndingInAnEllipsis) {
    struct Case {
        QString text;
        bool cut;
    } cases[] = {
        {QString(200, 'x'), true},
        {QString(120, QChar(0x4E2D)), true},
        {QString(40, 'x'), false},
        {QStringLiteral("好"), false},
    };
    for (const auto& c : cases) {
        QWidget h;
        h.resize(800, 400);
        OVToast* t = OVToast::showInView(&h, c.text.toStdString(), 2.0);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->text(), c.text);
        const QString shown = t->textField()->text();
        if (!c.cut) {
            EXPECT_EQ(QString(shown).remove('\n'), c.text);
            continue;
        }
        const QStringList lines = shown.split('\n');
        ASSERT_EQ(lines.size(), 3) << shown.toStdString();
        EXPECT_TRUE(lines[2].endsWith(QChar(0x2026))) << lines[2].toStdString();
        QString kept = lines.join(QString());
        kept.chop(1);
        EXPECT_TRUE(c.text.startsWith(kept));
        EXPECT_LT(kept.size(), c.text.size());
        // Every line fits the toast's text width.
        const QFontMetrics fm(t->textField()->font());
        for (const QString& line : lines) EXPECT_LE(fm.horizontalAdvance(line), t->textField()->width());
    }
}

// The words fit their box, on any window: the label needs no more room for
// its text than the box gives it, and no line is wider than the box. A long
// sentence with a bracketed code (a failed join's words) wrapped at its
// words took a line more than the box was measured for, and ran out of it.
TEST_F(KitTest, ToastWordsFitTheirBox) {
    const QString joinFailed = QStringLiteral("无法连接会议服务器（客户端请求超时-请求已发送出去但未收到响应(-3)）");
    const QString longer = QStringLiteral("加入会议失败：") + joinFailed;
    struct Case {
        int hostWidth;
        QString text;
    } cases[] = {{800, joinFailed},
                 {960, longer},
                 {360, joinFailed},
                 {280, longer},
                 {800, QStringLiteral("会议已锁定，其他成员将无法加入会议")},
                 {800, QStringLiteral("Request failed (timeout after 20 s): the meeting service did not answer")}};
    for (const auto& c : cases) {
        QWidget h;
        h.resize(c.hostWidth, 600);
        OVToast* t = OVToast::showInView(&h, c.text.toStdString(), 0);
        ASSERT_NE(t, nullptr);
        QLabel* label = t->textField();
        const int needed = label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
        EXPECT_LE(needed, label->height()) << c.hostWidth << " " << c.text.toStdString();
        const QFontMetrics fm(label->font());
        for (const QString& line : label->text().split('\n'))
            EXPECT_LE(fm.horizontalAdvance(line), label->width()) << line.toStdString();
        EXPECT_TRUE(t->geometry().contains(label->geometry().translated(t->pos()))) << c.hostWidth;
    }
}

// A toast stays centred on its host while the host changes size (a window
// resized while it shows), keeping the size it was shown with.
TEST_F(KitTest, ToastStaysCentredWhenItsHostIsResized) {
    OVToast* t = OVToast::showInView(host, "会议已锁定", 0);
    ASSERT_NE(t, nullptr);
    const QSize shown = t->size();
    for (const QSize hostSize : {QSize(400, 300), QSize(1200, 900)}) {
        host->resize(hostSize);
        EXPECT_EQ(t->size(), shown);
        EXPECT_EQ(t->pos(), QPoint((hostSize.width() - shown.width()) / 2, (hostSize.height() - shown.height()) / 2))
            << hostSize.width();
    }
}

// Toasts and the loading indicator go on the application's active window and
// nowhere while none is active (the application is behind another); a sheet
// still finds the last visible window.
TEST_F(KitTest, ToastAndLoadingNeedTheActiveWindowWhereASheetDoesNot) {
    QWidget other;
    other.resize(400, 300);
    other.show();
    for (QWidget* active : {static_cast<QWidget*>(&other), static_cast<QWidget*>(nullptr)}) {
        QApplication::setActiveWindow(active);
        ASSERT_EQ(QApplication::activeWindow(), active);
        OVToast* toast = OVToast::showText("已复制", 0.2);
        EXPECT_EQ(toast != nullptr, active != nullptr);
        if (toast) {
            EXPECT_EQ(toast->parentWidget(), active);
        }
        auto lines = std::make_shared<TaggedTextAppender>();
        ATHLogger::sharedInstance()->addAppender(lines);
        QProgressBar* before = OVLoading::indicator();
        OVLoading::showLoading();
        ATHLogger::sharedInstance()->flushLog();
        ATHLogger::sharedInstance()->removeAppender(lines);
        // Made and kept either way; placed only on a window, and the line names where.
        ASSERT_NE(OVLoading::indicator(), nullptr);
        EXPECT_NE(OVLoading::indicator(), before);
        QWidget* placedOn = OVLoading::indicator()->parentWidget();
        EXPECT_EQ(placedOn, active);
        EXPECT_EQ(OVLoading::indicator()->isVisible(), active != nullptr);
        std::vector<std::string> shown;
        for (const auto& [tag, text] : lines->lines())
            if (tag == "App" && text.find("Loading 显示") != std::string::npos) shown.push_back(text);
        EXPECT_EQ(shown.size(), 1u);
        if (!active && !shown.empty()) {
            EXPECT_EQ(shown[0], "showLoading Loading 显示 (null)");
        }
        OVLoading::hideLoading();
        EXPECT_NE(OVAlert::sheetWindow(), nullptr);
        if (toast) toast->done();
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

// A new text restarts the count-down: the earlier one is over even when it
// fell due while the application was busy and its timeout has not been
// handled yet.
TEST_F(KitTest, ToastShownAgainKeepsOnlyTheNewCountDown) {
    OVToast* t = OVToast::showInView(host, "first", 0.05);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(OVToast::showInView(host, "second", 10.0), t);
    QPointer<OVToast> alive(t);
    QTest::qWait(400);
    ASSERT_FALSE(alive.isNull());
    EXPECT_FALSE(t->hasFinished());
    EXPECT_EQ(OVToast::toastForView(host), t);
    EXPECT_EQ(t->hideDelayMs(), 10000);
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

// The sheet shortcut in a style goes on the sheet window (the active one) and
// answers by the button order.
TEST_F(KitTest, StyledSheetGoesOnTheSheetWindow) {
    QApplication::setActiveWindow(host);
    int got = 0;
    QMessageBox* box = OVAlert::ov_beginSheetWithStyle(OVAlert::Informational, "提示", "会议已结束",
                                                       [&](int a) { got = a; }, {"确定", "取消"});
    ASSERT_TRUE(box);
    EXPECT_EQ(box->parentWidget(), host);
    EXPECT_EQ(box->icon(), QMessageBox::Information);
    EXPECT_EQ(box->informativeText(), "会议已结束");
    box->buttons().at(1)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return got != 0; }, 2000));
    EXPECT_EQ(got, 1001);
}

// The toast's background view is made once and never placed; it starts clear
// and paints the last colour set, a null colour leaving it as it was.
TEST_F(KitTest, ToastBackgroundViewIsMadeOnceAndKeepsItsLastColour) {
    OVToast* toast = OVToast::showInView(host, "已复制", 0);
    ASSERT_TRUE(toast);
    OVToastBackground* view = toast->backgroundView();
    ASSERT_TRUE(view);
    EXPECT_EQ(toast->backgroundView(), view);
    EXPECT_EQ(view->parentWidget(), nullptr);
    EXPECT_FALSE(view->isVisible());
    EXPECT_EQ(view->backgroundColor(), QColor(Qt::transparent));
    view->resize(4, 4);
    struct Case {
        QColor set;
        QColor painted;
    };
    for (const Case& c : {Case{QColor(255, 0, 0), QColor(255, 0, 0)}, Case{QColor(), QColor(255, 0, 0)},
                          Case{QColor(0, 0, 255), QColor(0, 0, 255)}}) {
        view->setBackgroundColor(c.set);
        EXPECT_EQ(view->backgroundColor(), c.set);
        EXPECT_EQ(view->grab().toImage().pixelColor(1, 1), c.painted);
    }
    toast->done();
}

// Measuring a text: broken by words or by characters within the width, or
// kept on one line; a missing font is the system's at 13.
TEST_F(KitTest, TextIsMeasuredWithinItsBounds) {
    const QString text = "Orvane 会议 " + QString(40, QChar(0x4E2D));
    QFont f;
    f.setPixelSize(13);
    const qreal line = QFontMetricsF(f).height();
    const QSizeF bound(100, 10000);
    for (int mode : {0, 1}) {
        const QSizeF s = OVToast::textSizeForFont(text, nullptr, bound, mode);
        EXPECT_LE(s.width(), 100) << mode;
        EXPECT_GT(s.height(), 2 * line) << mode;
    }
    const QSizeF one = OVToast::textSizeForFont(text, nullptr, bound, 2);
    EXPECT_GT(one.width(), 100);
    EXPECT_LT(one.height(), 2 * line);
    QFont big;
    big.setPixelSize(26);
    EXPECT_GT(OVToast::textSizeForFont("Orvane", &big, bound, 0).width(),
              OVToast::textSizeForFont("Orvane", nullptr, bound, 0).width() * 1.5);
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
    QProgressBar* second = OVLoading::indicator();
    OVLoading::hideLoading();
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(other.findChildren<QProgressBar*>().size(), 0);
    // The removed indicator is still the one held, placed nowhere and hidden,
    // until a new one takes its place.
    ASSERT_EQ(OVLoading::indicator(), second);
    EXPECT_EQ(second->parentWidget(), nullptr);
    EXPECT_FALSE(second->isVisible());
    OVLoading::hideLoading();  // nothing to remove
    EXPECT_EQ(OVLoading::indicator(), second);
    OVLoading::showLoading(host, QPoint());
    QApplication::processEvents();
    EXPECT_NE(OVLoading::indicator(), nullptr);
    EXPECT_EQ(OVLoading::indicator()->parentWidget(), host);
    EXPECT_EQ(host->findChildren<QProgressBar*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
    OVLoading::hideLoading();
}

// The indicator's two lines name the view it goes on and leaves: its class
// and address, as a view describes itself, whether or not it has a name.
TEST_F(KitTest, LoadingLinesNameTheirView) {
    QLabel label(host);
    auto lines = std::make_shared<TaggedTextAppender>();
    ATHLogger::sharedInstance()->addAppender(lines);
    OVLoading::showLoading(&label, QPoint());
    OVLoading::hideLoading();
    ATHLogger::sharedInstance()->flushLog();
    ATHLogger::sharedInstance()->removeAppender(lines);
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<void*>(&label));
    const std::string view = std::string("<QLabel: ") + address + ">";
    std::vector<std::string> loading;
    for (const auto& [tag, text] : lines->lines())
        if (tag == "App" && text.find("Loading ") != std::string::npos) loading.push_back(text);
    EXPECT_EQ(loading,
              (std::vector<std::string>{"showLoading Loading 显示 " + view, "hideLoading Loading 移除 " + view}));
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
    struct Case {
        OVLimitFormatter* f;
        QString text;
        bool ok;
    } cases[] = {
        {&digits6, "123456", true},         {&digits6, "1234567", false},
        {&digits6, "12a", false},           {&free15, "会议主题", true},
        {&free15, QString(16, 'a'), false}, {&digitsOnly, QString(40, '9'), true},
        {&digitsOnly, "abc", false},        {&digitsOnly, "", true},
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

// The progress callback answers typing: neither a check of the unchanged
// text (the field asking whether its text is acceptable, as it does when
// the focus leaves) nor a stored value put in by the program runs it.
TEST_F(KitTest, LimitFormatterProgressAnswersTypingOnly) {
    OVLimitFormatter limit;
    limit.setLimitLength(15);
    std::vector<int> lengths;
    limit.inputProgressBlock = [&](int l, int) { lengths.push_back(l); };
    QLineEdit field;
    field.setValidator(&limit);
    QTest::keyClicks(&field, "abc");
    EXPECT_EQ(lengths, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(field.hasAcceptableInput());
    EXPECT_EQ(lengths.size(), 3u);
    OVLimitFormatter::setStoredText(&field, QString(15, 'z'));
    EXPECT_EQ(field.text(), QString(15, 'z'));
    EXPECT_EQ(lengths.size(), 3u);
    field.clear();
    QTest::keyClicks(&field, "x");
    EXPECT_EQ(lengths.back(), 1);
}

TEST_F(KitTest, IntegerFormatterTable) {
    OnlyIntegerValueFormatter any;
    OnlyIntegerValueFormatter four;
    four.setLimitLength(4);
    struct Case {
        OnlyIntegerValueFormatter* f;
        QString text;
        bool ok;
    } cases[] = {
        {&any, "", true},      {&any, "42", true},
        {&any, "-42", true},   {&any, "+7", true},
        {&any, " 12 ", true},  {&any, "1 2", false},
        {&any, "4.2", false},  {&any, "-", false},
        {&any, "12a", false},  {&any, QString(40, '9'), true},
        {&four, "1234", true}, {&four, "12345", false},
        {&four, " -12", true}, {&four, "abcde", false},
    };
    for (auto& c : cases) EXPECT_EQ(c.f->isPartialStringValid(c.text), c.ok) << c.text.toStdString();
    QLineEdit field;
    field.setValidator(&four);
    QTest::keyClicks(&field, "1x2345");
    EXPECT_EQ(field.text(), "1234");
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

    // Disabled, the button keeps its colour (the grey is only stored) and
    // dims its title, so it does not look as if it could be pressed.
    b.setText("登录");
    const QImage enabled = b.grab().toImage();
    b.setEnabled(false);
    const QImage disabled = b.grab().toImage();
    EXPECT_EQ(b.disableBackgroundColor, ov_colorWithHexString("#CCCCCC"));
    EXPECT_EQ(disabled.pixelColor(6, 6), ov_colorWithHexString("#448AFF"));
    EXPECT_EQ(disabled.pixelColor(6, 6), enabled.pixelColor(6, 6));
    int brighter = 0;
    for (int y = 0; y < enabled.height(); ++y)
        for (int x = 0; x < enabled.width(); ++x)
            if (qGray(enabled.pixel(x, y)) > qGray(disabled.pixel(x, y)) + 40) ++brighter;
    EXPECT_GT(brighter, 10) << "the title looks the same disabled";
}

TEST_F(KitTest, TitleColourTakesOnlyAColour) {
    QPushButton b("加入会议", host);
    ov_setTitleTextColor(&b, ov_colorWithHexString("#448AFF"));
    // An unusable hex text gives no colour; the title keeps the one it has.
    ov_setTitleTextColor(&b, ov_colorWithHexString("#12345"));
    EXPECT_EQ(b.palette().color(QPalette::ButtonText), QColor(0x44, 0x8A, 0xFF));
    EXPECT_EQ(b.palette().color(QPalette::WindowText), QColor(0x44, 0x8A, 0xFF));
    EXPECT_EQ(b.property("ovTitleColor").toString(), "#ff448aff");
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

TEST_F(KitTest, ErrorAlertsAndSuppressionBox) {
    QWidget window;
    window.show();
    platform::Error error("com.orvane.test", 200, "上传失败", {{"NSLocalizedRecoverySuggestion", "请稍后重试"}});
    int answer = 0;
    QMessageBox* box = OVAlert::ov_beginSheetModalForWindow(&window, error, [&](int a) { answer = a; },
                                                            {QStringLiteral("重试"), QStringLiteral("取消")});
    EXPECT_EQ(box->text(), "上传失败");
    EXPECT_EQ(box->informativeText(), "请稍后重试");
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    for (auto* b : box->buttons())
        if (b->text() == "重试") b->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer != 0; }, 2000));
    EXPECT_EQ(answer, 1000);
    // The suppression check box hands itself to the block on each toggle.
    OVAlert::Spec spec;
    spec.message = "message";
    std::vector<bool> states;
    spec.suppressionBlock = [&](QCheckBox* c) { states.push_back(c->isChecked()); };
    QMessageBox* s = OVAlert::ov_alert(spec, &window);
    ASSERT_NE(s->checkBox(), nullptr);
    s->checkBox()->click();
    s->checkBox()->click();
    EXPECT_EQ(states, (std::vector<bool>{true, false}));
    delete s;
}

// The help button comes with a help anchor, not with the help block alone;
// its click runs the block. A named icon takes the style's place, and a
// name without an image keeps the style's icon.
TEST_F(KitTest, AlertHelpButtonFollowsTheAnchorAndANamedIconReplacesTheStyles) {
    struct Case {
        const char* anchor;
        bool block;
        const char* icon;
        bool helpButton;
        bool namedIcon;
    } cases[] = {
        {"", true, "", false, false},
        {"helpAnchor", false, "", true, false},
        {"helpAnchor", true, "mic_icon", true, true},
        {"", false, "no_such_image", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.anchor) + "/" + c.icon);
        OVAlert::Spec spec;
        spec.style = OVAlert::Critical;
        spec.message = "message";
        spec.helpAnchor = QString::fromLatin1(c.anchor);
        spec.icon = QString::fromLatin1(c.icon);
        int helped = 0;
        if (c.block) spec.helpBlock = [&] { return ++helped > 0; };
        QMessageBox* box = OVAlert::ov_alert(spec);
        QAbstractButton* help = box->button(QMessageBox::Help);
        EXPECT_EQ(help != nullptr, c.helpButton);
        if (help) {
            help->click();
            EXPECT_EQ(helped, c.block ? 1 : 0);
        }
        if (c.namedIcon) {
            const QPixmap expected = ov_imageNamed(spec.icon, QSize(64, 64));
            EXPECT_EQ(box->iconPixmap().toImage(), expected.toImage());
        } else {
            EXPECT_EQ(box->icon(), QMessageBox::Critical);
        }
        delete box;
    }
}

TEST_F(KitTest, ToastColoursFollowTheWindow) {
    QWidget light, dark;
    QPalette p = dark.palette();
    p.setColor(QPalette::Window, QColor(0x2B, 0x2D, 0x33));
    dark.setPalette(p);
    for (QWidget* w : {&light, &dark}) {
        w->resize(400, 300);
        w->show();
    }
    OVToast* t = OVToast::showInView(&dark, "提示", 0);
    ASSERT_NE(t, nullptr);
    t->configureUIForView(&dark);
    EXPECT_EQ(t->backgroundColor(), QColor(255, 255, 255, 204));
    EXPECT_EQ(t->textField()->palette().color(QPalette::WindowText), QColor(Qt::black));
    t->configureUIForView(&light);
    EXPECT_EQ(t->backgroundColor(), QColor(0, 0, 0, 204));
    EXPECT_EQ(t->textField()->palette().color(QPalette::WindowText), QColor(Qt::white));
    t->done();
}

TEST_F(KitTest, AspectFillRowLayoutShakeAndRightClick) {
    // 400 × 400 into 100 × 50: the middle 400 × 200 band.
    EXPECT_EQ(ov_aspectFillSourceRect(QSize(400, 400), QSize(100, 50)), QRect(0, 100, 400, 200));
    EXPECT_EQ(ov_aspectFillSourceRect(QSize(400, 200), QSize(50, 50)), QRect(100, 0, 200, 200));
    QImage band(400, 400, QImage::Format_RGB32);
    band.fill(Qt::red);
    for (int y = 100; y < 300; ++y)
        for (int x = 0; x < 400; ++x) band.setPixelColor(x, y, Qt::blue);
    const QImage filled = ov_resizeImage(band, QSize(100, 50));
    EXPECT_EQ(filled.size(), QSize(100, 50));
    EXPECT_EQ(filled.pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_EQ(filled.pixelColor(99, 49), QColor(Qt::blue));

    // A row: left from the margin, right from the other, the centre between.
    QWidget row;
    row.resize(300, 40);
    QWidget a(&row), hidden(&row), centre(&row), b(&row), c(&row);
    for (QWidget* w : {&a, &hidden, &b, &c}) w->resize(20, 20);
    hidden.hide();
    LayoutHelper::layoutHBox({&a, &hidden}, 10, 5, &centre, {&b, &c}, 8, 4);
    EXPECT_EQ(a.x(), 10);
    EXPECT_EQ(c.x(), 300 - 8 - 20);
    EXPECT_EQ(b.x(), c.x() - 4 - 20);
    EXPECT_EQ(centre.x(), 35);
    EXPECT_EQ(centre.width(), b.x() - 4 - 35);

    // The shake ends where it began.
    QWidget window;
    window.setGeometry(100, 100, 400, 300);
    window.show();
    const QPoint origin = window.pos();
    ov_beginShakeAnimation(&window);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.findChildren<QPropertyAnimation*>().isEmpty(); }, 5000));
    EXPECT_EQ(window.pos(), origin);

    // Right click: an unselected row becomes the only selection.
    QListWidget list;
    list.addItems({"a", "b", "c"});
    list.setSelectionMode(QAbstractItemView::ExtendedSelection);
    list.resize(200, 200);
    list.show();
    list.item(0)->setSelected(true);
    list.item(1)->setSelected(true);
    const QPoint onRow2 = list.visualItemRect(list.item(2)).center();
    EXPECT_EQ(OVTableContextMenu::rowsForClick(&list, onRow2), QList<int>{2});
    list.item(0)->setSelected(true);
    const QPoint onRow0 = list.visualItemRect(list.item(0)).center();
    EXPECT_EQ(OVTableContextMenu::rowsForClick(&list, onRow0), (QList<int>{0, 2}));  // selected rows kept
    EXPECT_TRUE(OVTableContextMenu::rowsForClick(&list, QPoint(190, 190)).isEmpty());
}

// A right click on a list asks the delegate it was given for the menu of
// the rows the click is for; one beside the rows asks nothing.
TEST_F(KitTest, ARightClickAsksTheContextMenuDelegateForTheSelectedRows) {
    struct Delegate : ContextMenuDelegate {
        std::vector<std::pair<QAbstractItemView*, QList<int>>> asked;
        QMenu* tableViewMenuForRows(QAbstractItemView* tableView, const QList<int>& rows) override {
            asked.emplace_back(tableView, rows);
            return nullptr;
        }
    } delegate;
    QListWidget list;
    list.addItems({"a", "b", "c"});
    list.setSelectionMode(QAbstractItemView::ExtendedSelection);
    list.resize(200, 200);
    list.show();
    OVTableContextMenu::install(&list, &delegate);
    auto rightClick = [&](const QPoint& at) {
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, list.viewport()->mapToGlobal(at));
        QApplication::sendEvent(list.viewport(), &click);
    };
    list.item(0)->setSelected(true);
    rightClick(list.visualItemRect(list.item(2)).center());
    list.item(0)->setSelected(true);
    rightClick(list.visualItemRect(list.item(0)).center());
    rightClick(QPoint(190, 190));
    ASSERT_EQ(delegate.asked.size(), 2u);
    EXPECT_EQ(delegate.asked[0].first, &list);
    EXPECT_EQ(delegate.asked[0].second, QList<int>{2});
    EXPECT_EQ(delegate.asked[1].second, (QList<int>{0, 2}));
}

// Plain http is for this machine only, with the loopback setting on: the
// loopback address, "localhost" and the names under it (which the resolver
// keeps on this machine, as the local storage service names its pictures);
// a name that merely contains "localhost" is elsewhere.
TEST_F(KitTest, ImageLoaderTakesPlainHttpFromThisMachinesNamesOnly) {
    OVSettings saved = OVSettings::current(), s = saved;
    s.allowLoopbackHttp = true;
    OVSettings::setCurrent(s);
    struct Case {
        const char* url;
        bool may;
    } cases[] = {{"http://127.0.0.1:8080/a.png", true},
                 {"http://localhost:8080/a.png", true},
                 {"http://orvane.localhost:8080/avatars/a.png", true},
                 {"http://orvane.localhost.example.com/a.png", false},
                 {"http://localhost.example/a.png", false},
                 {"http://evillocalhost/a.png", false},
                 {"http://.localhost/a.png", false},
                 {"http://img.invalid/a.png", false}};
    for (const auto& c : cases) EXPECT_EQ(OVImageLoader::mayLoad(c.url), c.may) << c.url;
    s.allowLoopbackHttp = false;
    OVSettings::setCurrent(s);
    EXPECT_FALSE(OVImageLoader::mayLoad("http://orvane.localhost:8080/avatars/a.png"));
    OVSettings::setCurrent(saved);
}

TEST_F(KitTest, ImageLoaderFetchesOnlySafeAddressesWithinTheCap) {
    EXPECT_TRUE(OVImageLoader::mayLoad("https://img.invalid/a.png"));
    EXPECT_FALSE(OVImageLoader::mayLoad("http://img.invalid/a.png"));
    EXPECT_FALSE(OVImageLoader::mayLoad("file:///etc/passwd"));
    EXPECT_FALSE(OVImageLoader::mayLoad(""));
    orvane::testing::HttpTestServer server;
    ASSERT_TRUE(server.start());
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    server.respond("GET", "/a.png", orvane::testing::HttpResponse::withStatus(200, png.toStdString()));
    server.respond("GET", "/huge.png",
                   orvane::testing::HttpResponse::withStatus(200, std::string(OVImageLoader::kMaxBytes + 1, 'x')));
    // A photo address whose server never stops sending: the download ends
    // at the cap, not at its time-out with gigabytes taken.
    orvane::testing::HttpFloodServer endlessServer(orvane::testing::HttpFloodServer::Length::Chunked);
    ASSERT_TRUE(endlessServer.start());
    OVSettings saved = OVSettings::current(), s = saved;
    s.allowLoopbackHttp = true;
    OVSettings::setCurrent(s);
    OVMainQueuePump::install();
    std::optional<QImage> got, huge, endless;
    OVImageLoader::load(server.url("/a.png"), [&](const QImage& i) { got = i; });
    OVImageLoader::load(server.url("/huge.png"), [&](const QImage& i) { huge = i; });
    OVImageLoader::load(endlessServer.url("/endless.png"), [&](const QImage& i) { endless = i; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return got && huge && endless; }, 30000));
    OVMainQueuePump::uninstall();
    OVSettings::setCurrent(saved);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->size(), QSize(8, 8));
    EXPECT_TRUE(huge && huge->isNull());
    EXPECT_TRUE(endless && endless->isNull());
    endlessServer.stop();
    EXPECT_LT(endlessServer.bodyBytesSent(), 64u << 20);
}

namespace {
// The pixels of a drawn picture that are not clear.
int inkOf(const QPixmap& pm) {
    const QImage img = pm.toImage().convertToFormat(QImage::Format_ARGB32);
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) > 60) ++n;
    return n;
}
// A view controller hears that it will appear, then that it did, and the
// same when it goes; each step is logged with its own class.
class LifecycleProbe : public OVBaseViewController {
    Q_OBJECT
public:
    std::vector<std::string> heard;

protected:
    void viewWillAppear() override { heard.push_back("willAppear"); }
    void viewDidAppear() override { heard.push_back("didAppear"); }
    void viewWillDisappear() override { heard.push_back("willDisappear"); }
    void viewDidDisappear() override { heard.push_back("didDisappear"); }
};

TEST_F(KitTest, ViewControllerHearsItWillAndDidAppearAndDisappearInOrder) {
    auto log = std::make_shared<TextAppender>();
    ATHLogger::sharedInstance()->addAppender(log);
    LifecycleProbe probe;
    probe.show();
    probe.hide();
    ATHLogger::sharedInstance()->flushLog();
    ATHLogger::sharedInstance()->removeAppender(log);
    EXPECT_EQ(probe.heard, (std::vector<std::string>{"willAppear", "didAppear", "willDisappear", "didDisappear"}));
    std::vector<std::string> lines;
    for (const auto& line : log->lines())
        if (line.find("->LifecycleProbe") != std::string::npos) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"-[OVBaseViewController viewWillAppear]->LifecycleProbe",
                                               "-[OVBaseViewController viewDidAppear]->LifecycleProbe",
                                               "-[OVBaseViewController viewWillDisappear]->LifecycleProbe",
                                               "-[OVBaseViewController viewDidDisappear]->LifecycleProbe"}));
}

// A window controller's closing and its end are logged with the base's
// method and the controller's own class, as the view controller's steps are.
class WindowProbe : public OVBaseWindowController {
    Q_OBJECT
};

TEST_F(KitTest, ControllersLogTheirCloseAndEndUnderTheirOwnClass) {
    auto log = std::make_shared<TextAppender>();
    ATHLogger::sharedInstance()->addAppender(log);
    auto* window = new WindowProbe;
    window->show();
    window->close();
    delete window;
    auto* view = new LifecycleProbe;
    view->show();
    delete view;
    ATHLogger::sharedInstance()->flushLog();
    ATHLogger::sharedInstance()->removeAppender(log);
    std::vector<std::string> lines;
    for (const auto& line : log->lines())
        if (line.find("windowWillClose") != std::string::npos || line.find("dealloc") != std::string::npos)
            lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"-[OVBaseWindowController windowWillClose:]->WindowProbe",
                                               "-[OVBaseWindowController dealloc]->WindowProbe",
                                               "-[OVBaseViewController dealloc]->LifecycleProbe"}));
}

// A window controller's window is made when it is first shown: that is
// logged once, as it will and then did load, under its own class; showing
// it again logs no second load.
std::vector<std::string> linesLoggedWhile(const std::function<void()>& act, const std::string& holding) {
    auto log = std::make_shared<TextAppender>();
    ATHLogger::sharedInstance()->addAppender(log);
    act();
    ATHLogger::sharedInstance()->flushLog();
    ATHLogger::sharedInstance()->removeAppender(log);
    std::vector<std::string> lines;
    for (const auto& line : log->lines())
        if (line.find(holding) != std::string::npos) lines.push_back(line);
    return lines;
}

TEST_F(KitTest, AWindowLogsItsLoadOnceUnderItsOwnClass) {
    const auto lines = linesLoggedWhile(
        [] {
            auto* window = new WindowProbe;
            window->show();
            window->hide();
            window->show();
            window->close();
            delete window;
        },
        "Load]->WindowProbe");
    EXPECT_EQ(lines, (std::vector<std::string>{"-[OVBaseWindowController windowWillLoad]->WindowProbe",
                                               "-[OVBaseWindowController windowDidLoad]->WindowProbe"}));
}

// A window the program closes logs its controller's close after the
// window's own closing; one the person closes from its title bar only the
// window's closing, since no code of the controller closed it.
TEST_F(KitTest, AWindowClosedByTheProgramLogsTheControllersClose) {
    const struct {
        const char* how;
        std::function<void(WindowProbe*)> close;
        std::vector<std::string> lines;
    } cases[] = {
        {"by the program",
         [](WindowProbe* w) { w->close(); },
         {"-[OVBaseWindowController windowWillClose:]->WindowProbe", "-[OVBaseWindowController close]->WindowProbe"}},
        {"from the title bar",
         [](WindowProbe* w) {
             QCloseEvent e;
             QApplication::sendEvent(w, &e);
             w->hide();
         },
         {"-[OVBaseWindowController windowWillClose:]->WindowProbe"}},
    };
    for (const auto& c : cases) {
        const auto lines = linesLoggedWhile(
            [&] {
                WindowProbe window;
                window.show();
                c.close(&window);
            },
            "lose");
        EXPECT_EQ(lines, c.lines) << c.how;
    }
}

}  // namespace

// Every picture the windows ask for by name is drawn: some ink on the
// picture's own clear ground, and each one unlike the others of its row (a
// menu's microphone and speaker must not look alike). An unknown name stays
// empty, so that a misspelt name shows as a gap and not a wrong picture.
TEST_F(KitTest, EveryNamedPictureTheWindowsUseIsDrawn) {
    const std::vector<std::vector<QString>> rows = {
        {"meeting_menu_icon_mic", "meeting_menu_icon_speaker", "meeting_menu_icon_share", "meeting_menu_icon_setting",
         "meeting_menu_icon_select", "meeting_locked", "meeting_unlocked"},
        {"meeting_sharing_capture_icon", "meeting_whiteboard_icon", "meeting_noData_placeholder"},
        {"record_icon_arrow_up", "record_icon_arrow_down"},
        {"meetingroom_icon_mic", "meetingroom_icon_mic_ban", "mic_icon_red", "icon_mic_notbban", "icon_mic_ban",
         "mic_icon3", "icon_speaker_ban", "icon_camera_ban", "video_icon", "video_icon_red"},
        // The tile's microphone and the row's resting one are the same picture.
        {"mic_icon", "user", "icon_meetingroom_lock", "icon_meetingroom_unlock", "meeting_media_badnetwork_icon",
         "mode_grid_icon", "mode_gallery_icon", "icon_selected", "icon_unselected"},
        {"mic_icon0", "mic_icon1", "mic_icon2"},
        {"icon_avatar_placeHolder"},
    };
    const QSize size(16, 16);
    for (const auto& row : rows) {
        std::vector<QImage> drawn;
        for (const QString& name : row) {
            SCOPED_TRACE(name.toStdString());
            const QPixmap pm = ov_imageNamed(name, size);
            ASSERT_FALSE(pm.isNull());
            const int ink = inkOf(pm), all = pm.width() * pm.height();
            EXPECT_GT(ink, all / 25);
            EXPECT_LT(ink, all);  // a shape, not a filled square
            const QImage img = pm.toImage();
            for (size_t i = 0; i < drawn.size(); ++i) EXPECT_NE(img, drawn[i]) << "looks like " << row[i].toStdString();
            drawn.push_back(img);
        }
    }
    EXPECT_TRUE(ov_imageNamed("meeting_menu_icon_micro", size).isNull());
}

// A named icon is kept by its name and its size: asked for again it is the
// same icon, so the toolkit finds the pictures it scaled from it; another
// size or another name is another icon. It shows the named picture, and an
// unknown name gives no icon.
TEST_F(KitTest, ANamedIconIsOneIconForEachNameAndSize) {
    struct Row {
        QString name;
        QSize size;
        QString otherName;
        QSize otherSize;
        bool same;
    };
    const std::vector<Row> rows = {
        {"mic_icon", {20, 20}, "mic_icon", {20, 20}, true},
        {"mode_gallery_icon", {16, 16}, "mode_gallery_icon", {16, 16}, true},
        {"mic_icon", {20, 20}, "mic_icon", {16, 16}, false},
        {"mic_icon", {20, 16}, "mic_icon", {16, 20}, false},
        {"mic_icon", {20, 20}, "mic_icon_red", {20, 20}, false},
        {"mode_grid_icon", {16, 16}, "mode_gallery_icon", {16, 16}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE((row.name + " and " + row.otherName).toStdString());
        const QIcon icon = ov_iconNamed(row.name, row.size), other = ov_iconNamed(row.otherName, row.otherSize);
        ASSERT_FALSE(icon.isNull());
        ASSERT_FALSE(other.isNull());
        EXPECT_EQ(icon.cacheKey() == other.cacheKey(), row.same);
        EXPECT_EQ(icon.pixmap(row.size, 2.0).toImage(), ov_imageNamed(row.name, row.size).toImage());
    }
    EXPECT_TRUE(ov_iconNamed("meeting_menu_icon_micro", QSize(16, 16)).isNull());
}

// The home window's card grounds fill their whole tile (only the rounded
// corners stay clear) with more than one colour: a picture, not a plain
// fill; and the three cards differ from each other.
TEST_F(KitTest, TheHomeCardGroundsFillTheirTileWithAPicture) {
    const QSize size(200, 107);
    std::vector<QImage> drawn;
    for (const QString name : {"meeting_bg_arrangeMeeting", "meeting_bg_joinMeeting", "meeting_bg_quickStart"}) {
        SCOPED_TRACE(name.toStdString());
        const QPixmap pm = ov_imageNamed(name, size);
        ASSERT_FALSE(pm.isNull());
        const QImage img = pm.toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_GT(inkOf(pm), img.width() * img.height() * 98 / 100);
        EXPECT_LT(qAlpha(img.pixel(0, 0)), 60);  // a rounded corner
        std::set<QRgb> colours;
        int lightest = 0, darkest = 255;
        for (int y = 0; y < img.height(); y += 2)
            for (int x = 0; x < img.width(); x += 2) {
                if (qAlpha(img.pixel(x, y)) < 255) continue;
                colours.insert(img.pixel(x, y));
                lightest = std::max(lightest, qGray(img.pixel(x, y)));
                darkest = std::min(darkest, qGray(img.pixel(x, y)));
            }
        EXPECT_GT(colours.size(), 50u);
        EXPECT_GT(lightest - darkest, 40);  // the symbol and the gradient stand out
        for (const QImage& other : drawn) EXPECT_NE(img, other);
        drawn.push_back(img);
    }
}

// Where the window manager moves no window (here none: the offscreen
// platform), a window movable by its background follows the drag itself: a
// drag on its ground or on a plain label moves it by the drag; one on a
// button, a field, or the empty part of a wide check box leaves it; and a
// window no longer movable stays.
TEST_F(KitTest, AWindowMovableByItsBackgroundFollowsADragOnItsGroundOnly) {
    QWidget window;
    window.setGeometry(200, 150, 400, 300);
    auto* label = new QLabel("plain words", &window);
    label->setGeometry(20, 20, 120, 24);
    auto* button = new QPushButton("press", &window);
    button->setGeometry(20, 60, 120, 30);
    auto* field = new QLineEdit(&window);
    field->setGeometry(20, 100, 120, 26);
    auto* box = new QCheckBox("x", &window);
    box->setGeometry(20, 140, 360, 24);
    OVWindowBackgroundDrag::setMovableByWindowBackground(&window, true);
    EXPECT_TRUE(OVWindowBackgroundDrag::isMovableByWindowBackground(&window));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    struct Case {
        const char* what;
        QPoint at;  // in the window
        bool moves;
    };
    const Case cases[] = {
        {"ground", {300, 250}, true},
        {"plain label", {60, 32}, true},
        {"button", {80, 75}, false},
        {"field", {80, 113}, false},
        {"check box, past its title", {300, 152}, false},
    };
    const QPoint by(25, 15);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QPoint before = window.pos();
        QWidget* target = window.childAt(c.at) ? window.childAt(c.at) : &window;
        // The pointer's way on the screen, wherever the window is by then.
        const QPoint start = target->mapToGlobal(target->mapFrom(&window, c.at));
        QTest::mousePress(target, Qt::LeftButton, {}, target->mapFromGlobal(start));
        QTest::mouseMove(target, target->mapFromGlobal(start + by / 2));
        QTest::mouseMove(target, target->mapFromGlobal(start + by));
        QTest::mouseRelease(target, Qt::LeftButton, {}, target->mapFromGlobal(start + by));
        EXPECT_EQ(window.pos(), before + (c.moves ? by : QPoint()));
    }
    OVWindowBackgroundDrag::setMovableByWindowBackground(&window, false);
    EXPECT_FALSE(OVWindowBackgroundDrag::isMovableByWindowBackground(&window));
    const QPoint before = window.pos();
    QTest::mousePress(&window, Qt::LeftButton, {}, QPoint(300, 250));
    QTest::mouseMove(&window, QPoint(300, 250) + by);
    QTest::mouseRelease(&window, Qt::LeftButton, {}, QPoint(300, 250) + by);
    EXPECT_EQ(window.pos(), before);
}

#include "KitTest.moc"
