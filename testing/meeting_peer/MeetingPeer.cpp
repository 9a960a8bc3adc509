#include "testing/meeting_peer/MeetingPeer.h"

#include <algorithm>
#include <ctime>

#include "service_middleware/proto/orvane_meeting.pb.h"
#include "service_middleware/proto/orvane_meeting_broadcast.pb.h"
#include "service_middleware/proto/orvane_meetingroom.pb.h"
#include "service_middleware/proto/orvane_usergroup.pb.h"
#include "testing/signalling_peer/ServicePeer.h"

namespace orvane::testing {

namespace mtg = orvane::meeting;
namespace ug = orvane::usergroup;
namespace room = orvane::meetingroom;

namespace {

// Meeting status values: 0 scheduled, 1 in progress, 3 ended, 4 cancelled.
constexpr std::uint32_t kScheduled = 0, kRunning = 1, kEnded = 3, kCancelled = 4;

// Whether the user is asked for the meeting's password: everyone but its
// host, when it has one.
bool needsPassword(const MeetingPeer::Meeting& m, std::uint64_t uid) {
    return !m.joinPassword.empty() && m.host != uid;
}
constexpr std::uint32_t kRoleHost = 1, kRoleMember = 0;
constexpr std::uint32_t kInstantMeetingSeconds = 3600;
// Media rights of a member: 1 microphone allowed, 2 camera allowed.
constexpr std::uint32_t kMediaRights = 1 | 2;
// The host may also share his screen in his own meeting.
constexpr std::uint32_t kShareRight = 8, kHostRights = kMediaRights | kShareRight;
// What a member's status says he wants on as he enters: 1 his microphone,
// 2 his camera.
constexpr std::uint32_t kWantsMicrophone = 1, kWantsCamera = 2;
// The bits each member-right request owns: media 0 and 1, sharing 2 to 6.
constexpr std::uint32_t kMediaRightBits = 0x03, kShareRightBits = 0x7C;
// The share bits of a member's status: screen, video and whiteboard, as
// written and as broadcast.
constexpr std::uint32_t kShareStatusBits = 0x7C;

template <class Res>
std::string fail(std::uint32_t rescode, const std::string& description) {
    Res r;
    r.set_rescode(rescode);
    r.set_description(description);
    return r.SerializeAsString();
}

template <class Msg>
std::string bytesOf(const Msg& m) {
    return m.SerializeAsString();
}

template <class T>
std::vector<T> page(const std::vector<T>& all, std::uint32_t rows, std::uint32_t index) {
    std::vector<T> out;
    if (rows == 0) return out;
    const std::size_t from = static_cast<std::size_t>(rows) * index;
    for (std::size_t i = from; i < all.size() && i < from + rows; ++i) out.push_back(all[i]);
    return out;
}

}  // namespace

MeetingPeer::MeetingPeer() = default;

void MeetingPeer::setPushSink(PushSink sink) {
    std::lock_guard<std::mutex> l(mu_);
    sink_ = std::move(sink);
}

void MeetingPeer::push(MeetingPush p) {
    PushSink sink;
    {
        std::lock_guard<std::mutex> l(mu_);
        sink = sink_;
    }
    if (sink) sink(p);
}

void MeetingPeer::addUser(const Orvane::BaseUserInfo& user) {
    std::lock_guard<std::mutex> l(mu_);
    users_[user.uid()] = user;
}

void MeetingPeer::addGroupMember(std::uint64_t owner, const Orvane::GroupMember& member) {
    std::lock_guard<std::mutex> l(mu_);
    groups_[owner].push_back(member);
}

void MeetingPeer::setPresetDoc(std::string json) {
    std::lock_guard<std::mutex> l(mu_);
    presetDoc_ = std::move(json);
}

void MeetingPeer::failNext(const std::string& function, std::uint32_t rescode, std::string description) {
    std::lock_guard<std::mutex> l(mu_);
    faults_[function] = Raw{rescode, std::move(description), {}, false};
}

void MeetingPeer::setDown(const std::string& function, bool down) {
    std::lock_guard<std::mutex> l(mu_);
    if (down)
        down_.insert(function);
    else
        down_.erase(function);
}

void MeetingPeer::setListPaging(const std::string& function, ListPaging paging) {
    std::lock_guard<std::mutex> l(mu_);
    paging_[function] = paging;
}

void MeetingPeer::holdNext(const std::string& function) {
    std::lock_guard<std::mutex> l(holdMu_);
    held_[function] = false;
}

bool MeetingPeer::holding(const std::string& function) const {
    std::lock_guard<std::mutex> l(holdMu_);
    auto it = held_.find(function);
    return it != held_.end() && it->second;
}

void MeetingPeer::release(const std::string& function) {
    {
        std::lock_guard<std::mutex> l(holdMu_);
        held_.erase(function);
    }
    holdCv_.notify_all();
}

bool MeetingPeer::waitWhileHeld(const std::string& function) {
    std::unique_lock<std::mutex> l(holdMu_);
    auto it = held_.find(function);
    if (it == held_.end() || it->second) return !closing_;  // not held, or another call already waits
    it->second = true;
    ++waiters_;
    holdCv_.notify_all();
    holdCv_.wait(l, [&] { return closing_ || !held_.count(function); });
    --waiters_;
    holdCv_.notify_all();
    return !closing_;
}

// A call still held is let go unanswered, and the peer waits until it has
// left before its members go.
MeetingPeer::~MeetingPeer() {
    std::unique_lock<std::mutex> l(holdMu_);
    closing_ = true;
    held_.clear();
    holdCv_.notify_all();
    holdCv_.wait(l, [&] { return waiters_ == 0; });
}

void MeetingPeer::answerRawNext(const std::string& function, std::string bytes) {
    std::lock_guard<std::mutex> l(mu_);
    faults_[function] = Raw{0, {}, std::move(bytes), true};
}

std::vector<std::uint64_t> MeetingPeer::meetingIds() const {
    std::lock_guard<std::mutex> l(mu_);
    std::vector<std::uint64_t> ids;
    for (const auto& [id, m] : meetings_) ids.push_back(id);
    return ids;
}

std::optional<MeetingPeer::Meeting> MeetingPeer::meeting(std::uint64_t id) const {
    std::lock_guard<std::mutex> l(mu_);
    auto it = meetings_.find(id);
    if (it == meetings_.end()) return std::nullopt;
    return it->second;
}

void MeetingPeer::memberTimedOut(std::uint64_t meetingId, std::uint64_t uid) {
    std::lock_guard<std::mutex> l(mu_);
    auto it = meetings_.find(meetingId);
    if (it == meetings_.end()) return;
    letGo(it->second, uid);
    it->second.status.set_membercnt(static_cast<std::uint32_t>(it->second.members.size()));
}

void MeetingPeer::memberLeftRoom(std::uint32_t roomId, std::uint64_t uid) {
    std::lock_guard<std::mutex> l(mu_);
    for (auto& [_, m] : meetings_)
        if (std::uint32_t(m.status.roomid()) == roomId && m.status.status() < kEnded) {
            letGo(m, uid);
            m.status.set_membercnt(static_cast<std::uint32_t>(m.members.size()));
        }
}

std::optional<std::string> MeetingPeer::roomEntryPassword(std::uint32_t roomId, std::uint64_t uid) const {
    std::lock_guard<std::mutex> l(mu_);
    for (const auto& [_, m] : meetings_)
        if (std::uint32_t(m.status.roomid()) == roomId && m.status.status() < kEnded)
            return needsPassword(m, uid) ? std::optional<std::string>(m.joinPassword) : std::nullopt;
    return std::nullopt;
}

Orvane::MtgMemberStatus MeetingPeer::invitee(const std::string& entry) const {
    Orvane::MtgMemberStatus m;
    for (const auto& [uid, u] : users_)
        if (std::to_string(uid) == entry ||
            (!entry.empty() && (u.mobile() == entry || u.email() == entry || u.nick() == entry))) {
            m.set_member(uid);
            m.set_name(u.nick());
            return m;
        }
    m.set_name(entry);
    return m;
}

std::vector<std::string> MeetingPeer::calledFunctions() const {
    std::lock_guard<std::mutex> l(mu_);
    return called_;
}

std::optional<Orvane::Header> MeetingPeer::lastHeader() const {
    std::lock_guard<std::mutex> l(mu_);
    return lastHeader_;
}

std::string MeetingPeer::nowText(std::int64_t offsetSeconds) const {
    std::time_t t = std::time(nullptr) + offsetSeconds;
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

// The wanted bits of one who enters, from a template's bits for his role (a
// set bit turns that one on).
std::uint32_t MeetingPeer::wantedOnEntry(const Orvane::RoomTemplateInfo& t, bool host) {
    const std::uint32_t status = t.roomtemplatestatus();
    const std::uint32_t audio = host ? Orvane::THostaudio : Orvane::TFMemberaudio;
    const std::uint32_t video = host ? Orvane::TFHostvideo : Orvane::TFMembervideo;
    return ((status & audio) ? kWantsMicrophone : 0u) | ((status & video) ? kWantsCamera : 0u);
}

Orvane::MtgMemberStatus& MeetingPeer::enter(Meeting& m, std::uint64_t uid) const {
    auto& member = m.members[uid];
    member.set_member(uid);
    m.emptySince.reset();
    m.joined.insert(uid);
    if (std::find(m.entered.begin(), m.entered.end(), uid) == m.entered.end()) {
        m.entered.push_back(uid);
        member.set_jointime(nowText(0));
    }
    m.enteredAt.try_emplace(uid, std::chrono::steady_clock::now());
    return member;
}

void MeetingPeer::letGo(Meeting& m, std::uint64_t uid) {
    m.members.erase(uid);
    m.enteredAt.erase(uid);
    m.lockUntold.erase(uid);
    m.seenInRoom.erase(uid);
    m.entered.erase(std::remove(m.entered.begin(), m.entered.end(), uid), m.entered.end());
    if (m.members.empty() && m.status.status() == kRunning && !m.emptySince)
        m.emptySince = std::chrono::steady_clock::now();
}

void MeetingPeer::setEmptyMeetingLifetime(std::chrono::seconds lifetime) {
    std::lock_guard<std::mutex> l(mu_);
    emptyMeetingLifetime_ = lifetime;
}

void MeetingPeer::setRoomMembersSource(RoomMembersSource source) {
    std::lock_guard<std::mutex> l(mu_);
    roomMembers_ = std::move(source);
}

void MeetingPeer::setMemberTimeout(std::chrono::seconds timeout) {
    std::lock_guard<std::mutex> l(mu_);
    memberTimeout_ = timeout;
}

void MeetingPeer::timeOutAbsentMembers() {
    RoomMembersSource source;
    std::map<std::uint64_t, std::uint32_t> rooms;  // running meetings with members not seen in their room
    {
        std::lock_guard<std::mutex> l(mu_);
        source = roomMembers_;
        if (!source) return;
        for (const auto& [id, m] : meetings_)
            if (m.status.status() == kRunning && m.seenInRoom.size() < m.members.size())
                rooms[id] = std::uint32_t(m.status.roomid());
    }
    // The messaging service may ask this peer while it holds its own lock:
    // it is asked without ours.
    std::map<std::uint64_t, std::set<std::uint64_t>> present;
    for (const auto& [id, room] : rooms) present[id] = source(room);
    std::lock_guard<std::mutex> l(mu_);
    const auto now = std::chrono::steady_clock::now();
    for (const auto& [id, inRoom] : present) {
        auto it = meetings_.find(id);
        if (it == meetings_.end() || it->second.status.status() != kRunning) continue;
        Meeting& m = it->second;
        for (auto uid : inRoom)
            if (m.members.count(uid)) {
                m.seenInRoom.insert(uid);
                m.held = true;
            }
        std::vector<std::uint64_t> gone;
        for (const auto& [uid, _] : m.members) {
            const auto at = m.enteredAt.find(uid);
            if (!m.seenInRoom.count(uid) && at != m.enteredAt.end() && now - at->second >= memberTimeout_)
                gone.push_back(uid);
        }
        for (auto uid : gone) letGo(m, uid);
        m.status.set_membercnt(static_cast<std::uint32_t>(m.members.size()));
        if (!gone.empty() && m.members.empty() && !m.held) {
            m.status.set_status(kEnded);
            m.emptySince.reset();
        }
    }
}

void MeetingPeer::endEmptyMeetings() {
    const auto now = std::chrono::steady_clock::now();
    for (auto& [_, m] : meetings_)
        if (m.emptySince && m.status.status() == kRunning && now - *m.emptySince >= emptyMeetingLifetime_) {
            m.status.set_status(kEnded);
            m.emptySince.reset();
        }
}

namespace {

MeetingPeerAnswer answer(std::string data) {
    MeetingPeerAnswer a;
    a.data = std::move(data);
    return a;
}

MeetingPeerAnswer badRequest() { return {400, "bad request", {}}; }

std::uint32_t errCode(const std::string& err) { return err == "not found" ? kRescodeNotFound : kRescodeForbidden; }
const char* errText(const std::string& err) { return err == "not found" ? "会议不存在" : "没有权限"; }

}  // namespace

const std::map<std::pair<std::string, std::string>, MeetingPeer::Handler>& MeetingPeer::handlers() {
    // Made once and never destroyed: the peer answers on threads of its own
    // (as a server would), and one can still be answering while the process
    // exits, after a destroyed table would have gone.
    static const auto* table = new std::map<std::pair<std::string, std::string>, Handler>{
        {{"orvane_meeting", "vmtgMtgmgrMeetingJumpstart"}, &MeetingPeer::jumpstart},
        {{"orvane_meeting", "vmtgMtgmgrMeetingOrder"}, &MeetingPeer::order},
        {{"orvane_meeting", "vmtgMtgmgrMeetingModify"}, &MeetingPeer::modify},
        {{"orvane_meeting", "vmtgMtgmgrMeetingCancle"}, &MeetingPeer::cancel},
        {{"orvane_meeting", "vmtgMtgmgrQueryMeetingMemberInfo"}, &MeetingPeer::queryMemberInfo},
        {{"orvane_meeting", "vmtgMtgmgrQueryMeeting"}, &MeetingPeer::queryMeeting},
        {{"orvane_meeting", "vmtgMtgmgrMeetingEnd"}, &MeetingPeer::endMeeting},
        {{"orvane_meeting", "vmtgMtgmgrMeetingKickoff"}, &MeetingPeer::kickoff},
        {{"orvane_meeting", "vmtgMtgmgrUpdateMeetingHost"}, &MeetingPeer::updateHost},
        {{"orvane_meeting", "vmtgMtgmgrUpdateRoletype"}, &MeetingPeer::updateRoletype},
        {{"orvane_meeting", "vmtgMtgmgrUpdateAllMemberMedia"}, &MeetingPeer::updateAllMemberMedia},
        {{"orvane_meeting", "vmtgMtgmgrUpdateMeetingMemberMedia"}, &MeetingPeer::updateMemberRights},
        {{"orvane_meeting", "vmtgMtgmgrUpdateMeetingMemberShared"}, &MeetingPeer::updateMemberRights},
        {{"orvane_meeting", "vmtgMtgmgrMeetingLock"}, &MeetingPeer::lockMeeting},
        {{"orvane_meeting", "vmtgMtgmgrUpdateMeetingShareStatus"}, &MeetingPeer::updateShareStatus},
        {{"orvane_meeting", "vmtgMtgmgrQueryMeetingOnlineMemberList"}, &MeetingPeer::queryMemberList},
        {{"orvane_meeting", "vmtgMtgmgrQueryMeetingMemberList"}, &MeetingPeer::queryMemberList},
        {{"orvane_meeting", "vmtgMtgmgrQueryMeetingSchList"}, &MeetingPeer::queryMeetingList},
        {{"orvane_meeting", "vmtgMtgmgrQueryMeetingJoinList"}, &MeetingPeer::queryMeetingList},
        {{"orvane_meeting", "vmtgMtgmgrQueryMeetingEndList"}, &MeetingPeer::queryMeetingList},
        {{"orvane_meeting", "vmtgMtgmgrMeetingInvite"}, &MeetingPeer::invite},
        {{"orvane_meeting", "vmtgMtgmgrGetPresetDoc"}, &MeetingPeer::getPresetDoc},
        {{"orvane_usergroup", "vmtgGrpmgrGetUserinfo"}, &MeetingPeer::getUserinfo},
        {{"orvane_usergroup", "vmtgGrpmgrSetNick"}, &MeetingPeer::setNick},
        {{"orvane_usergroup", "vmtgGrpmgrMatchMember"}, &MeetingPeer::matchMember},
        {{"orvane_usergroup", "vmtgGrpmgrQueryGroupAllMember"}, &MeetingPeer::queryGroupAllMember},
        {{"orvane_meetingroom", "vmtgRoommgrQueryRoomTemplateInfo"}, &MeetingPeer::roomTemplate},
        {{"orvane_meetingroom", "vmtgRoommgrSetRoomTemplateInfo"}, &MeetingPeer::roomTemplate},
    };
    return *table;
}

MeetingPeerAnswer MeetingPeer::handle(const std::string& server, const std::string& function, const std::string& data) {
    MeetingPeerAnswer a;
    if (!waitWhileHeld(function)) {
        a.serverCode = 503;
        a.resMsg = "closing";
        return a;
    }
    timeOutAbsentMembers();
    Call call{function, data, {}};
    {
        std::lock_guard<std::mutex> l(mu_);
        called_.push_back(function);
        endEmptyMeetings();
        if (down_.count(function)) {
            a.serverCode = 503;
            a.resMsg = "service unavailable";
            return a;
        }
        if (auto f = faults_.find(function); f != faults_.end()) {
            Raw raw = f->second;
            faults_.erase(f);
            if (raw.raw) {
                a.data = raw.bytes;
                return a;
            }
            // Every response shares fields 2 and 3 (rescode, description).
            mtg::MeetingEndRes r;
            r.set_rescode(raw.rescode);
            r.set_description(raw.description);
            a.data = r.SerializeAsString();
            return a;
        }
        const auto& table = handlers();
        const auto h = table.find({server, function});
        if (h == table.end()) {
            // A service the peer plays, or one it does not.
            const auto first = table.lower_bound({server, std::string()});
            if (first != table.end() && first->first.first == server) return {404, "no such function", {}};
            return {404, "no such service", {}};
        }
        a = (this->*(h->second))(call);
    }
    for (auto& p : call.pushes) push(std::move(p));
    return a;
}

template <class Req>
bool MeetingPeer::read(const Call& c, Req& q) {
    if (!q.ParseFromString(c.data)) return false;
    lastHeader_ = q.hdr();
    return true;
}

void MeetingPeer::meetingPush(Call& c, std::uint64_t meetingId, const std::string& fn, std::string bytes) const {
    MeetingPush p;
    p.groupType = kMeetingGroupType;
    const auto it = meetings_.find(meetingId);
    p.groupId = it == meetings_.end() ? meetingId : it->second.status.roomid();
    p.functionName = fn;
    p.data = std::move(bytes);
    c.pushes.push_back(std::move(p));
}

void MeetingPeer::unicastTo(Call& c, std::uint64_t uid, const std::string& fn, std::string bytes) {
    MeetingPush p;
    p.unicast = true;
    p.uid = uid;
    p.functionName = fn;
    p.data = std::move(bytes);
    c.pushes.push_back(std::move(p));
}

MeetingPeer::Meeting* MeetingPeer::hostMeeting(std::uint64_t uid, std::uint64_t id, std::string& err) {
    auto it = meetings_.find(id);
    if (it == meetings_.end()) {
        err = "not found";
        return nullptr;
    }
    if (it->second.host != uid) {
        err = "forbidden";
        return nullptr;
    }
    return &it->second;
}

// A meeting as the service tells it: its organiser by his name too (what
// an invitation names him by), when the service knows him.
Orvane::MeetingStatus MeetingPeer::withOrganiser(Orvane::MeetingStatus st) const {
    if (auto owner = users_.find(st.originatoruid()); owner != users_.end())
        st.set_originatorname(owner->second.nick());
    return st;
}

// ---- orvane_meeting ----

MeetingPeerAnswer MeetingPeer::jumpstart(Call& c) {
    mtg::MeetingJumpstartReq q;
    if (!read(c, q)) return badRequest();
    Meeting m;
    m.status.set_meetingid(nextMeetingId_++);
    m.status.set_roomid(nextRoomId_++);
    m.status.set_originatoruid(q.uid());
    m.status.set_status(kRunning);
    // An instant meeting lasts an hour from now, as the service books it;
    // without a length its end would be its beginning in every list.
    m.status.set_begintime(nowText(0));
    m.status.set_duration(kInstantMeetingSeconds);
    m.host = q.uid();
    // An instant meeting is named after its organiser, as the service names
    // it, so that the lists can tell one from another.
    if (auto owner = users_.find(q.uid()); owner != users_.end() && !owner->second.nick().empty())
        m.status.set_title(owner->second.nick() + "的快速会议");
    else
        m.status.set_title("快速会议");
    auto& me = enter(m, q.uid());
    me.set_roletype(kRoleHost);
    me.set_memberfauthority(kHostRights);
    // The host's microphone and camera start as his room template says; the
    // client opens them from the wanted bits of his status.
    if (auto t = templates_.find(q.uid()); t != templates_.end()) me.set_memberfstatus(wantedOnEntry(t->second, true));
    mtg::MeetingJumpstartRes r;
    r.set_meetingid(m.status.meetingid());
    r.set_roomid(m.status.roomid());
    *r.mutable_memberstatus() = me;
    meetings_[m.status.meetingid()] = m;
    return answer(bytesOf(r));
}

MeetingPeerAnswer MeetingPeer::order(Call& c) {
    mtg::MeetingOrderReq q;
    if (!read(c, q)) return badRequest();
    if (q.title().empty() || q.duration() == 0)
        return answer(fail<mtg::MeetingOrderRes>(kRescodeBadRequest, "会议主题或时长无效"));
    Meeting m;
    m.status.set_meetingid(nextMeetingId_++);
    m.status.set_roomid(nextRoomId_++);
    m.status.set_originatoruid(q.uid());
    m.status.set_title(q.title());
    m.status.set_begintime(q.begintime());
    m.status.set_duration(q.duration());
    m.status.set_timezone(q.timezone());
    m.status.set_status(kScheduled);
    m.joinPassword = q.templateinfo().joinpasswd();
    m.host = q.uid();
    m.invited.assign(q.memberlist().begin(), q.memberlist().end());
    m.roomTemplate = q.templateinfo();
    m.roomTemplate->set_roomid(m.status.roomid());
    mtg::MeetingOrderRes r;
    r.set_meetingid(m.status.meetingid());
    r.set_meetingurl("https://meet.invalid/" + std::to_string(m.status.meetingid()));
    meetings_[m.status.meetingid()] = m;
    broadcast::VmtgMtgmgrMeetingOrder p;
    p.set_meetingid(m.status.meetingid());
    unicastTo(c, q.uid(), "VmtgMtgmgrMeetingOrder", bytesOf(p));
    return answer(bytesOf(r));
}

MeetingPeerAnswer MeetingPeer::modify(Call& c) {
    mtg::MeetingModifyReq q;
    if (!read(c, q)) return badRequest();
    std::string err;
    auto* m = hostMeeting(q.uid(), q.meetingid(), err);
    if (!m) return answer(fail<mtg::MeetingModifyRes>(errCode(err), errText(err)));
    m->status.set_title(q.title());
    m->status.set_begintime(q.begintime());
    m->status.set_duration(q.duration());
    m->invited.assign(q.memberlist().begin(), q.memberlist().end());
    m->joinPassword = q.templateinfo().joinpasswd();
    m->roomTemplate = q.templateinfo();
    m->roomTemplate->set_roomid(m->status.roomid());
    mtg::MeetingModifyRes r;
    r.set_meetingid(q.meetingid());
    return answer(bytesOf(r));
}

MeetingPeerAnswer MeetingPeer::cancel(Call& c) {
    mtg::MeetingCancleReq q;
    if (!read(c, q)) return badRequest();
    std::string err;
    auto* m = hostMeeting(q.uid(), q.meetingid(), err);
    if (!m) return answer(fail<mtg::MeetingCancleRes>(errCode(err), errText(err)));
    m->status.set_status(kCancelled);
    broadcast::VmtgMtgmgrMeetingCancle p;
    p.set_meetingid(q.meetingid());
    unicastTo(c, q.uid(), "VmtgMtgmgrMeetingCancle", bytesOf(p));
    return answer(bytesOf(mtg::MeetingCancleRes()));
}

MeetingPeerAnswer MeetingPeer::queryMemberInfo(Call& c) {
    mtg::QueryMeetingMemberInfoReq q;
    if (!read(c, q)) return badRequest();
    auto it = meetings_.find(q.meetingid());
    if (it == meetings_.end() || it->second.status.status() >= kEnded)
        return answer(fail<mtg::QueryMeetingMemberInfoRes>(kRescodeNotFound, "会议不存在"));
    if (it->second.locked && !it->second.members.count(q.uid()) && it->second.host != q.uid() &&
        it->second.status.originatoruid() != q.uid()) {
        // A lock keeps newcomers out; the host and the organiser come back
        // into their own meeting, or nobody could end it.
        return answer(fail<mtg::QueryMeetingMemberInfoRes>(kRescodeForbidden, "会议已锁定"));
    }
    auto& m = it->second;
    const bool isHost = m.host == q.uid(), known = m.members.count(q.uid()) != 0;
    auto& me = enter(m, q.uid());
    if (m.locked) m.lockUntold.insert(q.uid());
    me.set_roletype(isHost ? kRoleHost : kRoleMember);
    // Joiners get the meeting-wide rights; the host keeps his own (he has
    // both from the start), whatever the others may.
    if (!isHost)
        me.set_memberfauthority(m.allMedia);
    else if (!known)
        me.set_memberfauthority(kHostRights);
    // One who comes in starts his microphone and camera as the meeting's
    // template says for his role: a scheduled meeting's own, else the
    // host's room's. One already inside keeps what he has switched since.
    const Orvane::RoomTemplateInfo* t = m.roomTemplate ? &*m.roomTemplate : nullptr;
    if (!t)
        if (auto own = templates_.find(m.host); own != templates_.end()) t = &own->second;
    if (!known && t) me.set_memberfstatus(wantedOnEntry(*t, isHost));
    if (m.status.status() == kScheduled) m.status.set_status(kRunning);
    m.status.set_membercnt(static_cast<std::uint32_t>(m.members.size()));
    mtg::QueryMeetingMemberInfoRes r;
    r.set_roomid(m.status.roomid());
    r.set_needpasswd(needsPassword(m, q.uid()) ? 1 : 0);
    *r.mutable_memberstatus() = me;
    return answer(bytesOf(r));
}

MeetingPeerAnswer MeetingPeer::queryMeeting(Call& c) {
    mtg::QueryMeetingReq q;
    if (!read(c, q)) return badRequest();
    auto it = meetings_.find(q.meetingid());
    if (it == meetings_.end()) return answer(fail<mtg::QueryMeetingRes>(kRescodeNotFound, "会议不存在"));
    mtg::QueryMeetingRes r;
    *r.mutable_meetingstatus() = withOrganiser(it->second.status);
    // Like a listed meeting, the queried one carries its join password.
    if (!it->second.joinPassword.empty())
        (*r.mutable_meetingstatus()->mutable_ext())["JoinPasswd"] = it->second.joinPassword;
    return answer(bytesOf(r));
}

MeetingPeerAnswer MeetingPeer::endMeeting(Call& c) {
    mtg::MeetingEndReq q;
    if (!read(c, q)) return badRequest();
    std::string err;
    auto* m = hostMeeting(q.uid(), q.meetingid(), err);
    if (!m) return answer(fail<mtg::MeetingEndRes>(errCode(err), errText(err)));
    m->status.set_status(kEnded);
    broadcast::VmtgMtgmgrMeetingEnd p;
    p.set_meetingid(q.meetingid());
    for (auto& [uid, _] : m->members) unicastTo(c, uid, "VmtgMtgmgrMeetingEnd", bytesOf(p));
    return answer(bytesOf(mtg::MeetingEndRes()));
}

MeetingPeerAnswer MeetingPeer::kickoff(Call& c) {
    mtg::MeetingKickoffReq q;
    if (!read(c, q)) return badRequest();
    std::string err;
    auto* m = hostMeeting(q.uid(), q.meetingid(), err);
    if (!m) return answer(fail<mtg::MeetingKickoffRes>(errCode(err), errText(err)));
    letGo(*m, q.member());
    return answer(bytesOf(mtg::MeetingKickoffRes()));
}

MeetingPeerAnswer MeetingPeer::updateHost(Call& c) {
    mtg::UpdateMeetingHostReq q;
    if (!read(c, q)) return badRequest();
    std::string err;
    auto* m = hostMeeting(q.uid(), q.meetingid(), err);
    if (m && !m->members.count(q.member())) {
        m = nullptr;
        err = "not found";
    }
    if (!m) return answer(fail<mtg::UpdateMeetingHostRes>(errCode(err), errText(err)));
    m->members[m->host].set_roletype(kRoleMember);
    m->host = q.member();
    m->members[q.member()].set_roletype(kRoleHost);
    broadcast::VmtgMtgmgrUpdateMeetingHost p;
    p.set_meetingid(q.meetingid());
    p.set_member(q.member());
    p.set_memberfauthority(m->members[q.member()].memberfauthority());
    meetingPush(c, q.meetingid(), "VmtgMtgmgrUpdateMeetingHost", bytesOf(p));
    return answer(bytesOf(mtg::UpdateMeetingHostRes()));
}

MeetingPeerAnswer MeetingPeer::updateRoletype(Call& c) {
    mtg::UpdateMeetingMemberRoletypeReq q;
    if (!read(c, q)) return badRequest();
    std::string err;
    auto* m = hostMeeting(q.uid(), q.meetingid(), err);
    if (!m) return answer(fail<mtg::UpdateMeetingMemberRoletypeRes>(errCode(err), errText(err)));
    auto& mem = m->members[q.member()];
    mem.set_member(q.member());
    // A seat changes the seat bit only: the host stays host.
    mem.set_roletype((q.roletype() & ~kRoleHost) | (m->host == q.member() ? kRoleHost : 0));
    broadcast::VmtgMtgmgrUpdateRoletype p;
    p.set_meetingid(q.meetingid());
    p.set_member(q.member());
    p.set_roletype(q.roletype());
    p.set_memberfauthority(mem.memberfauthority());
    meetingPush(c, q.meetingid(), "VmtgMtgmgrUpdateRoletype", bytesOf(p));
    return answer(bytesOf(mtg::UpdateMeetingMemberRoletypeRes()));
}

MeetingPeerAnswer MeetingPeer::updateAllMemberMedia(Call& c) {
    mtg::UpdateAllMemberMediaReq q;
    if (!read(c, q)) return badRequest();
    std::string err;
    auto* m = hostMeeting(q.uid(), q.meetingid(), err);
    if (!m) return answer(fail<mtg::UpdateAllMemberMediaRes>(errCode(err), errText(err)));
    m->allMedia = q.memberfauthority();
    // Everyone's microphone and camera rights; share rights stay.
    for (auto& [uid, mem] : m->members)
        if (uid != m->host)
            mem.set_memberfauthority((mem.memberfauthority() & ~kMediaRightBits) |
                                     (q.memberfauthority() & kMediaRightBits));
    broadcast::VmtgMtgmgrUpdateAllMemberMedia p;
    p.set_meetingid(q.meetingid());
    p.set_memberfauthority(q.memberfauthority());
    meetingPush(c, q.meetingid(), "VmtgMtgmgrUpdateAllMemberMedia", bytesOf(p));
    return answer(bytesOf(mtg::UpdateAllMemberMediaRes()));
}

MeetingPeerAnswer MeetingPeer::updateMemberRights(Call& c) {
    const bool media = c.function == "vmtgMtgmgrUpdateMeetingMemberMedia";
    mtg::UpdateMeetingMemberMediaReq q;  // both requests share their field numbers
    if (!read(c, q)) return badRequest();
    std::string err;
    auto* m = hostMeeting(q.uid(), q.meetingid(), err);
    if (!m) return answer(fail<mtg::UpdateMeetingMemberMediaRes>(errCode(err), errText(err)));
    // Each request changes only its own rights: the media one the
    // microphone and camera bits, the share one the share bits; the member
    // keeps the others.
    const std::uint32_t bits = media ? kMediaRightBits : kShareRightBits;
    auto& mem = m->members[q.member()];
    mem.set_member(q.member());
    mem.set_memberfauthority((mem.memberfauthority() & ~bits) | (q.memberfauthority() & bits));
    broadcast::VmtgMtgmgrUpdatemeetingMemberMedia p;  // same layout as the share push
    p.set_meetingid(q.meetingid());
    p.set_member(q.member());
    p.set_memberfauthority(q.memberfauthority());
    meetingPush(c, q.meetingid(), media ? "VmtgMtgmgrUpdatemeetingMemberMedia" : "VmtgMtgmgrUpdatemeetingMemberShared",
                bytesOf(p));
    return answer(bytesOf(mtg::UpdateMeetingMemberMediaRes()));
}

MeetingPeerAnswer MeetingPeer::lockMeeting(Call& c) {
    mtg::MeetingLockReq q;
    if (!read(c, q)) return badRequest();
    std::string err;
    auto* m = hostMeeting(q.uid(), q.meetingid(), err);
    if (!m) return answer(fail<mtg::MeetingLockRes>(errCode(err), errText(err)));
    m->locked = q.opertype() == 0;
    // Everyone in it hears of the lock by the broadcast.
    m->lockUntold.clear();
    broadcast::VmtgMtgmgrMeetingLock p;
    p.set_meetingid(q.meetingid());
    p.set_opertype(q.opertype());
    meetingPush(c, q.meetingid(), "VmtgMtgmgrMeetingLock", bytesOf(p));
    return answer(bytesOf(mtg::MeetingLockRes()));
}

MeetingPeerAnswer MeetingPeer::updateShareStatus(Call& c) {
    mtg::UpdateMeetingShareStatusReq q;
    if (!read(c, q)) return badRequest();
    auto it = meetings_.find(q.meetingid());
    if (it == meetings_.end() || !it->second.members.count(q.uid()))
        return answer(fail<mtg::UpdateMeetingShareStatusRes>(kRescodeNotFound, "会议不存在"));
    // A start writes the status it names; a cancel names the share bits it
    // ends (0x54), which stored as they came a joiner's member list would
    // read as a video share that never ends.
    auto& status = it->second.members[q.uid()];
    status.set_memberfstatus(q.opertype() == 0 ? q.memberfstatus()
                                               : status.memberfstatus() & ~(q.memberfstatus() & kShareStatusBits));
    broadcast::VmtgMtgmgrUpdateMeetingShareStatus p;
    p.set_uid(q.uid());
    p.set_meetingid(q.meetingid());
    p.set_opertype(q.opertype());
    p.set_memberfstatus(q.memberfstatus());
    meetingPush(c, q.meetingid(), "VmtgMtgmgrUpdateMeetingShareStatus", bytesOf(p));
    return answer(bytesOf(mtg::UpdateMeetingShareStatusRes()));
}

MeetingPeerAnswer MeetingPeer::queryMemberList(Call& c) {
    mtg::QueryMeetingMemberListReq q;
    if (!read(c, q)) return badRequest();
    auto it = meetings_.find(q.meetingid());
    if (it == meetings_.end()) return answer(fail<mtg::QueryMeetingMemberListRes>(kRescodeNotFound, "会议不存在"));
    std::vector<Orvane::MtgMemberStatus> all;
    // The meeting's members are whom its organiser invited (joined or not),
    // then whoever else has entered it; the online list only who is in it.
    std::set<std::uint64_t> listed;
    if (c.function == "vmtgMtgmgrQueryMeetingMemberList")
        for (const auto& entry : it->second.invited) {
            auto mem = invitee(entry);
            if (mem.member() != 0) {
                if (!listed.insert(mem.member()).second) continue;
                if (auto j = it->second.members.find(mem.member()); j != it->second.members.end()) mem = j->second;
                if (mem.name().empty()) mem.set_name(invitee(entry).name());
            }
            all.push_back(mem);
        }
    // Then whoever else is in it, in the order they entered.
    for (auto uid : it->second.entered)
        if (auto j = it->second.members.find(uid); j != it->second.members.end() && listed.insert(uid).second)
            all.push_back(j->second);
    for (auto& [uid, mem] : it->second.members)
        if (!listed.count(uid)) all.push_back(mem);
    mtg::QueryMeetingMemberListRes r;
    r.set_rowstotal(static_cast<std::uint32_t>(all.size()));
    r.set_rows(q.rows());
    r.set_pageindex(q.pageindex());
    for (auto& mem : page(all, q.rows(), q.pageindex())) *r.add_memberstatus() = mem;
    tellTheLock(c, it->second, q.uid());
    return answer(bytesOf(r));
}

// A member who enters a locked meeting (only its host or organiser may, or
// one still in it, coming back) missed the lock's broadcast: he is told the
// lock on his own, by the same broadcast, once he has come in as far as to
// hear the meeting's broadcasts (the member list he asks for next), else
// his room shows it open and offers to lock it while newcomers are refused.
// The others heard it when it was locked.
void MeetingPeer::tellTheLock(Call& c, Meeting& m, std::uint64_t uid) {
    if (!m.locked || !m.lockUntold.erase(uid)) return;
    broadcast::VmtgMtgmgrMeetingLock lock;
    lock.set_meetingid(m.status.meetingid());
    lock.set_opertype(0);
    MeetingPush p;
    p.groupType = kMeetingGroupType;
    p.groupId = m.status.roomid();
    p.onlyTo = uid;
    p.functionName = "VmtgMtgmgrMeetingLock";
    p.data = bytesOf(lock);
    c.pushes.push_back(std::move(p));
}

MeetingPeerAnswer MeetingPeer::queryMeetingList(Call& c) {
    const std::string& function = c.function;
    mtg::QueryMeetingListReq q;
    if (!read(c, q)) return badRequest();
    std::vector<Orvane::MeetingStatus> all;
    const std::string uidText = std::to_string(q.uid());
    for (auto& [_, m] : meetings_) {
        bool mine = m.status.originatoruid() == q.uid() || m.joined.count(q.uid());
        // An invitee may have been named by his uid, mobile number, mail or
        // nickname.
        for (auto& s : m.invited) mine = mine || s == uidText || invitee(s).member() == q.uid();
        if (!mine) continue;
        const auto st = m.status.status();
        const bool ended = st == kEnded || st == kCancelled;
        if (function == "vmtgMtgmgrQueryMeetingSchList" && st != kScheduled) continue;
        if (function == "vmtgMtgmgrQueryMeetingJoinList" && (st == kCancelled || !m.joined.count(q.uid()))) continue;
        if (function == "vmtgMtgmgrQueryMeetingEndList" && !ended && st != 2) continue;
        // As the real service does, a listed meeting carries its join
        // password and link in `ext`.
        Orvane::MeetingStatus listed = withOrganiser(m.status);
        if (!m.joinPassword.empty()) (*listed.mutable_ext())["JoinPasswd"] = m.joinPassword;
        (*listed.mutable_ext())["MeetingUrl"] = "https://meet.invalid/" + std::to_string(m.status.meetingid());
        all.push_back(listed);
    }
    // The meetings a user has been in come newest first, as the service
    // lists them: the one he just left heads the list.
    if (function == "vmtgMtgmgrQueryMeetingJoinList")
        std::stable_sort(all.begin(), all.end(),
                         [](const auto& a, const auto& b) { return a.meetingid() > b.meetingid(); });
    const auto paging = paging_.count(function) ? paging_[function] : ListPaging::Honest;
    std::uint32_t index = q.pageindex();
    if (paging != ListPaging::Honest) {
        // Made-up scheduled meetings numbered from the page asked for on
        // (always the first page's when paging is ignored).
        if (paging == ListPaging::FirstPageAlways) index = 0;
        all.clear();
        // The same meetings answered again are never quite the same
        // records: a real service's fields move between two answers (a
        // time, a count); here each answer carries its number, so a client
        // cannot take the records for new ones by luck of the clock.
        const std::size_t answers = std::size_t(std::count(called_.begin(), called_.end(), function));
        const std::uint64_t rows = std::min<std::uint32_t>(q.rows(), 1000);
        const std::uint64_t first = static_cast<std::uint64_t>(index) * rows;
        for (std::uint64_t n = first; n < first + rows; ++n) {
            Orvane::MeetingStatus made;
            made.set_meetingid(990000000000ull + n);
            made.set_originatoruid(q.uid());
            made.set_title("会议 " + std::to_string(n));
            made.set_begintime(nowText(3600));
            made.set_duration(3600);
            made.set_status(kScheduled);
            if (paging == ListPaging::FirstPageAlways) (*made.mutable_ext())["Answer"] = std::to_string(answers);
            all.push_back(made);
        }
        index = 0;
    }
    mtg::QueryMeetingListRes r;
    r.set_rowstotal(static_cast<std::uint32_t>(all.size()));
    r.set_rows(q.rows());
    r.set_pageindex(q.pageindex());
    for (auto& s : page(all, q.rows(), index)) *r.add_meetingstatus() = s;
    return answer(bytesOf(r));
}

MeetingPeerAnswer MeetingPeer::invite(Call& c) {
    mtg::MeetingInviteReq q;
    if (!read(c, q)) return badRequest();
    auto it = meetings_.find(q.meetingid());
    if (it == meetings_.end()) return answer(fail<mtg::MeetingInviteRes>(kRescodeNotFound, "会议不存在"));
    for (auto& s : q.memberlist()) it->second.invited.push_back(s);
    mtg::MeetingInviteRes r;
    r.set_meetingid(q.meetingid());
    return answer(bytesOf(r));
}

MeetingPeerAnswer MeetingPeer::getPresetDoc(Call& c) {
    mtg::GetPresetDocReq q;
    if (!read(c, q)) return badRequest();
    mtg::GetPresetDocRes r;
    r.set_presetdoc(presetDoc_);
    return answer(bytesOf(r));
}

// ---- orvane_usergroup ----

MeetingPeerAnswer MeetingPeer::getUserinfo(Call& c) {
    ug::GetBaseUserInfoReq q;
    if (!read(c, q)) return badRequest();
    auto it = users_.find(q.uid());
    if (it == users_.end()) return answer(fail<ug::GetBaseUserInfoRes>(kRescodeNotFound, "用户不存在"));
    ug::GetBaseUserInfoRes r;
    *r.mutable_uinfo() = it->second;
    return answer(bytesOf(r));
}

MeetingPeerAnswer MeetingPeer::setNick(Call& c) {
    ug::SetUserNickReq q;
    if (!read(c, q)) return badRequest();
    auto it = users_.find(q.uid());
    if (it == users_.end()) return answer(fail<ug::GetBaseUserInfoRes>(kRescodeNotFound, "用户不存在"));
    if (!q.nick().empty()) it->second.set_nick(q.nick());
    if (!q.images().empty()) it->second.set_images(q.images());
    ug::GetBaseUserInfoRes r;
    *r.mutable_uinfo() = it->second;
    return answer(bytesOf(r));
}

MeetingPeerAnswer MeetingPeer::matchMember(Call& c) {
    ug::MatchMemberReq q;
    if (!read(c, q)) return badRequest();
    const Orvane::BaseUserInfo* found = nullptr;
    for (auto& [_, u] : users_)
        if (!q.member().empty() && (u.mobile() == q.member() || u.email() == q.member() || u.nick() == q.member()))
            found = &u;
    if (!found) return answer(fail<ug::MatchMemberRes>(kRescodeNotFound, "没有匹配的成员"));
    ug::MatchMemberRes r;
    r.set_uid(found->uid());
    r.set_nick(found->nick());
    return answer(bytesOf(r));
}

MeetingPeerAnswer MeetingPeer::queryGroupAllMember(Call& c) {
    ug::QueryGroupAllMemberReq q;
    if (!read(c, q)) return badRequest();
    std::vector<Orvane::GroupMember> all;
    if (auto it = groups_.find(q.request()); it != groups_.end()) all = it->second;
    ug::QueryGroupAllMemberRes r;
    r.set_rowstotal(static_cast<std::uint32_t>(all.size()));
    r.set_rows(q.rows());
    r.set_pageindex(q.pageindex());
    // Pages count from 1 here.
    if (q.pageindex() >= 1)
        for (auto& m : page(all, q.rows(), q.pageindex() - 1)) *r.add_groupmemberlist() = m;
    return answer(bytesOf(r));
}

// ---- orvane_meetingroom ----

MeetingPeerAnswer MeetingPeer::roomTemplate(Call& c) {
    const bool set = c.function == "vmtgRoommgrSetRoomTemplateInfo";
    room::SetRoomTemplateInfoReq q;  // the query request is a prefix of it
    if (!read(c, q)) return badRequest();
    std::uint64_t owner = 0;
    Meeting* ofMeeting = nullptr;
    if (q.requesttype() == Orvane::UID) {
        owner = q.request();
    } else if (q.requesttype() == Orvane::RoomID) {
        for (auto& [_, m] : meetings_)
            if (m.status.roomid() == q.request()) {
                owner = m.status.originatoruid();
                ofMeeting = &m;
            }
    }
    if (ofMeeting && ofMeeting->roomTemplate) {
        // A scheduled meeting's room is its own, with the template it was
        // ordered with.
        auto& t = *ofMeeting->roomTemplate;
        if (set) {
            t = q.templateinfo();
            t.set_roomid(ofMeeting->status.roomid());
        }
        room::SetRoomTemplateInfoRes r;
        *r.mutable_templateinfo() = t;
        return answer(bytesOf(r));
    }
    if (owner == 0) return answer(fail<room::SetRoomTemplateInfoRes>(kRescodeNotFound, "会议室不存在"));
    auto& t = templates_[owner];
    if (t.roomid() == 0) {
        t.set_roomid(nextRoomId_++);
        t.set_maxmember(100);
        // The owner's personal room, named as the service names it.
        const auto user = users_.find(owner);
        const std::string nick =
            user == users_.end() || user->second.nick().empty() ? std::to_string(owner) : user->second.nick();
        t.set_roomname(nick + "的会议室");
    }
    if (set) {
        const auto roomId = t.roomid();
        t = q.templateinfo();
        t.set_roomid(roomId);
    }
    room::SetRoomTemplateInfoRes r;
    *r.mutable_templateinfo() = t;
    return answer(bytesOf(r));
}

void MeetingPeer::install(ServicePeer& peer) {
    for (const auto& [key, _] : handlers()) {
        const auto& [server, function] = key;
        peer.setRpcHandler(server, function, [this, server = server, function = function](const RpcCall& call) {
            auto a = handle(server, function, call.requestData);
            RpcAnswer r;
            r.resCode = a.serverCode;
            r.resMsg = a.resMsg;
            r.data = a.data;
            return r;
        });
    }
    setPushSink([&peer](const MeetingPush& p) {
        PushFields f;
        f.serverName = p.serviceName;
        f.functionName = p.functionName;
        f.data = p.data;
        static std::atomic<std::uint64_t> seq{1};
        f.seqId = seq++;
        if (p.unicast)
            peer.unicast(p.uid, f);
        else if (p.onlyTo)
            peer.broadcastTo(p.onlyTo, p.groupType, p.groupId, f);
        else
            peer.broadcast(p.groupType, p.groupId, f);
    });
}

// ---- members whose clients vanished ----

void MeetingPeer::setReachSource(ReachSource source, std::chrono::seconds allowed) {
    std::lock_guard<std::mutex> l(mu_);
    reach_ = std::move(source);
    reachAllowed_ = allowed;
    unreachableSince_.clear();
}

std::vector<std::pair<std::uint32_t, std::uint64_t>> MeetingPeer::letGoUnreachable() {
    ReachSource reach;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> members;  // meeting, uid
    {
        std::lock_guard<std::mutex> l(mu_);
        reach = reach_;
        if (!reach) return {};
        for (const auto& [id, m] : meetings_)
            if (m.status.status() == kRunning)
                for (const auto& [uid, _] : m.members) members.emplace_back(id, uid);
    }
    // The other peers are asked without this peer's lock.
    std::set<std::pair<std::uint64_t, std::uint64_t>> unreachable;
    for (const auto& member : members)
        if (!reach(member.second)) unreachable.insert(member);
    std::vector<std::pair<std::uint32_t, std::uint64_t>> gone;
    std::lock_guard<std::mutex> l(mu_);
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(unreachableSince_, [&](const auto& e) { return !unreachable.count(e.first); });
    for (const auto& member : unreachable) {
        const auto since = unreachableSince_.emplace(member, now).first->second;
        auto it = meetings_.find(member.first);
        if (now - since < reachAllowed_ || it == meetings_.end() || it->second.status.status() != kRunning ||
            !it->second.members.count(member.second))
            continue;
        letGo(it->second, member.second);
        it->second.status.set_membercnt(static_cast<std::uint32_t>(it->second.members.size()));
        unreachableSince_.erase(member);
        gone.emplace_back(std::uint32_t(it->second.status.roomid()), member.second);
    }
    return gone;
}

}  // namespace orvane::testing
