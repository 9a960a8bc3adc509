#pragma once
// The meeting service test peer: in-memory users, groups, room templates and
// meetings answering the meeting ("orvane_meeting"), user-group
// ("orvane_usergroup") and meeting-room ("orvane_meetingroom") functions the
// client calls, with the meeting pushes (service "orvane") sent to the
// meeting's broadcast group or as unicasts to the members concerned.
//
// handle() takes the serialised request and answers the serialised response,
// so the peer plugs into the signalling peer's RPC handlers (install) or into
// a direct channel. Application errors are answered with server code 200 and
// a non-zero `rescode` with a `description`, as the real service does.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "service_middleware/proto/orvane_common.pb.h"

namespace orvane::testing {

class ServicePeer;

inline constexpr std::uint64_t kMeetingGroupType = 0x80000045ull;
inline constexpr std::uint32_t kRescodeNotFound = 3600001;
inline constexpr std::uint32_t kRescodeForbidden = 3600002;
inline constexpr std::uint32_t kRescodeBadRequest = 3600003;

struct MeetingPeerAnswer {
    std::uint32_t serverCode = 200;  // 404 for an unknown function
    std::string resMsg = "ok";
    std::string data;  // serialised response message
};

struct MeetingPush {
    bool unicast = false;
    std::uint64_t uid = 0;  // unicast target
    std::uint64_t groupType = 0, groupId = 0;
    // A broadcast told to this user's sessions alone (0: to the group).
    std::uint64_t onlyTo = 0;
    std::string serviceName = "orvane", functionName, data;
};

class MeetingPeer {
public:
    using PushSink = std::function<void(const MeetingPush&)>;

    MeetingPeer();
    ~MeetingPeer();
    MeetingPeer(const MeetingPeer&) = delete;
    MeetingPeer& operator=(const MeetingPeer&) = delete;

    MeetingPeerAnswer handle(const std::string& server, const std::string& function, const std::string& requestData);
    // Routes every function the peer knows through the signalling peer, and
    // its pushes to the peer's sessions.
    void install(ServicePeer& peer);
    void setPushSink(PushSink sink);

    // ---- seeding ----
    void addUser(const Orvane::BaseUserInfo& user);
    void addGroupMember(std::uint64_t owner, const Orvane::GroupMember& member);
    void setPresetDoc(std::string json);
    // The next answer to `function` carries this rescode and description.
    void failNext(const std::string& function, std::uint32_t rescode, std::string description);
    // The next answer to `function` is these bytes as they are.
    void answerRawNext(const std::string& function, std::string bytes);
    // An outage of one function: while it is down every call of it is
    // answered as by a service that cannot be reached (server code 503, no
    // data), until it is up again.
    void setDown(const std::string& function, bool down);
    // A slow server: the next call of `function` waits inside handle() until
    // release(function); holding() says whether it has arrived and waits.
    // A held call left at destruction is let go.
    void holdNext(const std::string& function);
    bool holding(const std::string& function) const;
    void release(const std::string& function);
    // How one of the meeting list functions pages. A hostile server may
    // answer every page full of meetings never sent before, however far the
    // paging goes, or answer the first page again whatever page is asked for
    // (a list that shifted, or paging it ignores; each answer's records carry
    // its number, as a real service's fields move between answers); both
    // lists are made up by
    // the peer, apart from the meetings it holds.
    enum class ListPaging { Honest, EndlessFullPages, FirstPageAlways };
    void setListPaging(const std::string& function, ListPaging paging);
    // A running meeting that nobody is in (its host and every member left
    // or timed out) ends after this long, as the service dissolves an empty
    // meeting; it is then listed ended. Five minutes unless set.
    void setEmptyMeetingLifetime(std::chrono::seconds lifetime);
    // Who is in a meeting's chat room (its room id, as the messaging service
    // has it). With it the peer lets go of a member of a running meeting who
    // has not come into its chat room within the member time-out (a minute
    // unless set), as the service lets go of a member whose client never
    // reports after entering: a start the client gave up on. A meeting
    // nobody ever came into ends with its last member so (it was never
    // held); one that was held waits its empty lifetime as above.
    using RoomMembersSource = std::function<std::set<std::uint64_t>(std::uint32_t roomId)>;
    void setRoomMembersSource(RoomMembersSource source);
    void setMemberTimeout(std::chrono::seconds timeout);
    // Whether a member's client still reaches the services: a signalling
    // link of his, or his media at the proxy. With it the peer lets go of a
    // member of a running meeting whose client has reached neither for the
    // time allowed (a minute unless set), as the service drops a member all
    // of whose links are gone: a client that vanished while the servers
    // were away, whose leave never came. letGoUnreachable looks once (the
    // runner looks as it goes, while its servers run) and answers the room
    // id and uid of each member it let go, for his chat room to let him go
    // too.
    using ReachSource = std::function<bool(std::uint64_t uid)>;
    void setReachSource(ReachSource source, std::chrono::seconds allowed = std::chrono::seconds(60));
    std::vector<std::pair<std::uint32_t, std::uint64_t>> letGoUnreachable();

    // Sends a push as the peer sends its own: to the push sink, which the
    // install routes to the signalling peer's sessions.
    void push(MeetingPush p);

    // ---- inspection ----
    struct Meeting {
        Orvane::MeetingStatus status;
        std::string joinPassword;
        bool locked = false;
        std::uint64_t host = 0;
        // The members' media rights meeting-wide (1 microphone, 2 camera):
        // a new meeting lets everyone use both until the host withholds them.
        std::uint32_t allMedia = 1 | 2;
        std::map<std::uint64_t, Orvane::MtgMemberStatus> members;
        // Who entered, in the order they came: the members' list gives them
        // so, each with the time he entered (`joinTime`, which the service
        // fills). A member who comes back without having been let go keeps
        // his place.
        std::vector<std::uint64_t> entered;
        // Whoever has entered it, also after he left: the meetings a user
        // has joined (and not seen end) are listed for him.
        std::set<std::uint64_t> joined;
        // As the organiser gave them: uids in decimal, or the mobile numbers,
        // addresses or names he typed.
        std::vector<std::string> invited;
        // The meeting's own room template: the one it was ordered or last
        // modified with, on the meeting's room (none for a quick start).
        std::optional<Orvane::RoomTemplateInfo> roomTemplate;
        // Since when nobody has been in it, while it runs empty.
        std::optional<std::chrono::steady_clock::time_point> emptySince;
        // When each member now in it entered, and those of them seen in its
        // chat room since; whether anyone ever came into its chat room.
        std::map<std::uint64_t, std::chrono::steady_clock::time_point> enteredAt;
        std::set<std::uint64_t> seenInRoom;
        bool held = false;
        // Who entered it while it was locked and has not been told so.
        std::set<std::uint64_t> lockUntold;
    };
    std::optional<Meeting> meeting(std::uint64_t id) const;
    // A member whose client fell silent (its process ended) is let go as the
    // service does after his time-out: he is no longer among the meeting's
    // members, so a member who joins later is not given him in the online list.
    void memberTimedOut(std::uint64_t meetingId, std::uint64_t uid);
    // A member who left the chat room of a meeting going on (its room id, as
    // the messaging service has it) is let go the same way: he has left the
    // meeting, and whoever joins after is not given him.
    void memberLeftRoom(std::uint32_t roomId, std::uint64_t uid);
    // The password a user must give to enter the chat room of a meeting
    // (its room id, as the messaging service has it: the low 32 bits), as
    // the member-info answer asks him for it: none for the meeting's
    // organiser, nor for a meeting without one.
    std::optional<std::string> roomEntryPassword(std::uint32_t roomId, std::uint64_t uid) const;
    // Every meeting's id, in the order they were made.
    std::vector<std::uint64_t> meetingIds() const;
    std::vector<std::string> calledFunctions() const;
    std::optional<Orvane::Header> lastHeader() const;

private:
    struct Raw {
        std::uint32_t rescode = 0;
        std::string description, bytes;
        bool raw = false;
    };
    std::string nowText(std::int64_t offsetSeconds) const;
    // The member enters the meeting: his record, with the time he came
    // unless he is there already.
    Orvane::MtgMemberStatus& enter(Meeting& m, std::uint64_t uid) const;
    // The member is let go (removed, timed out): a later entry is a new one.
    static void letGo(Meeting& m, std::uint64_t uid);
    // Ends the running meetings that have been empty for their lifetime.
    void endEmptyMeetings();
    // Lets go of the members past their time-out outside the chat room
    // (takes mu_ itself, and asks the room source without it).
    void timeOutAbsentMembers();
    // An invitee as the member list gives him: the user the entry names
    // (his uid, mobile, address or name) with his nick, else the entry
    // itself as a name without a uid.
    Orvane::MtgMemberStatus invitee(const std::string& entry) const;

    // Waits while `function` is held (the call has counted as arrived);
    // false once the peer is being destroyed.
    bool waitWhileHeld(const std::string& function);

    // One call being answered, under mu_: the function asked for, its
    // request, and the pushes it sends once mu_ is let go.
    struct Call {
        const std::string& function;
        const std::string& data;
        std::vector<MeetingPush> pushes;
    };
    using Handler = MeetingPeerAnswer (MeetingPeer::*)(Call&);
    // Every function the peer answers, by service and function name.
    static const std::map<std::pair<std::string, std::string>, Handler>& handlers();
    // Reads the call's request and keeps its header; false when it does
    // not parse.
    template <class Req>
    bool read(const Call& c, Req& q);
    // A meeting's broadcast, to its room's group (the one its members
    // subscribe), and a push to one user.
    void meetingPush(Call& c, std::uint64_t meetingId, const std::string& fn, std::string bytes) const;
    static void unicastTo(Call& c, std::uint64_t uid, const std::string& fn, std::string bytes);
    // Tells a member who entered a locked meeting and has not heard of the
    // lock since that it is locked.
    static void tellTheLock(Call& c, Meeting& m, std::uint64_t uid);
    // The meeting of a request, if the caller may act on it as host;
    // otherwise null, with err "not found" or "forbidden".
    Meeting* hostMeeting(std::uint64_t uid, std::uint64_t id, std::string& err);
    // A meeting as the service tells it: its organiser by his name too,
    // when the service knows him.
    Orvane::MeetingStatus withOrganiser(Orvane::MeetingStatus st) const;

    // ---- the handlers, one a function (some answer a family of them) ----
    MeetingPeerAnswer jumpstart(Call& c);
    MeetingPeerAnswer order(Call& c);
    MeetingPeerAnswer modify(Call& c);
    MeetingPeerAnswer cancel(Call& c);
    MeetingPeerAnswer queryMemberInfo(Call& c);
    MeetingPeerAnswer queryMeeting(Call& c);
    MeetingPeerAnswer endMeeting(Call& c);
    MeetingPeerAnswer kickoff(Call& c);
    MeetingPeerAnswer updateHost(Call& c);
    MeetingPeerAnswer updateRoletype(Call& c);
    MeetingPeerAnswer updateAllMemberMedia(Call& c);
    MeetingPeerAnswer updateMemberRights(Call& c);  // media or shared
    MeetingPeerAnswer lockMeeting(Call& c);
    MeetingPeerAnswer updateShareStatus(Call& c);
    MeetingPeerAnswer queryMemberList(Call& c);   // online or all
    MeetingPeerAnswer queryMeetingList(Call& c);  // scheduled, joined or ended
    MeetingPeerAnswer invite(Call& c);
    MeetingPeerAnswer getPresetDoc(Call& c);
    MeetingPeerAnswer getUserinfo(Call& c);
    MeetingPeerAnswer setNick(Call& c);
    MeetingPeerAnswer matchMember(Call& c);
    MeetingPeerAnswer queryGroupAllMember(Call& c);
    MeetingPeerAnswer roomTemplate(Call& c);  // query or set
    static std::uint32_t wantedOnEntry(const Orvane::RoomTemplateInfo& t, bool host);

    mutable std::mutex mu_;
    // Held calls: function -> whether its call has arrived. Apart from mu_,
    // which a held call must not keep.
    mutable std::mutex holdMu_;
    std::condition_variable holdCv_;
    std::map<std::string, bool> held_;
    int waiters_ = 0;
    bool closing_ = false;
    PushSink sink_;
    std::map<std::uint64_t, Orvane::BaseUserInfo> users_;
    std::map<std::uint64_t, std::vector<Orvane::GroupMember>> groups_;
    std::map<std::uint64_t, Orvane::RoomTemplateInfo> templates_;  // by owner uid
    std::map<std::uint64_t, Meeting> meetings_;
    std::map<std::string, Raw> faults_;
    std::set<std::string> down_;
    std::map<std::string, ListPaging> paging_;
    std::vector<std::string> called_;
    std::optional<Orvane::Header> lastHeader_;
    std::string presetDoc_;
    std::chrono::steady_clock::duration emptyMeetingLifetime_ = std::chrono::minutes(5);
    std::chrono::steady_clock::duration memberTimeout_ = std::chrono::minutes(1);
    RoomMembersSource roomMembers_;
    ReachSource reach_;
    std::chrono::steady_clock::duration reachAllowed_ = std::chrono::minutes(1);
    // Since when each member (meeting, uid) has been seen unreachable.
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::chrono::steady_clock::time_point> unreachableSince_;
    std::uint64_t nextMeetingId_ = 880001;
    std::uint64_t nextRoomId_ = 770001;
};

}  // namespace orvane::testing
