#include "tools/demo/MeetingStep.h"

#include <any>
#include <chrono>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "service_middleware/component/OVServiceComponent.h"
#include "service_middleware/component/OVServiceShell.h"
#include "service_middleware/middleware/CSIMidServiceImpl.h"
#include "service_middleware/middleware/CSIService.h"
#include "service_middleware/middleware/CSIServiceCast.h"
#include "service_middleware/requests/OVMeetingServices.h"
#include "service_middleware/requests/OVServiceCasts.h"
#include "tools/demo/DemoOutput.h"
#include "testing/signalling_peer/ServicePeer.h"

using namespace std::chrono_literals;

namespace demo {

MeetingSide::MeetingSide(orvane::testing::ServicePeer& service) { meetings.install(service); }
MeetingSide::~MeetingSide() { meetings.setPushSink(nullptr); }

namespace {

// The pushes the middleware turned into receiver objects.
class CastLog : public CSIServiceCastDelegate {
public:
    void serviceCastDidReceiveData(CSIServiceCast& cast, const std::any&) override {
        std::lock_guard<std::mutex> g(mu_);
        got_.push_back(cast.className() + (cast.isUnicast() ? " (unicast)" : " (broadcast)"));
    }
    std::vector<std::string> got() const {
        std::lock_guard<std::mutex> g(mu_);
        return got_;
    }

private:
    mutable std::mutex mu_;
    std::vector<std::string> got_;
};

// The middleware and its application hooks for the length of the step.
struct Middleware {
    Middleware(std::uint32_t appId, std::uint64_t uid) {
        OVServiceShell::install({[uid] { return uid; }, {}, {}, {}});
        // No channel starter: the middleware asks the running service core for
        // its channel object, as the application does.
        component =
            OVServiceComponent::start({{CSIMidServiceKeyAppId, appId}, {CSIMidServiceKeyNoNetworkHandleMode, 0}});
        mid = CSIMidServiceImpl::registered();
        OVRegisterServiceCasts();
        if (mid) mid->addServiceCastDelegate(casts);
    }
    ~Middleware() {
        if (mid) mid->removeServiceCastDelegate(casts.get());
        platform::drainMainQueue();
        OVServiceShell::install({});
        CSIMidServiceImpl::setRegistered(nullptr);
        CSIMidServiceHelperImpl::setRegistered(nullptr);
        mid.reset();
        component.reset();
    }
    std::shared_ptr<OVServiceComponent> component;
    std::shared_ptr<CSIMidServiceImpl> mid;
    std::shared_ptr<CastLog> casts = std::make_shared<CastLog>();
};

std::string why(const std::shared_ptr<CSIService>& s) {
    if (!s) return "no service object";
    std::string text = "status " + std::to_string(s->status());
    if (auto r = s->result()) {
        text += ", sdk " + std::to_string(r->sdkResCode) + ", server " + std::to_string(r->srvResCode);
        if (r->srvResDesc) text += " " + *r->srvResDesc;
    }
    if (auto p = s->promptMessage()) text += ", \"" + *p + "\"";
    return text;
}

template <class Res>
const Res* as(const std::any& v) {
    auto* msg = std::any_cast<CSIMessagePtr>(&v);
    return msg && *msg ? dynamic_cast<const Res*>(msg->get()) : nullptr;
}

}  // namespace

bool runMeetingStep(MeetingSide& side, std::uint32_t appId, std::uint64_t uid) {
    Middleware m(appId, uid);
    if (!m.mid) return fail("step 4: the request middleware did not start");
    say("  the request middleware is started on the service core's channel object, for uid %llu",
        (unsigned long long)uid);

    // Schedule.
    const std::string title = "Orvane demo review";
    const std::string begin = OVFormatLocalTime(static_cast<std::int64_t>(std::time(nullptr)) + 3600);
    auto order = std::make_shared<ovm::MeetingOrderReq>();
    order->set_uid(uid);
    order->set_title(title);
    order->set_begintime(begin);
    order->set_duration(30);
    bool done = false;
    std::uint64_t meetingId = 0;
    std::string error;
    say("  scheduling \"%s\" at %s for 30 minutes ...", title.c_str(), begin.c_str());
    CSIService::requestWithParams<OVArrangeMeetingService>(
        order,
        [&](std::shared_ptr<CSIService>, const std::any& v) {
            done = true;
            if (auto* r = as<ovm::MeetingOrderRes>(v)) meetingId = r->meetingid();
        },
        [&](std::shared_ptr<CSIService> s, const std::optional<platform::Error>&) {
            done = true;
            error = why(s);
        });
    if (!mainUntil([&] { return done; }, 15s)) return fail("step 4: scheduling got no outcome within 15 s");
    if (!error.empty()) return fail("step 4: scheduling failed (%s)", error.c_str());
    if (meetingId == 0) return fail("step 4: scheduling answered no meeting id");
    say("  scheduled: meeting %llu", (unsigned long long)meetingId);
    if (mainUntil([&] { return !m.casts->got().empty(); }, 5s))
        say("  the meeting peer's push about it reached the middleware as %s", m.casts->got().front().c_str());
    else
        say("  (the meeting peer's push about it did not arrive within 5 s)");

    // List.
    done = false;
    std::vector<Orvane::MeetingStatus> listed;
    say("  listing the scheduled meetings ...");
    OVGetArrangeMeetingListService::getArrangeMeetingList(std::any(),
                                                          [&](const std::vector<Orvane::MeetingStatus>& page, bool) {
                                                              listed = page;
                                                              done = true;
                                                          });
    if (!mainUntil([&] { return done; }, 15s)) return fail("step 4: the meeting list got no outcome within 15 s");
    const Orvane::MeetingStatus* mine = nullptr;
    for (const auto& s : listed)
        if (s.meetingid() == meetingId) mine = &s;
    if (!mine) return fail("step 4: the scheduled meeting is not in the list (%zu listed)", listed.size());
    say("  listed %zu scheduled meeting(s), among them %llu \"%s\" at %s, status %u (scheduled)", listed.size(),
        (unsigned long long)mine->meetingid(), mine->title().c_str(), mine->begintime().c_str(), mine->status());

    // Join.
    auto join = std::make_shared<ovm::QueryMeetingMemberInfoReq>();
    join->set_uid(uid);
    join->set_meetingid(meetingId);
    done = false;
    error.clear();
    std::uint64_t roomId = 0;
    std::uint32_t role = 0, needPassword = 0;
    say("  joining meeting %llu ...", (unsigned long long)meetingId);
    CSIService::requestWithParams<OVJoinMeetingService>(
        join,
        [&](std::shared_ptr<CSIService>, const std::any& v) {
            done = true;
            if (auto* r = as<ovm::QueryMeetingMemberInfoRes>(v)) {
                roomId = r->roomid();
                role = r->memberstatus().roletype();
                needPassword = r->needpasswd();
            }
        },
        [&](std::shared_ptr<CSIService> s, const std::optional<platform::Error>&) {
            done = true;
            error = why(s);
        });
    if (!mainUntil([&] { return done; }, 15s)) return fail("step 4: joining got no outcome within 15 s");
    if (!error.empty()) return fail("step 4: joining failed (%s)", error.c_str());
    if (roomId == 0) return fail("step 4: joining answered no media room");
    auto atPeer = side.meetings.meeting(meetingId);
    if (!atPeer || !atPeer->members.count(uid))
        return fail("step 4: the meeting peer does not list uid %llu as a member", (unsigned long long)uid);
    say("  joined: media room %llu, role type %u, password needed: %s; the meeting peer lists %zu member(s),",
        (unsigned long long)roomId, role, needPassword ? "yes" : "no", atPeer->members.size());
    say("  with uid %llu as the host", (unsigned long long)atPeer->host);
    say("  Step 4 OK: meeting scheduled, listed and joined through the request middleware.");
    return true;
}

}  // namespace demo
