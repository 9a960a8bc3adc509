// The home tab's lists gathered page by page from a hostile meeting service:
// the request middleware starts this process's signalling core, which talks
// over loopback to the signalling peer whose handlers are the meeting peer's.
// A server that never reports a last page, or answers the same page whatever
// page is asked for, must not keep the list growing: the load stops, keeps
// what it gathered and says why in the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>

#include "client/account/OVLoginManager.h"
#include "app/home/OVMainHomeViewController.h"
#include "app/home/OVMeetingListLoader.h"
#include "app/home/tests/HomeTestSupport.h"
#include "framework/logging/ATHLogger.h"
#include "framework/logging/tests/LogTestSupport.h"
#include "testing/meeting_peer/LoopbackMiddleware.h"

using namespace orvane::testing;

namespace {

constexpr std::uint64_t kUid = 1001;

class HostileListServer : public HomeTest {
protected:
    void SetUp() override {
        HomeTest::SetUp();
        OVLoginManager::sharedInstance()->loginSuccessUid(kUid, std::nullopt, "", OVLoginManager::Account);
        ASSERT_TRUE(road.start());
        ASSERT_TRUE(road.bind(kUid));
        ATHLogger::sharedInstance()->addAppender(log);
    }
    void TearDown() override {
        ATHLogger::sharedInstance()->removeAppender(log);
        road.stop();
        HomeTest::TearDown();
    }

    std::size_t callsTo(const std::string& function) const {
        const auto calls = meetings.calledFunctions();
        return std::size_t(std::count(calls.begin(), calls.end(), function));
    }
    // Whether a line logged since the last mark holds `part`.
    bool logged(const std::string& part) {
        ATHLogger::sharedInstance()->flushLog();
        const auto lines = log->lines();
        for (std::size_t i = logMark; i < lines.size(); ++i)
            if (lines[i].find(part) != std::string::npos) return true;
        return false;
    }
    std::size_t countLogged(const std::string& part) {
        ATHLogger::sharedInstance()->flushLog();
        const auto lines = log->lines();
        return std::size_t(std::count_if(lines.begin() + std::ptrdiff_t(std::min(logMark, lines.size())), lines.end(),
                                         [&](const std::string& l) { return l.find(part) != std::string::npos; }));
    }
    void markLog() {
        ATHLogger::sharedInstance()->flushLog();
        logMark = log->lines().size();
    }

    LoopbackMiddleware road;
    MeetingPeer& meetings = road.meetings;
    std::shared_ptr<TextAppender> log = std::make_shared<TextAppender>();
    std::size_t logMark = 0;
};

// Both lists of the home tab, the recent one appending every page whole and
// the upcoming one leaving out meetings it holds: an endless run of full
// pages stops at the bound with the list kept; a page that repeats the first
// one ends the list after the first (the repeat is not added), though the
// server's answers are never the same records twice.
TEST_F(HostileListServer, EndlessOrRepeatedPagesEndTheLoadWithTheListKept) {
    struct Case {
        int stripIndex;
        const char* function;
        MeetingPeer::ListPaging paging;
        std::size_t pages, meetings;
        const char* logLine;
    } cases[] = {
        {1, "vmtgMtgmgrQueryMeetingJoinList", MeetingPeer::ListPaging::EndlessFullPages, OVMeetingListMaxPages,
         OVMeetingListMaxMeetings, "the list stops at 1000 meetings after 50 pages"},
        {0, "vmtgMtgmgrQueryMeetingSchList", MeetingPeer::ListPaging::EndlessFullPages, OVMeetingListMaxPages,
         OVMeetingListMaxMeetings, "the list stops at 1000 meetings after 50 pages"},
        {1, "vmtgMtgmgrQueryMeetingJoinList", MeetingPeer::ListPaging::FirstPageAlways, 2, 20,
         "page 2 repeats an earlier page of the list; the list ends with 20 meetings"},
        {0, "vmtgMtgmgrQueryMeetingSchList", MeetingPeer::ListPaging::FirstPageAlways, 2, 20,
         "page 2 repeats an earlier page of the list; the list ends with 20 meetings"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.function) + " " + c.logLine);
        meetings.setListPaging(c.function, c.paging);
        markLog();
        const std::size_t before = callsTo(c.function);
        OVMainHomeViewController home;
        home.didSelectedButtonItemAtIndex(c.stripIndex);
        const auto& list = c.stripIndex == 0 ? home.arrangMeetingArray() : home.joinMeetingArray();
        // Whichever way the load ends, it says so; it must be this one.
        ASSERT_TRUE(ovWaitUi([&] { return logged("repeats an earlier page") || logged("the list stops at"); }, 60000))
            << list.size() << " meetings after " << callsTo(c.function) - before << " requests";
        ASSERT_TRUE(logged(c.logLine)) << list.size() << " meetings after " << callsTo(c.function) - before
                                       << " requests";
        // Each page is asked for once the one before has arrived: with the
        // load ended, nothing is in flight and the counts are final.
        platform::drainMainQueue();
        EXPECT_EQ(callsTo(c.function) - before, c.pages);
        ASSERT_EQ(list.size(), c.meetings);
        std::set<std::uint64_t> ids;
        for (const auto& m : list) ids.insert(m.meetingid());
        EXPECT_EQ(ids.size(), c.meetings) << "a meeting kept twice";
        EXPECT_EQ(home.meetingTableView()->numberOfRows(), int(c.meetings)) << "the table shows the kept list";
        meetings.setListPaging(c.function, MeetingPeer::ListPaging::Honest);
    }
}

// A list asked for again while a page of the first load is still on its way
// (the tab shown anew, the strip clicked twice) holds the meetings once: the
// late page of the load it replaced is dropped, not added beside the new
// load's pages, and that load asks for nothing more.
TEST_F(HostileListServer, AListLoadedAgainWhileAPageIsOnItsWayHoldsItsMeetingsOnce) {
    const struct {
        int stripIndex;
        const char* function;
        const char* successLine;
    } cases[] = {{1, "vmtgMtgmgrQueryMeetingJoinList", "getMeetingJoinList success"},
                 {0, "vmtgMtgmgrQueryMeetingSchList", "getArrangMeetingList success"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        meetings.setListPaging(c.function, MeetingPeer::ListPaging::FirstPageAlways);
        markLog();
        const std::size_t before = callsTo(c.function);
        OVMainHomeViewController home;
        meetings.holdNext(c.function);
        // A failed step leaves nothing held for the peer's shutdown to wait on.
        const struct Release {
            MeetingPeer& peer;
            const char* function;
            ~Release() { peer.release(function); }
        } release{meetings, c.function};
        home.didSelectedButtonItemAtIndex(c.stripIndex);
        ASSERT_TRUE(ovWaitUi([&] { return meetings.holding(c.function); }, 20000));
        home.didSelectedButtonItemAtIndex(c.stripIndex);
        const auto& list = c.stripIndex == 0 ? home.arrangMeetingArray() : home.joinMeetingArray();
        // The held page, then the new load's two: the service logs each page
        // it hands over, and the new load ends on the repeat.
        meetings.release(c.function);
        ASSERT_TRUE(
            ovWaitUi([&] { return countLogged(c.successLine) == 3 && logged("repeats an earlier page"); }, 20000))
            << countLogged(c.successLine) << " pages, " << list.size() << " meetings";
        platform::drainMainQueue();
        EXPECT_EQ(callsTo(c.function) - before, 3u);
        EXPECT_EQ(list.size(), 20u);
        std::set<std::uint64_t> ids;
        for (const auto& m : list) ids.insert(m.meetingid());
        EXPECT_EQ(ids.size(), 20u);
        EXPECT_EQ(home.meetingTableView()->numberOfRows(), 20);
        meetings.setListPaging(c.function, MeetingPeer::ListPaging::Honest);
    }
}

// Switching to the recent list while a page of the upcoming one is on its
// way: the upcoming list still gathers its pages, but the table shows the
// recent list (here empty).
TEST_F(HostileListServer, SwitchingListsWhileOneLoadsGathersItButShowsTheOther) {
    meetings.setListPaging("vmtgMtgmgrQueryMeetingSchList", MeetingPeer::ListPaging::FirstPageAlways);
    markLog();
    OVMainHomeViewController home;
    meetings.holdNext("vmtgMtgmgrQueryMeetingSchList");
    const struct Release {
        MeetingPeer& peer;
        ~Release() { peer.release("vmtgMtgmgrQueryMeetingSchList"); }
    } release{meetings};
    home.didSelectedButtonItemAtIndex(0);
    ASSERT_TRUE(ovWaitUi([&] { return meetings.holding("vmtgMtgmgrQueryMeetingSchList"); }, 20000));
    home.didSelectedButtonItemAtIndex(1);
    meetings.release("vmtgMtgmgrQueryMeetingSchList");
    ASSERT_TRUE(ovWaitUi(
        [&] { return logged("repeats an earlier page") && countLogged("getMeetingJoinList success") == 1; }, 20000));
    platform::drainMainQueue();
    EXPECT_EQ(home.arrangMeetingArray().size(), 20u);
    EXPECT_TRUE(home.joinMeetingArray().empty());
    EXPECT_EQ(home.currentIndex(), 1);
    EXPECT_EQ(home.meetingTableView()->numberOfRows(), 0);
    meetings.setListPaging("vmtgMtgmgrQueryMeetingSchList", MeetingPeer::ListPaging::Honest);
}

// The service failing while the recent list is shown again (the tab shown
// anew during an outage): the meeting just held stays listed, not the "no
// meetings" picture. The tab's refresh only redraws the rows; once the
// service answers, the next load of the list (the strip, the tab shown
// again) has the meeting held meanwhile, and it is the only request.
TEST_F(HostileListServer, AFailedReloadKeepsTheListAndTheNextLoadHasTheMeetings) {
    const auto quickStart = [&] {
        orvane::meeting::MeetingJumpstartReq q;
        q.set_uid(kUid);
        orvane::meeting::MeetingJumpstartRes r;
        ASSERT_TRUE(r.ParseFromString(
            meetings.handle("orvane_meeting", "vmtgMtgmgrMeetingJumpstart", q.SerializeAsString()).data));
    };
    const char* join = "vmtgMtgmgrQueryMeetingJoinList";
    const struct {
        const char* what;
        std::function<void()> breakNextAnswer;
    } cases[] = {
        {"an error answer", [&] { meetings.failNext(join, 500, "服务暂不可用"); }},
        {"an answer in the wrong form", [&] { meetings.answerRawNext(join, std::string("\xff\xff\xff", 3)); }},
    };
    OVMainHomeViewController home;
    quickStart();
    home.didSelectedButtonItemAtIndex(1);
    ASSERT_TRUE(ovWaitUi([&] { return home.joinMeetingArray().size() == 1; }, 20000));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t held = home.joinMeetingArray().size();
        markLog();
        c.breakNextAnswer();
        home.didSelectedButtonItemAtIndex(1);
        ASSERT_TRUE(ovWaitUi([&] { return logged("getMeetingJoinList error"); }, 20000));
        platform::drainMainQueue();
        EXPECT_EQ(home.joinMeetingArray().size(), held);
        EXPECT_EQ(home.meetingTableView()->numberOfRows(), int(held));
        EXPECT_TRUE(home.meetingTableView()->noDataView()->isHidden()) << "told there are no meetings";

        // The service is back and another meeting was held meanwhile.
        quickStart();
        const std::size_t asked = callsTo(join);
        home.refreshTableView();
        platform::drainMainQueue();
        home.didSelectedButtonItemAtIndex(1);
        ASSERT_TRUE(ovWaitUi([&] { return home.joinMeetingArray().size() == held + 1; }, 20000))
            << home.joinMeetingArray().size() << " meetings";
        EXPECT_EQ(home.meetingTableView()->numberOfRows(), int(held + 1));
        EXPECT_EQ(callsTo(join), asked + 1) << "the refresh asked for the list too";
    }
}

}  // namespace
