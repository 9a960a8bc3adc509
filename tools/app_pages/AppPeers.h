#pragma once
// Everything the desktop application talks to, on 127.0.0.1: the signalling
// peer with the account, meeting and messaging services (chat rooms, message
// queues) behind its access point, the media road (access point, proxy and
// relay, each room's members wired to each other), the analytics collector,
// the feedback and log service, the avatars' object storage, the log
// service that asks a user for his logs with the object storage they are put
// into, the media engine's remote configuration service, and a
// web server with the site's pages the application shows: the WeChat QR page
// and its callback, and a mobile-binding page that posts the binding message.
// A WeChat code handed out by the QR page first answers "bind a mobile number
// first" with the binding page's address; the binding page then completes the
// binding and hands the uid and a fresh credential to the application.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "testing/Stall.h"

namespace orvane::testing {

class AccountPeer;
class AnalyticsPeer;
class HttpTestServer;
class LogPeer;
class MeetingPeer;
class ObjectStoragePeer;
class MessagingPeer;
namespace media {
class MediaRoad;
}
class ServicePeer;
class SignallingPeer;
class TempDir;

class AppPeers {
public:
    // The login kit's application id the account peer expects.
    explicit AppPeers(std::string appId);
    ~AppPeers();
    AppPeers(const AppPeers&) = delete;
    AppPeers& operator=(const AppPeers&) = delete;

    // Fails (saying why on stderr) when ORVANE_WORLD_SERVER_SETTINGS says
    // what it cannot read.
    bool start();
    void stop();

    // The transport settings the remote configuration service sends the
    // media engines besides its own answer, by the name of their kind
    // ("TransCommonConfig", "TransVideoConfig", "TransAudioConfig") and key;
    // taken from ORVANE_WORLD_SERVER_SETTINGS at start when it is set:
    // "<kind>:<key>=<value>,<key>=<value>;<kind>:…". The world serves what
    // they switch on, as such servers do: common key 100 (proxy-machine
    // detection) brings the PA service with its detect machine, a video
    // key 119 (an RS-FEC type) the proxy's uplink receive counts; while any
    // are sent the media road prints what it sees of them once a second
    // ("  media road: …").
    // Without that variable the service sends the audio settings of this
    // world's meetings (worldServerSettings); a kind the variable names
    // takes the place of the world's own of that kind, as a push replaces
    // a kind's whole map in the engine.
    using ServerSettings = std::map<std::string, std::map<std::uint32_t, std::uint32_t>>;
    static ServerSettings worldServerSettings();
    void setServerSettings(ServerSettings settings) { serverSettings_ = std::move(settings); }
    // False for a text out of that form (a kind of letters, keys and values
    // unsigned 32-bit numbers).
    static bool parseServerSettings(const std::string& text, ServerSettings& out);

    // The settings the application needs, as environment variables.
    std::map<std::string, std::string> environment() const;
    std::uint16_t accessPointPort() const;
    std::vector<std::uint16_t> lookupPorts() const;
    std::uint16_t mediaAccessPointPort() const;
    std::string webBaseUrl() const;

    // A user with a password (the account peer) and a profile (meeting peer).
    std::uint64_t addUser(const std::string& account, const std::string& password, const std::string& nick);
    // The same under a uid of the caller's (0 when it is another's).
    std::uint64_t addUser(const std::string& account, const std::string& password, const std::string& nick,
                          std::uint64_t uid);
    // A user the meeting service knows (a profile) without an account: a
    // meeting bot, which signs in on the signalling peer by its uid.
    // Someone who makes his account by signing in or registering with a
    // code (any mobile number or address) is given one by himself.
    void addMeetingUser(std::uint64_t uid, const std::string& nick);
    // A WeChat code for `uid` whose first login asks for a mobile binding.
    void addWechatCodeNeedingBinding(const std::string& code, std::uint64_t uid);

    AccountPeer& accounts() { return *accounts_; }
    MeetingPeer& meetings() { return *meetings_; }
    MessagingPeer& messaging() { return *messaging_; }
    media::MediaRoad& mediaRoad() { return *media_; }
    ServicePeer& service() { return *service_; }
    // The signalling road itself (lookup and access point), to stop and start again.
    SignallingPeer& signalling() { return *signalling_; }
    HttpTestServer& web() { return *web_; }
    AnalyticsPeer& analytics() { return *analytics_; }
    // The feedback and log service: takes every feedback (with its logs).
    HttpTestServer& feedback() { return *feedback_; }
    // The log service: asks a user's program for his logs (a pull notify on
    // his signalling link) and hands it credentials for its object storage,
    // where the program puts them as one zip; the task id it asked under.
    std::uint64_t askForLogs(std::uint64_t uid);
    // The users signed in now (on a connection still open).
    std::set<std::uint64_t> signedIn() const;
    // Whether his program hears the log service's asks: its log upload
    // starts with its messaging sign-in, which its first meeting makes (he
    // has been in a meeting's chat room on the connection he is signed in
    // on). An ask before that is lost.
    bool logServiceReaches(std::uint64_t uid);
    // Asks him for his logs now when the log service reaches him (the task
    // id), else once it does (0: followLogAsks asks him then).
    std::uint64_t askForLogsWhenReached(std::uint64_t uid);
    // The asks made since for users who were waiting, each with its task id;
    // a waiting user who signed out is given up (task 0).
    std::vector<std::pair<std::uint64_t, std::uint64_t>> followLogAsks();
    // The task ids the programs acknowledged, in order.
    std::vector<std::uint64_t> logTasksAcknowledged() const;
    // Every archive the log storage has taken, in order: its object key and
    // bytes.
    std::vector<std::pair<std::string, std::string>> uploadedLogs() const;
    // What the programs reported of their tasks: function ("PullResult") and
    // the record's text.
    std::vector<std::pair<std::string, std::string>> logResults() const;
    // The remote configuration service the media engine asks when it starts:
    // it answers the engine's module with settings that restate what the
    // engine has without them.
    HttpTestServer& remoteConfig() { return *remoteConfig_; }
    // Makes one service of the world misbehave (Stall::Off: behave again):
    // "signin" (the account services), "meetings" (meeting, user-group and
    // meeting-room services), "messaging" (chats, chat rooms and their
    // queues), "media" (the media proxy at a join: hold and status only),
    // "config" (the remote configuration service),
    // "analytics" (the collector and its configuration), "feedback" (the
    // feedback and log upload), "storage" (the avatars), "web" (the pages).
    // False for a name not among them, or a mode the service does not have.
    bool setStall(const std::string& service, Stall mode);
    static std::vector<std::string> stallServices();

    // The binding page's origin check: the page posts to whichever origin
    // served it; a page served from another port is "foreign".
    std::string foreignBindingUrl() const;

    // One look at the meetings' members (the runner's, while its servers
    // run): a member whose client has had no signalling link bound and no
    // media on the proxy for a minute (or the time set) leaves his meeting
    // and its chat room.
    void letGoVanishedMembers();
    void setVanishedMemberTime(std::chrono::seconds allowed);

private:
    // The client of an access-point session has gone: the user bound on it
    // leaves every meeting's chat room unless another link of his is bound.
    void clientGone(int session);
    // Whether a link of the user's client is bound at the access point, or
    // his media is on the proxy.
    bool reaches(std::uint64_t uid) const;
    // The meeting service's profile and the media road's name of a user.
    // The account he signs in with is his mobile number or his address:
    // the profile carries it, as an invitation may name him by either.
    void addProfile(std::uint64_t uid, const std::string& nick, const std::string& account = {});
    // The user has a profile: signing in by code does not make another.
    void markProfiled(std::uint64_t uid);

    std::string appId_;
    std::unique_ptr<SignallingPeer> signalling_;
    std::unique_ptr<ServicePeer> service_;
    std::shared_ptr<AccountPeer> accounts_;
    std::unique_ptr<MeetingPeer> meetings_;
    std::unique_ptr<MessagingPeer> messaging_;
    std::unique_ptr<media::MediaRoad> media_;
    std::unique_ptr<HttpTestServer> web_;
    std::unique_ptr<HttpTestServer> foreign_;
    // The avatar storage: keeps every PUT (its signature is not checked
    // here) by its path, with its content type, for the GETs of it.
    std::unique_ptr<HttpTestServer> storage_;
    std::mutex storedMu_;
    std::map<std::string, std::pair<std::string, std::string>> stored_;
    std::unique_ptr<AnalyticsPeer> analytics_;
    std::unique_ptr<HttpTestServer> feedback_;
    std::unique_ptr<HttpTestServer> remoteConfig_;
    ServerSettings serverSettings_ = worldServerSettings();
    std::unique_ptr<LogPeer> logs_;
    std::unique_ptr<ObjectStoragePeer> logStorage_;
    // The log storage's certificate, the trust anchor the program is given.
    std::unique_ptr<TempDir> files_;
    std::string logStorageCaFile_;
    std::uint64_t logTasks_ = 0;
    std::set<std::uint64_t> logAsksWaiting_;
    // The sign-ins (connection, its count of sign-ins) whose program's log
    // upload runs.
    std::set<std::pair<int, std::size_t>> signInsLogsReach_;
    // Keys made up for this run.
    std::string updateKey_, avatarKey_, logStorageKey_;
    std::map<std::string, std::uint64_t> bindingCodes_;  // code -> uid
    // The uids the meeting service has a profile of (the account RPCs'
    // thread adds to them).
    std::mutex profiledMu_;
    std::set<std::uint64_t> profiled_;
};

}  // namespace orvane::testing
