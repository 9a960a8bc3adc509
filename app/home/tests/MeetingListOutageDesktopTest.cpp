// The meeting lists while the list service is down, on the desktop of this
// test program (Xvfb with openbox, made by JoinWindowDesktopTest.cpp), through
// the signalling stack to the meeting service, which answers the list as a
// service that cannot be reached until it is up again. What the screen shows
// is read back from X: a card's grey day column, or the empty view.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <memory>

#include "app/home/OVMainHomeViewController.h"
#include "app/home/OVMainMeetingViewController.h"
#include "app/home/tests/DesktopMeetingBed.h"
#include "framework/logging/ATHLogger.h"
#include "framework/logging/tests/LogTestSupport.h"

using namespace orvane::testing;

namespace {

const QString kCouldNotLoad = "加载会议失败，请稍后重试";

class MeetingListOutage : public DesktopMeetingBed {
protected:
    void SetUp() override {
        DesktopMeetingBed::SetUp();
        if (IsSkipped()) return;
        OVLoginManager::sharedInstance()->loginSuccessUid(kHost, std::nullopt, "", OVLoginManager::Account);
        ATHLogger::sharedInstance()->addAppender(log);
    }
    void TearDown() override {
        if (!IsSkipped()) {
            ATHLogger::sharedInstance()->removeAppender(log);
            for (const char* f : {kSch, kJoin, kEnd}) meetings->setDown(f, false);
        }
        DesktopMeetingBed::TearDown();
    }

    static constexpr const char* kSch = "vmtgMtgmgrQueryMeetingSchList";
    static constexpr const char* kJoin = "vmtgMtgmgrQueryMeetingJoinList";
    static constexpr const char* kEnd = "vmtgMtgmgrQueryMeetingEndList";

    // One more meeting of the host's in the list `function` gives.
    static void addMeetingTo(const std::string& function) {
        if (function == kSch) {
            orderMeetingAs(kHost, "周会", "");
            return;
        }
        const auto [id, room] = startMeetingAs(kHost);
        if (function == kEnd) {
            orvane::meeting::MeetingEndReq q;
            q.set_uid(kHost);
            q.set_meetingid(id);
            meetings->handle("orvane_meeting", "vmtgMtgmgrMeetingEnd", q.SerializeAsString());
        }
    }
    // How many meetings the service lists for the host under `function`.
    static int listed(const std::string& function) {
        meetings->setDown(function, false);
        orvane::meeting::QueryMeetingListReq q;
        q.set_uid(kHost);
        q.set_rows(1000);
        orvane::meeting::QueryMeetingListRes r;
        EXPECT_TRUE(r.ParseFromString(meetings->handle("orvane_meeting", function, q.SerializeAsString()).data));
        return r.meetingstatus_size();
    }

    // A list of a tab, as the tests below take each: the service function
    // it comes from, the tab made to show it, its list view, and how the
    // tab is made to load it again.
    struct ListCase {
        const char* function;
        std::function<std::unique_ptr<QWidget>()> make;
        std::function<OVMainMeetingTableView*(QWidget*)> view;
        std::function<void(QWidget*)> loadAgain;
    };
    static std::function<std::unique_ptr<QWidget>()> homeTab(int strip) {
        return [strip] {
            auto home = std::make_unique<OVMainHomeViewController>();
            home->didSelectedButtonItemAtIndex(strip);
            return std::unique_ptr<QWidget>(std::move(home));
        };
    }
    static std::function<std::unique_ptr<QWidget>()> meetingsTab(int item) {
        return [item] {
            auto tab = std::make_unique<OVMainMeetingViewController>();
            tab->popUpButton()->setCurrentIndex(item);
            return std::unique_ptr<QWidget>(std::move(tab));
        };
    }
    static OVMainMeetingTableView* homeView(QWidget* w) {
        return static_cast<OVMainHomeViewController*>(w)->meetingTableView();
    }
    static OVMainMeetingTableView* tabView(QWidget* w) {
        return static_cast<OVMainMeetingViewController*>(w)->meetingTableView();
    }

    // A tab as its own window on the desktop, exposed.
    void showTab(QWidget* tab) {
        tab->resize(720, 560);
        tab->show();
        ASSERT_TRUE(waitUi([&] { return tab->windowHandle() && tab->windowHandle()->isExposed(); }));
    }
    // The tab shown anew, as when the person comes back to it.
    void showAgain(QWidget* tab) {
        tab->hide();
        ASSERT_NO_FATAL_FAILURE(showTab(tab));
    }

    // What the screen shows where the list view is.
    static QImage onScreen(QWidget* view) {
        const QPoint at = view->mapToGlobal(QPoint(0, 0));
        return QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), view->width(), view->height()).toImage();
    }
    // Whether the screen shows a card there: its day column's grey
    // (#EBECED) over most of the column's 110 x 90, the rest being its
    // day and time (the empty view's picture has a few such pixels too).
    static bool showsCards(QWidget* view) {
        const QImage image = onScreen(view);
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) n += (image.pixel(x, y) & 0xffffff) == 0xebeced;
        return n >= 110 * 60;
    }

    // Whether the screen shows the strip over a list kept from before a
    // failed load: its pale orange (#FFF4E5) over most of its 28 rows.
    static bool showsStaleHint(QWidget* view) {
        const QImage image = onScreen(view);
        int n = 0;
        for (int y = 0; y < std::min(28, image.height()); ++y)
            for (int x = 0; x < image.width(); ++x) n += (image.pixel(x, y) & 0xffffff) == 0xfff4e5;
        return n >= image.width() * 28 / 2;
    }

    // What the screen shows there once it has caught up with the widgets:
    // the same picture twice running, and not of one colour.
    static QImage settled(QWidget* view) {
        QImage last, now;
        EXPECT_TRUE(ovWaitUi(
            [&] {
                last = std::exchange(now, onScreen(view));
                return !now.isNull() && now == last && !uniform(now);
            },
            15000));
        return now;
    }
    static bool uniform(const QImage& image) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != image.pixel(0, 0)) return false;
        return true;
    }

    bool logged(const std::string& part) {
        ATHLogger::sharedInstance()->flushLog();
        const auto lines = log->lines();
        return std::any_of(lines.begin() + std::ptrdiff_t(std::min(logMark, lines.size())), lines.end(),
                           [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }
    void markLog() {
        ATHLogger::sharedInstance()->flushLog();
        logMark = log->lines().size();
    }

    std::shared_ptr<TextAppender> log = std::make_shared<TextAppender>();
    std::size_t logMark = 0;
};

// The meetings tab shown anew while its list service is down keeps the
// meetings it showed, cards on the screen and not the empty view; shown
// again once the service is back, it has the meeting held meanwhile.
TEST_F(MeetingListOutage, TheMeetingsTabKeepsItsListWhileTheServiceIsDownAndLoadsItWhenShownAgain) {
    const struct {
        int item;
        const char* function;
        const char* failure;
    } cases[] = {
        {0, kSch, "getArrangMeetingList error"},
        {1, kEnd, "getMeetingEndList error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        addMeetingTo(c.function);
        auto tab = std::make_unique<OVMainMeetingViewController>();
        tab->popUpButton()->setCurrentIndex(c.item);
        auto* view = tab->meetingTableView();
        const int held = listed(c.function);
        ASSERT_NO_FATAL_FAILURE(showTab(tab.get()));
        ASSERT_TRUE(waitUi([&] { return view->numberOfRows() == held && showsCards(view); }))
            << view->numberOfRows() << " rows of " << held;

        meetings->setDown(c.function, true);
        markLog();
        ASSERT_NO_FATAL_FAILURE(showAgain(tab.get()));
        ASSERT_TRUE(waitUi([&] { return logged(c.failure); })) << "the list was not asked for again";
        platform::drainMainQueue();
        EXPECT_EQ(view->numberOfRows(), held) << "the meetings went with the service";
        EXPECT_TRUE(view->noDataView()->isHidden());
        EXPECT_TRUE(waitUi([&] { return showsCards(view); })) << "no card on the screen";

        addMeetingTo(c.function);
        meetings->setDown(c.function, false);
        ASSERT_NO_FATAL_FAILURE(showAgain(tab.get()));
        EXPECT_TRUE(waitUi([&] { return view->numberOfRows() == held + 1; })) << view->numberOfRows() << " rows";
    }
}

// A list whose first load fails says so, on either tab and for each of its
// lists, instead of the "no meetings" view, and it is not the picture that
// view puts on the screen; the next load once the service is back (the
// home tab's strip, the meetings tab shown again) shows the meetings.
TEST_F(MeetingListOutage, AFirstLoadThatFailsSaysTheMeetingsCouldNotBeLoadedUntilALaterLoadHasThem) {
    const auto strip = [](QWidget* w) {
        auto* home = static_cast<OVMainHomeViewController*>(w);
        home->didSelectedButtonItemAtIndex(home->currentIndex());
    };
    const auto again = [this](QWidget* w) { showAgain(w); };
    const ListCase cases[] = {
        {kSch, homeTab(0), homeView, strip},
        {kJoin, homeTab(1), homeView, strip},
        {kSch, meetingsTab(0), tabView, again},
        {kEnd, meetingsTab(1), tabView, again},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        addMeetingTo(c.function);
        meetings->setDown(c.function, true);
        auto tab = c.make();
        auto* view = c.view(tab.get());
        ASSERT_NO_FATAL_FAILURE(showTab(tab.get()));
        ASSERT_TRUE(waitUi([&] { return view->noDataText() == kCouldNotLoad; }))
            << "said: " << view->noDataText().toStdString();
        EXPECT_TRUE(view->noDataView()->isVisible());
        EXPECT_EQ(view->numberOfRows(), 0);
        const QImage couldNotLoad = settled(view);

        const int held = listed(c.function);
        ASSERT_NO_FATAL_FAILURE(c.loadAgain(tab.get()));
        EXPECT_TRUE(waitUi([&] { return view->numberOfRows() == held && showsCards(view); }))
            << view->numberOfRows() << " rows of " << held;
        EXPECT_TRUE(view->noDataView()->isHidden());

        // What the same list shows when the service has no meeting to list
        // is another picture.
        orvane::meeting::QueryMeetingListRes none;
        none.set_description("ok");
        meetings->answerRawNext(c.function, none.SerializeAsString());
        ASSERT_NO_FATAL_FAILURE(showAgain(tab.get()));
        ASSERT_TRUE(waitUi([&] { return view->numberOfRows() == 0 && view->noDataText() == "暂无议程"; }));
        EXPECT_TRUE(settled(view) != couldNotLoad) << "the failure looks like \"no meetings\" on the screen";
    }
}

// A list kept through a failed load says it may be out of date, on either
// tab and for each of its lists, with its meetings still on the screen;
// once the service is back, the next load of the list (the strip, the tab
// shown again) has the meetings and takes the word away.
TEST_F(MeetingListOutage, AKeptListSaysItMayBeOutOfDateUntilTheNextLoadHasItsMeetings) {
    const auto strip = [](QWidget* w) {
        auto* home = static_cast<OVMainHomeViewController*>(w);
        home->didSelectedButtonItemAtIndex(home->currentIndex());
    };
    const auto again = [this](QWidget* w) { showAgain(w); };
    const ListCase cases[] = {
        {kSch, homeTab(0), homeView, strip},
        {kJoin, homeTab(1), homeView, strip},
        {kSch, meetingsTab(0), tabView, again},
        {kEnd, meetingsTab(1), tabView, again},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        addMeetingTo(c.function);
        const int held = listed(c.function);
        auto tab = c.make();
        auto* view = c.view(tab.get());
        ASSERT_NO_FATAL_FAILURE(showTab(tab.get()));
        ASSERT_TRUE(waitUi([&] { return view->numberOfRows() == held && showsCards(view); }))
            << view->numberOfRows() << " rows of " << held;
        EXPECT_FALSE(showsStaleHint(view)) << "a list just loaded is said to be out of date";

        meetings->setDown(c.function, true);
        ASSERT_NO_FATAL_FAILURE(c.loadAgain(tab.get()));
        ASSERT_TRUE(waitUi([&] { return view->staleHintView()->isVisible(); })) << "no word of the failed load";
        EXPECT_EQ(view->staleHintView()->text().toStdString(), kCouldNotLoad.toStdString());
        EXPECT_EQ(view->numberOfRows(), held) << "the meetings went with the service";
        EXPECT_TRUE(waitUi([&] { return showsStaleHint(view) && showsCards(view); }))
            << "the screen does not show the word over the meetings";

        // Back, with one more meeting: the next load has it.
        addMeetingTo(c.function);
        meetings->setDown(c.function, false);
        ASSERT_NO_FATAL_FAILURE(c.loadAgain(tab.get()));
        EXPECT_TRUE(waitUi([&] { return view->numberOfRows() == held + 1; }))
            << view->numberOfRows() << " rows: the next load did not have the meeting";
        EXPECT_TRUE(view->staleHintView()->isHidden());
        EXPECT_TRUE(waitUi([&] { return !showsStaleHint(view) && showsCards(view); }))
            << "the word stays on the screen over a list loaded again";
    }
}

}  // namespace
