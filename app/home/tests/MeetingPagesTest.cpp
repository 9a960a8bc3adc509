// The home tab's lists gathered page by page from a hostile meeting service:
// the request middleware starts this process's signalling core, which talks
// over loopback to the signalling peer whose handlers are the meeting peer's.
// A server that never reports a last page, or answers the same page whatever
// page is asked for, must not keep the list growing: the load stops, keeps
// what it gathered and says why in the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>

#include "app/account/OVLoginManager.h"
#include "app/home/OVMainHomeViewController.h"
#include "app/home/OVMeetingListLoader.h"
#include "app/home/tests/HomeTestSupport.h"
#include "framework/logging/ATHLogger.h"
#include "framework/logging/tests/LogTestSupport.h"
#include "service_middleware/component/OVServiceComponent.h"
#include "service_middleware/component/OVServiceShell.h"
#include "service_middleware/middleware/CSIMidServiceImpl.h"
#include "signalling/netmod/ApLinkMgr.h"
#include "signalling/netmod/NetSettings.h"
#include "signalling/service/core/ServiceSettings.h"
#include "signalling/service/core/ZQServiceCore.h"
#include "testing/meeting_peer/MeetingPeer.h"
#include "testing/signalling_peer/ServicePeer.h"
#include "testing/signalling_peer/SignallingPeer.h"

using namespace orvane::testing;

namespace {

constexpr std::uint64_t kUid = 1001;

class Tokens : public CSIMidServiceTokenDelegate {
public:
    std::optional<std::string> requestTokenForUid(const std::string&) override { return std::string("otp-1"); }
};

class HostileListServer : public HomeTest {
protected:
    void SetUp() override {
        HomeTest::SetUp();
        OVLoginManager::sharedInstance()->loginSuccessUid(kUid, std::nullopt, "", OVLoginManager::Account);
        BaseNetMod::gToExit = false;
        ASSERT_TRUE(signalling.start());
        BaseNetMod::NetSettings::reset();
        auto& n = BaseNetMod::NetSettings::get();
        n.lookupHost = "localhost";
        n.builtinLookupIps = {"127.0.0.1"};
        n.lookupPorts = signalling.lookupPorts();
        BaseNetMod::ApLinkMgr::resetProcessValues();
        Service::ServiceSettings::reset();
        meetings.install(service);
        CSIMidServiceImpl::setChannelStarter(nullptr);
        component = OVServiceComponent::start({{CSIMidServiceKeyNoNetworkHandleMode, "0"},
                                               {CSIMidServiceKeyTestIP, "127.0.0.1"},
                                               {CSIMidServiceKeyTestPort, signalling.accessPointPorts().at(0)}});
        mid = CSIMidServiceImpl::registered();
        OVServiceShell::install({[] { return kUid; }, {}, {}, {}});
        auto login = std::make_shared<LoginRequest>();
        login->setMUid(kUid);
        int bound = 0;
        mid->bindServiceWithParams(login, std::make_shared<Tokens>(), nullptr, [&](auto) { bound = 1; },
                                   [&](auto) { bound = -1; });
        ASSERT_TRUE(ovWaitUi([&] { return bound != 0; }, 15000));
        ASSERT_EQ(bound, 1);
        ATHLogger::sharedInstance()->addAppender(log);
    }
    void TearDown() override {
        ATHLogger::sharedInstance()->removeAppender(log);
        OVServiceShell::install({});
        CSIMidServiceImpl::setRegistered(nullptr);
        CSIMidServiceHelperImpl::setRegistered(nullptr);
        mid.reset();
        component.reset();
        while (ZQServiceCore::initRefCount() > 0) ZQServiceCore::deInit();
        platform::drainMainQueue();
        meetings.setPushSink(nullptr);
        signalling.stop();
        BaseNetMod::NetSettings::reset();
        Service::ServiceSettings::reset();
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
    void markLog() {
        ATHLogger::sharedInstance()->flushLog();
        logMark = log->lines().size();
    }

    SignallingPeer signalling{SignallingPeer::Options{1, 0, 1, 0}};
    ServicePeer service{signalling};
    MeetingPeer meetings;
    std::shared_ptr<OVServiceComponent> component;
    std::shared_ptr<CSIMidServiceImpl> mid;
    std::shared_ptr<TextAppender> log = std::make_shared<TextAppender>();
    std::size_t logMark = 0;
};

// Both lists of the home tab, the recent one appending every page whole and
// the upcoming one leaving out meetings it holds: an endless run of full
// pages stops at the bound with the list kept; a page that repeats the first
// one ends the list after the first (the repeat is not added).
TEST_F(HostileListServer, EndlessOrRepeatedPagesEndTheLoadWithTheListKept) {
    struct Case {
        int stripIndex;
        const char* function;
        MeetingPeer::ListPaging paging;
        std::size_t pages, meetings;
        const char* logLine;
    } cases[] = {
        {1, "vmtgMtgmgrQueryMeetingJoinList", MeetingPeer::ListPaging::EndlessFullPages, OVMeetingListMaxPages,
         OVMeetingListMaxMeetings, "the list stops at 2000 meetings after 100 pages"},
        {0, "vmtgMtgmgrQueryMeetingSchList", MeetingPeer::ListPaging::EndlessFullPages, OVMeetingListMaxPages,
         OVMeetingListMaxMeetings, "the list stops at 2000 meetings after 100 pages"},
        {1, "vmtgMtgmgrQueryMeetingJoinList", MeetingPeer::ListPaging::FirstPageAlways, 2, 20,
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
        ASSERT_TRUE(ovWaitUi([&] { return logged(c.logLine); }, 60000))
            << list.size() << " meetings after " << callsTo(c.function) - before << " requests";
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

}  // namespace
