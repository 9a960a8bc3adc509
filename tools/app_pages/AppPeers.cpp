#include "tools/app_pages/AppPeers.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <random>
#include <utility>

#include <nlohmann/json.hpp>

#include "login/proto/account_login.pb.h"
#include "login/proto/account_register.pb.h"
#include "login/proto/account_thirdlogin.pb.h"
#include "analytics/base/StatvoSettings.h"
#include "login/sdk/CreditHelper.h"
#include "testing/HttpTestServer.h"
#include "testing/TempDir.h"
#include "testing/account_peer/AccountPeer.h"
#include "testing/account_peer/AccountPeerAnswers.h"
#include "testing/account_peer/AccountPeerRoutes.h"
#include "testing/analytics_peer/AnalyticsPeer.h"
#include "tools/app_pages/AppPages.h"
#include "testing/log_peer/LogPeer.h"
#include "testing/media_room/MediaRoad.h"
#include "testing/meeting_peer/MeetingPeer.h"
#include "testing/messaging_peer/MessagingPeer.h"
#include "testing/object_storage_peer/ObjectStoragePeer.h"
#include "testing/signalling_peer/ServicePeer.h"
#include "testing/signalling_peer/SignallingPeer.h"

namespace orvane::testing {

namespace {
// The name a new account starts with, as the service gives one: "用户" and
// the mobile number's last four digits, or an address's name.
std::string newcomerNick(const std::string& user) {
    if (const auto at = user.find('@'); at != std::string::npos) return user.substr(0, at);
    return "用户" + user.substr(user.size() > 4 ? user.size() - 4 : 0);
}

// Who an account RPC that may make an account is for.
std::string accountUserOf(const std::string& function, const std::string& request) {
    if (function == "LoginBySms") {
        QarnApp::LoginServer::SmsLoginReq q;
        return q.ParseFromString(request) ? q.user() : std::string();
    }
    if (function == "RegisterBySms") {
        QarnApp::LoginServer::SmsRegisterReq q;
        return q.ParseFromString(request) ? q.user() : std::string();
    }
    QarnApp::LoginServer::RegisterByCodeReq q;
    return q.ParseFromString(request) ? q.user() : std::string();
}

HttpResponse html(std::string body) {
    auto r = HttpResponse::withStatus(200, std::move(body));
    r.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
    return r;
}
}  // namespace

AppPeers::AppPeers(std::string appId) : appId_(std::move(appId)) {
    signalling_ = std::make_unique<SignallingPeer>(SignallingPeer::Options{1, 0, 1, 0});
    service_ = std::make_unique<ServicePeer>(*signalling_);
    accounts_ = std::make_shared<AccountPeer>(appId_, CreditHelper::RequestKey());
    routeAccountRpcs(*service_, accounts_);
    // Signing in with a code makes the account of a number the service did
    // not know, and registering makes one: its user then has a profile at
    // the meeting service as every other account of the world has (his
    // name in the home window, his media in a meeting).
    for (const auto& [server, function] : {std::pair{"QarnApp.LoginServer.LoginObj", "LoginBySms"},
                                           std::pair{"QarnApp.RegisterServer.RegisterObj", "RegisterBySms"},
                                           std::pair{"QarnApp.RegisterServer.RegisterObj", "RegisterByCode"}}) {
        service_->setRpcHandler(server, function, [this](const RpcCall& call) {
            RpcAnswer answer;
            answer.data = accounts_->handle(call.serverName, call.functionName, call.requestData).value_or("");
            const std::string user = accountUserOf(call.functionName, call.requestData);
            if (auto uid = user.empty() ? std::nullopt : accounts_->uidOf(user)) {
                std::lock_guard<std::mutex> l(profiledMu_);
                if (!profiled_.count(*uid)) {
                    profiled_.insert(*uid);
                    addProfile(*uid, newcomerNick(user), user);
                }
            }
            return answer;
        });
    }
    meetings_ = std::make_unique<MeetingPeer>();
    meetings_->install(*service_);
    messaging_ = std::make_unique<MessagingPeer>();
    messaging_->install(*service_, *signalling_);
    // The messaging service lets into a meeting's chat room only who gives its password.
    messaging_->setRoomPasswordSource(
        [m = meetings_.get()](std::uint32_t room, std::uint64_t uid) { return m->roomEntryPassword(room, uid); });
    // Who entered a meeting and never came into its chat room (a start his
    // program gave up on) is let go after the member time-out.
    meetings_->setRoomMembersSource([m = messaging_.get()](std::uint32_t room) { return m->members(room); });
    // Who leaves a meeting's chat room has left the meeting.
    messaging_->setRoomLeaveListener(
        [m = meetings_.get()](std::uint32_t room, std::uint64_t uid) { m->memberLeftRoom(room, uid); });
    // A client whose link ends (its program crashed or was killed) is gone
    // from the meetings' chat rooms at once, as the access layer tells the
    // services of a dropped link, unless another link of his is bound.
    signalling_->setClientGoneHandler([this](int session) { clientGone(session); });
    setVanishedMemberTime(std::chrono::minutes(1));
    media_ = std::make_unique<media::MediaRoad>();
    web_ = std::make_unique<HttpTestServer>();
    foreign_ = std::make_unique<HttpTestServer>();
    storage_ = std::make_unique<HttpTestServer>();
    {
        // The collector shares the texts the client signs and keys with.
        const statvo::StatvoSettings texts;
        analytics_ = std::make_unique<AnalyticsPeer>(
            AnalyticsPeer::Options{texts.signingText, texts.listKeyText, texts.configKeyText});
    }
    feedback_ = std::make_unique<HttpTestServer>();
    remoteConfig_ = std::make_unique<HttpTestServer>();
    // Keys made up for this run: nothing fixed is built into the peers.
    std::random_device rd;
    const char* alphabet = "0123456789abcdef";
    for (int i = 0; i < 32; ++i) updateKey_ += alphabet[rd() % 16];
    for (int i = 0; i < 40; ++i) avatarKey_ += alphabet[rd() % 16];
    for (int i = 0; i < 40; ++i) logStorageKey_ += alphabet[rd() % 16];
    // The log service on the signalling road, and the storage its credentials
    // name (HTTPS with a certificate made for this run).
    logs_ = std::make_unique<LogPeer>();
    logs_->install(*service_);
    files_ = std::make_unique<TempDir>("orvane-app-peers-files");
    const auto certificate = TestCertificate::generate();
    logStorageCaFile_ = certificate.writeCertificate((*files_ / "log-storage-ca.pem").string());
    logStorage_ = std::make_unique<ObjectStoragePeer>(certificate);
}

AppPeers::~AppPeers() { stop(); }

void AppPeers::clientGone(int session) {
    std::uint64_t uid = 0;
    const auto logins = service_->logins();
    for (const auto& l : logins)
        if (l.session == session) uid = l.uid;
    if (uid == 0) return;
    std::set<int> live;
    for (const auto& s : signalling_->sessions()) live.insert(s->id());
    for (const auto& l : logins)
        if (l.uid == uid && l.session != session && live.count(l.session)) return;
    for (const auto id : meetings_->meetingIds())
        if (const auto m = meetings_->meeting(id)) messaging_->expireMember(std::uint32_t(m->status.roomid()), uid);
}

bool AppPeers::reaches(std::uint64_t uid) const {
    if (media_->reaches(media::MediaRoad::mediaUidOf(std::to_string(uid)))) return true;
    std::set<int> live;
    for (const auto& s : signalling_->sessions()) live.insert(s->id());
    for (const auto& l : service_->logins())
        if (l.uid == uid && live.count(l.session)) return true;
    return false;
}

void AppPeers::setVanishedMemberTime(std::chrono::seconds allowed) {
    meetings_->setReachSource([this](std::uint64_t uid) { return reaches(uid); }, allowed);
}

void AppPeers::letGoVanishedMembers() {
    for (const auto& [room, uid] : meetings_->letGoUnreachable()) messaging_->expireMember(room, uid);
}

bool AppPeers::parseServerSettings(const std::string& text, ServerSettings& out) {
    ServerSettings read;
    const auto number = [](const std::string& t, std::uint32_t& v) {
        if (t.empty() || t.size() > 10 || t.find_first_not_of("0123456789") != std::string::npos) return false;
        const unsigned long long n = std::strtoull(t.c_str(), nullptr, 10);
        v = std::uint32_t(n);
        return n <= 0xFFFFFFFFull;
    };
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find(';', at), text.size());
        const std::string part = text.substr(at, end - at);
        at = end + 1;
        const auto colon = part.find(':');
        if (colon == std::string::npos || colon == 0) return false;
        const std::string kind = part.substr(0, colon);
        if (!std::all_of(kind.begin(), kind.end(), [](unsigned char c) { return std::isalpha(c); })) return false;
        auto& keys = read[kind];
        for (std::size_t k = colon + 1; k <= part.size();) {
            const std::size_t comma = std::min(part.find(',', k), part.size());
            const std::string pair = part.substr(k, comma - k);
            k = comma + 1;
            const auto eq = pair.find('=');
            std::uint32_t key = 0, value = 0;
            if (eq == std::string::npos || !number(pair.substr(0, eq), key) || !number(pair.substr(eq + 1), value))
                return false;
            keys[key] = value;
        }
    }
    out = std::move(read);
    return true;
}

AppPeers::ServerSettings AppPeers::worldServerSettings() {
    // The audio map a meeting service pushes: the engine's own values where
    // it keeps them, and a low-delay jitter buffer of at least
    // kMeetingLowDelayMinBuffer ms (key 32). The buffer the engine measures
    // on a quiet network is some 65 ms, shorter than a lost packet's repair
    // takes: the publisher resends once two later packets are acknowledged
    // and again only after its 100-ms resend interval, and a viewer asks the
    // proxy again for what it misses on its own hop. At 5 % loss on every
    // hop one frame in forty then came after its play time and the bursts
    // held 1-6 holes of 25-65 ms in 20 s. A floor of 150 ms covers one
    // resend round, and left a hole of 25-65 ms in three of 26 such
    // stretches, where a frame needed a second round; 200 ms covers that
    // too, and left none in 16.
    constexpr std::uint32_t kMeetingLowDelayMinBuffer = 200, kAll = 0xFFFFFFFF;
    return {{"TransAudioConfig",
             {{1, 0},        {7, 4},     {8, 1},     {9, 0},     {10, 0},    {11, 0},
              {12, 0},       {13, 0},    {14, 0},    {16, 1064}, {23, kAll}, {24, kAll},
              {26, kAll},    {27, kAll}, {28, kAll}, {29, kAll}, {31, 0},    {32, kMeetingLowDelayMinBuffer},
              {34, 1800000}, {37, 0}}}};
}

bool AppPeers::start() {
    bool given = false;
    if (const char* text = std::getenv("ORVANE_WORLD_SERVER_SETTINGS"); text != nullptr && *text != '\0') {
        ServerSettings read;
        if (!parseServerSettings(text, read)) {
            std::fprintf(stderr, "ORVANE_WORLD_SERVER_SETTINGS is not \"<kind>:<key>=<value>,...;<kind>:...\": %s\n",
                         text);
            return false;
        }
        for (auto& [kind, keys] : read) serverSettings_[kind] = std::move(keys);
        given = !read.empty();
    }
    const auto setting = [this](const char* kind, std::uint32_t key) {
        const auto k = serverSettings_.find(kind);
        if (k == serverSettings_.end()) return std::uint32_t(0);
        const auto v = k->second.find(key);
        return v == k->second.end() ? std::uint32_t(0) : v->second;
    };
    if (setting("TransCommonConfig", 100) != 0) media_->answerProxyMachineDetection();
    if (setting("TransVideoConfig", 119) != 0) media_->countUplinkReceipts();
    if (given)
        media_->setEvidenceLog([](const std::string& said) {
            std::printf("  media road: %s\n", said.c_str());
            std::fflush(stdout);
        });
    if (!signalling_->start() || !media_->start() || !web_->start() || !foreign_->start() || !storage_->start() ||
        !analytics_->start() || !feedback_->start() || !remoteConfig_->start() || !logStorage_->start())
        return false;
    // Credentials of this run's making for the log storage, handed out by the
    // log service ("GetOssToken") to whoever it asked for his logs.
    logStorage_->addCredentials("LOGS-AK", logStorageKey_, "LOGS-TOKEN");
    logs_->setCredentials({{"code", 0},
                           {"msg", "succ"},
                           {"accessKeyId", "LOGS-AK"},
                           {"accessKeySecret", logStorageKey_},
                           {"securityToken", "LOGS-TOKEN"},
                           {"bucketName", "logs"},
                           {"bucketDns", "logs.storage.invalid"},
                           {"endpoint", logStorage_->endpointHost()},
                           {"expiration", 0}});
    // The media engine's module "sdk": no H.265 decoding offered and no
    // transcoding of what it plays, as the engine has it without an answer,
    // so a person's meeting is the one the defaults give; any other module
    // has nothing.
    // The transport settings of this world go with them, each kind as one
    // entry whose value is the JSON text of its keys.
    nlohmann::json engineConfigs =
        nlohmann::json::array({nlohmann::json::array({"sdk", "all", "h265Support", "0"}),
                               nlohmann::json::array({"sdk", "all", "PlayTranscodingMap", "{}"})});
    for (const auto& [kind, keys] : serverSettings_) {
        nlohmann::json value = nlohmann::json::object();
        for (const auto& [key, v] : keys) value[std::to_string(key)] = v;
        engineConfigs.push_back(nlohmann::json::array({"sdk", "all", kind, value.dump()}));
    }
    const std::string engineAnswer = nlohmann::json{{"code", 0}, {"configs", engineConfigs}}.dump();
    remoteConfig_->route("POST", "/configs/httpQuery", [engineAnswer](const HttpRequest& r) {
        const auto body = nlohmann::json::parse(r.body, nullptr, false);
        const bool engine = body.is_object() && body.value("module", std::string()) == "sdk";
        return HttpResponse::json(engine ? engineAnswer : R"({"code":0,"configs":[]})");
    });
    // A feedback is taken without an answer body, as the service does.
    feedback_->respond("POST", "/userFeedback", HttpResponse::withStatus(204));
    // The update service: no newer version.
    web_->respond("POST", "/api/check/OrvaneMac/check4update",
                  HttpResponse::json(R"({"code":1,"message":"no update"})"));
    // The avatars' storage keeps what each PUT stores and gives it back to a
    // GET of the same name, as the program's header and the other members'
    // lists fetch a picture from the address its upload answered.
    storage_->setFallback([this](const HttpRequest& r) {
        std::lock_guard<std::mutex> g(storedMu_);
        if (r.method == "PUT") {
            stored_[r.path] = {r.header("Content-Type"), r.body};
            return HttpResponse::withStatus(200);
        }
        const auto it = stored_.find(r.path);
        if (r.method != "GET" || it == stored_.end()) return HttpResponse::withStatus(404);
        HttpResponse a = HttpResponse::withStatus(200, it->second.second);
        a.headers.push_back({"Content-Type", it->second.first.empty() ? "image/png" : it->second.first});
        return a;
    });
    web_->route("GET", "/WxQrLogin.html", [this](const HttpRequest&) {
        std::string code = bindingCodes_.empty() ? "no-code" : bindingCodes_.begin()->first;
        return html(qrLoginPage(code));
    });
    web_->route("GET", "/WxQrLoginCallback.html", [](const HttpRequest&) { return html(qrCallbackPage()); });
    // The binding page completes the binding on the server (a third-party
    // login that issues the account's credential) and hands the result to
    // the application through its script message.
    auto binding = [this](const HttpRequest& r) {
        auto it = r.queryParams.find("code");
        auto bound = it == r.queryParams.end() ? bindingCodes_.end() : bindingCodes_.find(it->second);
        if (bound == bindingCodes_.end()) return HttpResponse::withStatus(404, "unknown binding");
        ThirdloginReq req;
        req.set_channel("wechat");
        req.set_token(bound->first);
        auto answer =
            accounts_->handle("QarnApp.ThirdloginServer.ThirdloginObj", "Thirdlogin", req.SerializeAsString());
        ThirdloginRsp rsp;
        std::string credit;
        if (answer && rsp.ParseFromString(*answer)) {
            auto data = nlohmann::json::parse(rsp.data(), nullptr, false);
            if (data.is_object() && data.contains("loginToken") && data["loginToken"].is_string())
                credit = data["loginToken"].get<std::string>();
        }
        auto name = r.queryParams.count("message") ? r.queryParams.at("message") : std::string("lgnBindMobileSuccess");
        return html(bindingPage(name, std::to_string(bound->second), credit, "微信昵称",
                                "https://web.orvane.invalid/avatar.png"));
    };
    web_->route("GET", "/bind.html", binding);
    foreign_->route("GET", "/bind.html", binding);
    return true;
}

void AppPeers::stop() {
    if (signalling_) signalling_->stop();
    if (media_) media_->stop();
    if (web_) web_->stop();
    if (foreign_) foreign_->stop();
    if (storage_) storage_->stop();
    if (analytics_) analytics_->stop();
    if (feedback_) feedback_->stop();
    if (remoteConfig_) remoteConfig_->stop();
    if (logStorage_) logStorage_->stop();
}

std::uint64_t AppPeers::askForLogs(std::uint64_t uid) {
    // Task ids of this run: a program ignores a task id it has had before.
    const std::uint64_t task = std::uint64_t(std::time(nullptr)) * 1000 + ++logTasks_;
    return logs_->pushPullNotify(*service_, uid, task) > 0 ? task : 0;
}

std::set<std::uint64_t> AppPeers::signedIn() const {
    std::set<std::uint64_t> out;
    for (const auto& [session, uid] : service_->signedIn()) out.insert(uid);
    return out;
}

bool AppPeers::logServiceReaches(std::uint64_t uid) {
    std::set<std::uint64_t> inARoom;
    for (const auto id : meetings_->meetingIds())
        if (const auto m = meetings_->meeting(id))
            for (const auto member : messaging_->members(std::uint32_t(m->status.roomid()))) inARoom.insert(member);
    // A sign-in is told apart from a later one on the same connection (a
    // sign-out closes his messaging and with it his log upload) by how many
    // sign-ins the connection has had.
    std::map<int, std::size_t> signIns;
    for (const auto& l : service_->logins()) ++signIns[l.session];
    const auto messagingSessions = messaging_->sessionsOf(uid);
    bool reached = false;
    for (const auto& [session, who] : service_->signedIn()) {
        if (who != uid) continue;
        const std::pair<int, std::size_t> signIn{session, signIns[session]};
        // In a chat room, his messaging sign-in is done and with it his log
        // upload has started; it runs for as long as he stays signed in.
        if (inARoom.count(uid) && messagingSessions.count(session)) signInsLogsReach_.insert(signIn);
        reached = reached || signInsLogsReach_.count(signIn);
    }
    return reached;
}

std::uint64_t AppPeers::askForLogsWhenReached(std::uint64_t uid) {
    if (logServiceReaches(uid)) {
        logAsksWaiting_.erase(uid);
        return askForLogs(uid);
    }
    logAsksWaiting_.insert(uid);
    return 0;
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> AppPeers::followLogAsks() {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    if (logAsksWaiting_.empty()) return out;
    const auto now = signedIn();
    for (auto it = logAsksWaiting_.begin(); it != logAsksWaiting_.end();) {
        const std::uint64_t uid = *it;
        if (!now.count(uid)) {
            out.emplace_back(uid, 0);
            it = logAsksWaiting_.erase(it);
        } else if (logServiceReaches(uid)) {
            out.emplace_back(uid, askForLogs(uid));
            it = logAsksWaiting_.erase(it);
        } else {
            ++it;
        }
    }
    return out;
}

std::vector<std::uint64_t> AppPeers::logTasksAcknowledged() const {
    std::vector<std::uint64_t> out;
    for (const auto& ack : logs_->acks())
        if (ack.is_object() && ack.contains("taskId") && ack["taskId"].is_number_integer())
            out.push_back(ack["taskId"].get<std::uint64_t>());
    return out;
}

std::vector<std::pair<std::string, std::string>> AppPeers::uploadedLogs() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (auto& put : logStorage_->puts())
        if (put.status == 200 && put.signatureOk) out.emplace_back(put.key, put.body);
    return out;
}

std::vector<std::pair<std::string, std::string>> AppPeers::logResults() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (auto& r : logs_->results()) out.emplace_back(r.function, r.body.dump());
    return out;
}

std::uint16_t AppPeers::accessPointPort() const { return signalling_->accessPointPorts().at(0); }
std::vector<std::uint16_t> AppPeers::lookupPorts() const { return signalling_->lookupPorts(); }
std::uint16_t AppPeers::mediaAccessPointPort() const { return media_->accessPointPort(); }
std::string AppPeers::webBaseUrl() const { return web_->baseUrl(); }
std::vector<std::string> AppPeers::stallServices() {
    return {"signin", "meetings", "messaging", "media", "config", "analytics", "feedback", "storage", "web"};
}

bool AppPeers::setStall(const std::string& service, Stall mode) {
    auto onServers = [&](std::initializer_list<const char*> servers) {
        for (const char* server : servers) service_->setStall(server, mode);
        return true;
    };
    if (service == "signin")
        return onServers({"QarnApp.LoginServer.LoginObj", "QarnApp.RegisterServer.RegisterObj",
                          "QarnApp.ThirdloginServer.ThirdloginObj", "QarnApp.QrServer.QrObj"});
    if (service == "meetings") return onServers({"orvane_meeting", "orvane_usergroup", "orvane_meetingroom"});
    if (service == "media") {
        // The media proxy at a member's join: it takes the login and never
        // answers, or refuses it; it has no other of the modes.
        if (mode != Stall::Off && mode != Stall::Hold && mode != Stall::WrongStatus) return false;
        media_->proxy().setAnswerLogin(mode != Stall::Hold);
        media_->proxy().setReject(mode == Stall::WrongStatus ? 1 : 0);
        return true;
    }
    if (service == "messaging") {
        for (const auto& server : messaging_->serverNames()) service_->setStall(server, mode);
        return true;
    }
    HttpTestServer* http = service == "config"      ? remoteConfig_.get()
                           : service == "analytics" ? &analytics_->http()
                           : service == "feedback"  ? feedback_.get()
                           : service == "storage"   ? storage_.get()
                           : service == "web"       ? web_.get()
                                                    : nullptr;
    if (!http) return false;
    http->setStall(mode);
    return true;
}

std::string AppPeers::foreignBindingUrl() const { return foreign_->baseUrl() + "/bind.html"; }

std::map<std::string, std::string> AppPeers::environment() const {
    return {
        {"ORVANE_SIGNALLING_HOST", "127.0.0.1"},
        {"ORVANE_SIGNALLING_PORT", std::to_string(accessPointPort())},
        {"ORVANE_MEDIA_HOST", "127.0.0.1"},
        {"ORVANE_ANALYTICS_HOST", "127.0.0.1:" + std::to_string(analytics_->port())},
        {"ORVANE_FEEDBACK_URL", feedback_->baseUrl()},
        {"ORVANE_REMOTE_CONFIG_URL", remoteConfig_->baseUrl()},
        {"ORVANE_MEDIA_PORT", std::to_string(mediaAccessPointPort())},
        {"ORVANE_WEB_BASE_URL", webBaseUrl()},
        {"ORVANE_ALLOW_LOOPBACK_HTTP", "1"},
        {"ORVANE_APP_ID", appId_},
        {"ORVANE_UPDATE_SERVICE_URL", webBaseUrl()},
        {"ORVANE_UPDATE_SIGNING_KEY", updateKey_},
        {"ORVANE_AVATAR_STORAGE_HOST", "localhost:" + storage_->baseUrl().substr(storage_->baseUrl().rfind(':') + 1)},
        {"ORVANE_AVATAR_ACCESS_ID", "AK0001"},
        {"ORVANE_AVATAR_SIGNING_KEY", avatarKey_},
        {"ORVANE_LOG_STORAGE_CA_FILE", logStorageCaFile_}};
}

std::uint64_t AppPeers::addUser(const std::string& account, const std::string& password, const std::string& nick) {
    std::uint64_t uid = accounts_->addAccount(account, password);
    markProfiled(uid);
    addProfile(uid, nick, account);
    return uid;
}

std::uint64_t AppPeers::addUser(const std::string& account, const std::string& password, const std::string& nick,
                                std::uint64_t uid) {
    if (accounts_->addAccount(account, password, uid) != uid) return 0;
    markProfiled(uid);
    addProfile(uid, nick, account);
    return uid;
}

void AppPeers::addMeetingUser(std::uint64_t uid, const std::string& nick) {
    markProfiled(uid);
    addProfile(uid, nick);
}

void AppPeers::markProfiled(std::uint64_t uid) {
    std::lock_guard<std::mutex> l(profiledMu_);
    profiled_.insert(uid);
}

void AppPeers::addProfile(std::uint64_t uid, const std::string& nick, const std::string& account) {
    media_->addTextUid(std::to_string(uid));
    // His screen share: the capture helper joins the room under his sub-uid.
    constexpr std::uint64_t kSubUidBit = 0x800000000ull;
    media_->addTextUid(std::to_string(uid | kSubUidBit));
    Orvane::BaseUserInfo u;
    u.set_uid(uid);
    u.set_nick(nick);
    // Numbers sign in with their country code before them ("0086…"); the
    // profile and an invitation give the number as a person types it.
    if (account.find('@') != std::string::npos) {
        u.set_email(account);
    } else if (!account.empty() &&
               std::all_of(account.begin(), account.end(), [](unsigned char c) { return std::isdigit(c); })) {
        u.set_mobile(account.rfind("0086", 0) == 0 ? account.substr(4) : account);
    }
    meetings_->addUser(u);
}

void AppPeers::addWechatCodeNeedingBinding(const std::string& code, std::uint64_t uid) {
    accounts_->addThirdToken("wechat", code, uid);
    bindingCodes_[code] = uid;
    accounts_->setNextAnswer(kAccountFnThirdLogin, thirdLoginNeedsMobile(webBaseUrl() + "/bind.html?code=" + code));
}

}  // namespace orvane::testing
