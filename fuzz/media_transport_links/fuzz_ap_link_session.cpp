// One access-point link over a sequence of what reaches it through a
// meeting: the access point's answers and pushes (logins that succeed, fail
// or name another user; pings; batch group results; broadcasts; service
// status; route data; any frame from raw bytes) between the client's own
// route messages and group joins and leaves, and stops and starts of the
// link. The link's state, its queue of messages waiting for a login and its
// groups carry from step to step. Whatever arrives, nothing may crash, leak
// or read outside its buffers; the queue keeps within its bound and is sent
// whole once the link is logged in; the drop count never goes back; and a
// stopped link stays stopped, whatever arrives, until it is started again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzSteps.h"
#include "media/transport/common/log/Logger.h"
#include "media/transport/common/protocol/Pack.h"
#include "media/transport/common/timer/TimerPool.h"
#include "media/transport/common/utils/TimeUtils.h"
#include "media/transport/extend/handle/LinkModule.h"
#include "media/transport/extend/handle/LinkStatus.h"
#include "media/transport/info/AppIdInfo.h"
#include "media/transport/info/UserInfo.h"
#include "media/transport/links/module/ApLinkModule.h"
#include "media/transport/links/module/ApLinkMsgs.h"

using namespace protocol::media;

namespace {

using fuzzsteps::check;
using fuzzsteps::Reader;

constexpr uint32_t kUid = 5151;
constexpr uint32_t kAppId = 77001;
const char* const kGroups[] = {"g1", "g2", "g3", ""};

// The link module's side as the access-point link sees it: pushes and route
// answers are taken and dropped.
struct Parent : ILinkModuleParent, ILinkProtocolHandler {
    ILinkSubscribeInfoDelegate* subscribeInfoDelegate() override { return &delegate; }
    ILinkProtocolHandler* protocolHandler() override { return this; }
    ApLinkModule* apLinkModule() override { return ap; }
    AvpLinkModule* avpLinkModule() override { return nullptr; }
    SmLinkModule* smLinkModule() override { return nullptr; }
    void onApProtocol(uint32_t, mediaSox::Unpack&, uint32_t, ILinkBase*) override {}
    void onAvpProtocol(uint32_t, mediaSox::Unpack&, uint32_t, ILinkBase*) override {}
    void onLinkStatusChange(ILinkStatus* s) override { delete s; }
    void onFlvStreamData(const uint64_t&, const char*, uint32_t) override {}
    void wakeUpTransThread() override {}
    void onDuplicatedUid(uint32_t) override {}

    ILinkSubscribeInfoDelegate delegate;
    ApLinkModule* ap = nullptr;
};

struct Text : mediaSox::Marshallable {
    std::string s;
    void marshal(mediaSox::Pack& p) const override { p << s; }
    void unmarshal(const mediaSox::Unpack&) override {}
};

// A frame as the access point sends it: length, URI, result code, body.
std::string frame(uint32_t uri, uint16_t resCode, const mediaSox::Marshallable& body) {
    mediaSox::Buffer buf;
    mediaSox::Pack p(buf);
    body.marshal(p);
    const std::string b(p.data(), p.size());
    mediaSox::Buffer out;
    mediaSox::Pack f(out);
    f.push_uint32(static_cast<uint32_t>(b.size() + 10)).push_uint32(uri).push_uint16(resCode);
    f.push(b.data(), b.size());
    return std::string(f.data(), f.size());
}

std::vector<std::string> groupsFrom(Reader& r) {
    std::vector<std::string> groups;
    for (uint32_t bits = r.u8(), i = 0; i < 4; ++i)
        if (bits >> i & 1) groups.push_back(kGroups[i]);
    return groups;
}

uint16_t resCodeFrom(Reader& r) { return r.u8() & 0x80 ? static_cast<uint16_t>(r.u16()) : 200; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The link logs every frame it reads and refuses: over a run that was
    // gigabytes on stderr, and the time to write them.
    Logger::m_instance.setLoggerCallback(nullptr);
    TimeUtils::create();
    TimerPool::create();
    UserInfo::create();
    AppIdInfo::create();
    UserInfo::instance()->setUid(kUid);
    AppIdInfo::instance()->setAppId(kAppId);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Reader r(data, size);
    Parent parent;
    ApLinkModule ap(&parent);
    parent.ap = &ap;
    bool stopped = false;
    uint32_t dropped = ap.droppedCount();
    for (int steps = 0; steps < 64 && !r.empty(); ++steps) {
        const uint32_t op = r.u8();
        std::string in;  // a frame from the access point, if this step has one
        switch (op % 12) {
            case 0:
            case 1: {  // a login answer: this user or another, success or not
                PApLoginRes res;
                res.appId = kAppId;
                const uint32_t pick = r.u8();
                res.uid = pick & 1 ? r.u32() : kUid;
                res.result = pick & 2 ? r.u8() % 4 : 0;
                res.wanIp = r.u32();
                in = frame(apUri::PApLoginRes, resCodeFrom(r), res);
                break;
            }
            case 2:
            case 3: {  // a batch join or leave result
                PApBatchGroup res;
                const uint32_t pick = r.u8();
                res.uid = pick & 1 ? r.u32() : kUid;
                res.appId = pick & 2 ? r.u32() : kAppId;
                res.groups = groupsFrom(r);
                in = frame(pick & 4 ? apUri::PApBatchLeaveGroupRes : apUri::PApBatchJoinGroupRes, resCodeFrom(r), res);
                break;
            }
            case 4: {  // a broadcast to some groups, its payload from the input
                PApBroadcastData bc;
                const uint32_t pick = r.u8();
                bc.uid = pick & 1 ? r.u32() : kUid;
                bc.appId = pick & 2 ? r.u32() : kAppId;
                bc.payloadUri = r.u32();
                bc.payload = r.bytes();
                bc.groups = groupsFrom(r);
                in = frame(apUri::PApBroadcastData, resCodeFrom(r), bc);
                break;
            }
            case 5: {  // a service status, or a ping answer
                PApServiceStatus st;
                st.serviceType = r.u8();
                st.status = static_cast<uint8_t>(r.u8());
                in = r.u8() & 1 ? frame(apUri::PApServiceStatusNotify, resCodeFrom(r), st)
                                : frame(apUri::PApPingRes, resCodeFrom(r), Text{});
                break;
            }
            case 6:  // any frame at all
                in = r.bytes();
                break;
            case 7:
            case 8: {  // the client's route messages, some of them made to wait for a login
                Text msg;
                msg.s = r.bytes();
                const uint32_t pick = r.u8();
                const bool force = pick & 1;
                switch (pick >> 1 & 3) {
                    case 0:
                        ap.sendMsg2Vg(777 << 8 | 1, msg, force);
                        break;
                    case 1:
                        ap.sendMsg2Sm(777 << 8 | 2, msg, force);
                        break;
                    case 2:
                        ap.sendMsg2StreamMgr(777 << 8 | 3, msg, force);
                        break;
                    default:
                        ap.sendMsg2Nimbo(777 << 8 | 4, msg.s, r.bytes());
                        break;
                }
                break;
            }
            case 9: {  // groups joined or left
                const std::vector<std::string> groups = groupsFrom(r);
                if (r.u8() & 1)
                    ap.sendBatchJoinGroup(groups);
                else
                    ap.sendBatchLeaveGroup(groups);
                ap.checkWaitJoinGroup();
                ap.checkWaitLeaveGroup();
                break;
            }
            case 10:
                ap.stopApLink();
                stopped = true;
                break;
            default:
                ap.startApLink();
                stopped = false;
                break;
        }
        const bool wasReady = ap.isApLinkReady();
        if (!in.empty()) ap.handle(in.data(), static_cast<uint32_t>(in.size()), 0, ap.link(), 0);
        check(ap.pendingCount() <= ApLinkModule::kMaxPending);
        check(ap.droppedCount() >= dropped);
        dropped = ap.droppedCount();
        // Once logged in, whatever waited for the login has gone out.
        if (ap.isApLinkReady() && !wasReady) check(ap.pendingCount() == 0);
        // No step here ticks the timer, which alone reopens a stopped link.
        if (stopped) check(ap.state() == ApLinkModule::kStopped && !ap.isApLinkReady());
    }
    ap.stopApLink();
    return 0;
}
