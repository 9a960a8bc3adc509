#pragma once
// The meeting session against the loopback peers: the signalling peer with
// the meeting service and the messaging server behind its access point, this
// process's signalling core bound for the host user, the request middleware
// on that channel, and the messaging bridge riding on it. Other members are
// played straight into the peers (their calls as the servers see them).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/account/OVLoginManager.h"
#include "client/common/OVStatistic.h"
#include "client/meeting/OVMeeting.h"
#include "client/meeting/OVParlenManager.h"
#include "platform/dispatch/MainLoop.h"
#include "service_middleware/component/OVServiceComponent.h"
#include "service_middleware/component/OVServiceShell.h"
#include "service_middleware/middleware/CSIMidServiceImpl.h"
#include "service_middleware/proto/orvane_meeting.pb.h"
#include "signalling/service/channel/ChannelService.h"
#include "testing/TempDir.h"
#include "testing/meeting_peer/MeetingPeer.h"
#include "testing/messaging_peer/MessagingClientStack.h"
#include "testing/messaging_peer/MessagingPeer.h"
#include "testing/signalling_peer/PeerCodec.h"
#include "testing/signalling_peer/ServicePeer.h"
#include "testing/signalling_peer/SignallingPeer.h"

namespace orvane::testing {

// Every listener call, in order, as "name" or "name:detail".
class RecordingMeetingDelegate : public OVMeetingDelegate {
public:
    std::vector<std::string> events;
    std::size_t count(const std::string& e) const { return std::size_t(std::count(events.begin(), events.end(), e)); }
    void didMemberListReady(bool whileJoin) override { events.push_back(whileJoin ? "ready:join" : "ready:refresh"); }
    void didUpdateMeeting() override { events.push_back("updateMeeting"); }
    void didAddMember(const OVMemberInfoPtr& m) override { events.push_back("add:" + m->uid); }
    void didRemoveMember(const OVMemberInfoPtr& m) override { events.push_back("remove:" + m->uid); }
    void didUpdateMember(const OVMemberInfoPtr& m) override { events.push_back("update:" + m->uid); }
    void didSelfChangeRole(bool auditor) override { events.push_back(auditor ? "selfRole:audio" : "selfRole:video"); }
    void didSelfBeAuditorWhileEnter() override { events.push_back("selfAuditor"); }
    void didExitMeetingWithReason(const std::string& r) override { events.push_back("exit:" + r); }
    void didAssignVideoMemberRoleFailedWithReason(const std::string& r) override {
        events.push_back("roleFailed:" + r);
    }
    void didSelfDisconnectMemberList() override { events.push_back("selfDisconnect"); }
    void didServiceTimeOutDisconnect() override { events.push_back("timeOut"); }
    void didSelfStillSharingStatus() override { events.push_back("selfSharing"); }
    void didJoinMediaRoom() override { events.push_back("mediaJoined"); }
    void didMediaJoinTimeOut() override { events.push_back("mediaTimeOut"); }
};

class MeetingBed : public ::testing::Test {
public:
    static constexpr std::uint64_t kHost = 5001, kB = 5002, kC = 5003;
    static constexpr const char* kChatRoomServer = "svc_chn_chatroom_auther";

    static void SetUpTestSuite() {
        dir = new TempDir("meeting-session");
        signalling = new SignallingPeer(SignallingPeer::Options{1, 0, 1, 0});
        ASSERT_TRUE(signalling->start());
        service = new ServicePeer(*signalling);
        meetings = new MeetingPeer;
        meetings->install(*service);
        messaging = new MessagingPeer;
        messaging->install(*service, *signalling);
        messaging->setRoomPasswordSource(
            [](std::uint32_t room, std::uint64_t uid) { return meetings->roomEntryPassword(room, uid); });
        for (auto [uid, nick] : {std::pair{kHost, "主持人"}, std::pair{kB, "bee"}, std::pair{kC, "cee"}}) {
            Orvane::BaseUserInfo u;
            u.set_uid(uid);
            u.set_nick(nick);
            meetings->addUser(u);
        }

        stack = new MessagingClientStack;
        MessagingClientStack::Options o;
        o.lookupPorts = signalling->lookupPorts();
        o.accessPointPort = signalling->accessPointPorts().at(0);
        o.uid = kHost;
        o.dataRoot = dir->path();
        ASSERT_TRUE(stack->start(o));

        auto ch = stack->channel();
        CSIMidServiceImpl::setChannelStarter(
            [ch](const CSIMidServiceImpl::CoreStart&) { return std::static_pointer_cast<IServiceChannel>(ch); });
        component = new std::shared_ptr<OVServiceComponent>(
            OVServiceComponent::start({{CSIMidServiceKeyNoNetworkHandleMode, "0"}}));
        OVServiceShell::install({[] { return kHost; }, nullptr, nullptr, nullptr});
        Orvane::BaseUserInfo me;
        me.set_uid(kHost);
        me.set_nick("主持人");
        me.set_images("https://img.invalid/host.png");
        OVLoginManager::sharedInstance()->setUser(me);
        // Analytics reports are kept here instead of leaving the process.
        OVStatistic::setSink([](const std::string&, const nlohmann::json& record) {
            reports().push_back(
                nlohmann::json::parse(record.value(OVStatHiveKeyMoreinfo, std::string("{}")), nullptr, false));
        });
        OVMeeting::setToastPresenter([](const std::string& text, double seconds) {
            toasts().push_back(text + "@" + std::to_string(int(seconds)));
        });
        // The bridge starts the SDK on the channel bound above; let it hear
        // that channel's status.
        OVParlenManager::sharedManager();
        stack->channel()->notifyStatus();
        platform::drainMainQueue();
    }

    static void TearDownTestSuite() {
        OVMeeting::setToastPresenter(nullptr);
        OVStatistic::setSink(nullptr);
        OVServiceShell::install({});
        delete component;
        CSIMidServiceImpl::setRegistered(nullptr);
        CSIMidServiceHelperImpl::setRegistered(nullptr);
        CSIMidServiceImpl::setChannelStarter(nullptr);
        stack->stop();
        signalling->stop();
        delete stack;
        delete messaging;
        delete meetings;
        delete service;
        delete signalling;
        delete dir;
    }

    static std::vector<nlohmann::json>& reports() {
        static std::vector<nlohmann::json> r;
        return r;
    }
    // The last meeting report of an act ("101" joined, "102" left).
    static nlohmann::json lastReport(const std::string& act) {
        for (auto it = reports().rbegin(); it != reports().rend(); ++it)
            if (it->is_object() && it->value(OVStatKeyActType, std::string()) == act) return *it;
        return nullptr;
    }

    static std::vector<std::string>& toasts() {
        static std::vector<std::string> t;
        return t;
    }

    static bool waitFor(const std::function<bool()>& p, int ms = 15000) {
        return platform::drainMainQueueUntil(p, std::chrono::milliseconds(ms));
    }

    // A running meeting started by `host` through the peer; its id and room.
    static std::pair<std::uint64_t, std::uint64_t> startMeetingAs(std::uint64_t host) {
        orvane::meeting::MeetingJumpstartReq q;
        q.set_uid(host);
        auto a = meetings->handle("orvane_meeting", "vmtgMtgmgrMeetingJumpstart", q.SerializeAsString());
        orvane::meeting::MeetingJumpstartRes r;
        EXPECT_TRUE(r.ParseFromString(a.data));
        return {r.meetingid(), r.roomid()};
    }

    // A scheduled meeting with a join password, ordered by `host`.
    static std::pair<std::uint64_t, std::uint64_t> orderMeetingAs(std::uint64_t host, const std::string& title,
                                                                  const std::string& password) {
        orvane::meeting::MeetingOrderReq q;
        q.set_uid(host);
        q.set_title(title);
        q.set_begintime("2026-12-18 09:30:00");
        q.set_duration(3600);
        q.mutable_templateinfo()->set_joinpasswd(password);
        auto a = meetings->handle("orvane_meeting", "vmtgMtgmgrMeetingOrder", q.SerializeAsString());
        orvane::meeting::MeetingOrderRes r;
        EXPECT_TRUE(r.ParseFromString(a.data));
        return {r.meetingid(), meetings->meeting(r.meetingid())->status.roomid()};
    }

    // Another member entering the meeting at the meeting service.
    static void enterMeetingAs(std::uint64_t uid, std::uint64_t meetingId) {
        orvane::meeting::QueryMeetingMemberInfoReq q;
        q.set_uid(uid);
        q.set_meetingid(meetingId);
        meetings->handle("orvane_meeting", "vmtgMtgmgrQueryMeetingMemberInfo", q.SerializeAsString());
    }

    // A chat-room call of another member as the messaging server receives it.
    static void roomCallAs(std::uint64_t uid, std::uint64_t roomId, const std::string& function,
                           const std::map<std::string, std::string>& props = {}) {
        PeerWriter w;
        w.u32(0).u64(uid).u32(std::uint32_t(roomId));
        if (function != "LeaveChatRoom") w.map(props);
        RpcCall c;
        c.uid = uid;
        c.serverName = kChatRoomServer;
        c.functionName = function;
        c.requestData.assign(w.bytes().begin(), w.bytes().end());
        messaging->handle(c);
    }

    // Joins through the session and waits for the member list after it.
    std::int64_t join(const std::shared_ptr<OVMeeting>& m, std::uint64_t meetingId, const std::string& nick = "主持人",
                      OVMeeting::PasswordProvider pw = nullptr) {
        bool done = false;
        std::int64_t code = -99;
        m->joinMeeting(std::to_string(meetingId), nick, pw, [&](std::int64_t c, const std::string& msg) {
            code = c;
            message = msg;
            done = true;
        });
        EXPECT_TRUE(waitFor([&] { return done; }));
        if (code == 0) {
            EXPECT_TRUE(waitFor([&] { return delegate->count("ready:join") > 0; }));
        }
        return code;
    }

    void SetUp() override {
        delegate = std::make_shared<RecordingMeetingDelegate>();
        session = std::make_shared<OVMeeting>();
        session->addDelegate(delegate);
    }
    void TearDown() override {
        if (OVParlenManager::sharedManager()->isJoinedRoom()) {
            bool left = false;
            OVParlenManager::sharedManager()->leaveChatRoomWithCompletionHandler([&](const PRLError&) { left = true; });
            waitFor([&] { return left; });
        }
        session->leaveMeeting();
        waitFor([] { return !OVParlenManager::sharedManager()->isLoggedIn(); }, 5000);
        platform::drainMainQueue();
    }

    std::shared_ptr<RecordingMeetingDelegate> delegate;
    std::shared_ptr<OVMeeting> session;
    std::string message;

    static inline TempDir* dir = nullptr;
    static inline SignallingPeer* signalling = nullptr;
    static inline ServicePeer* service = nullptr;
    static inline MeetingPeer* meetings = nullptr;
    static inline MessagingPeer* messaging = nullptr;
    static inline MessagingClientStack* stack = nullptr;
    static inline std::shared_ptr<OVServiceComponent>* component = nullptr;
};

}  // namespace orvane::testing
