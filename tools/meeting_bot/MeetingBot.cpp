#include "tools/meeting_bot/MeetingBot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "analytics/delivery/Transport.h"
#include "client/account/OVLoginManager.h"
#include "client/account/OVServiceSetup.h"
#include "client/room/OVVoltaneRoom.h"
#include "client/meeting/OVMeeting.h"
#include "client/meeting/OVParlenManager.h"
#include "media/sdk/api/VoltaneEngine.h"
#include "media/sdk/api/ZQLiveExternalCamera.h"
#include "media/sdk/api/VoltaneVideoFrameObservers.h"
#include "platform/coreaudio/HalDevice.h"
#include "platform/coreaudio/VirtualAudioDevice.h"
#include "platform/coremedia/CoreMedia.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/NotificationCenter.h"
#include "service_middleware/component/OVServiceShell.h"
#include "shared/OVSettings.h"
#include "tools/meeting_bot/BotPattern.h"
#include "tools/meeting_bot/BotScreenShare.h"
#include "tools/meeting_bot/PatternSource.h"

namespace orvane::testing::bot {

namespace {

constexpr double kRate = 48000;

// What the engine reports, as the bot waits on it.
class EngineEvents : public VoltaneEventDelegate {
public:
    void voltaneEngineOnJoinRoomSuccess(VoltaneEngine&, const std::string& room, const std::string&, int64_t) override {
        joinedRoom = room;
        if (onJoined) onJoined();
    }
    // The meeting session hears of each join report.
    std::function<void()> onJoined;
    void voltaneEngineOnLeaveRoomWithStats(VoltaneEngine&, const VoltaneRtcRoomStats&) override {
        ++leaves;
        videos.clear();
    }
    // The members whose video (camera or screen share) the room offers the
    // bot, as the engine subscribes them.
    void voltaneEngineOnRemoteVideoStopped(VoltaneEngine&, bool stopped, const std::string& uid) override {
        // The bot's own share comes back from the room as the product's
        // does: no member's video, neither watched nor counted.
        if (onRoomVideo && !onRoomVideo(uid, stopped)) return;
        if (stopped)
            videos.erase(uid);
        else
            videos.insert(uid);
        if (onVideo) onVideo(uid, stopped);
    }
    // The room's calls follow the room's video streams (the camera's tier);
    // false for the bot's own share.
    std::function<bool(const std::string& uid, bool stopped)> onRoomVideo;
    void voltaneEngineOnTokenWillExpire(VoltaneEngine&, const std::string&) override {
        if (onToken) onToken();
    }
    void voltaneEngineTokenRequest(VoltaneEngine&) override {
        if (onToken) onToken();
    }
    std::function<void()> onToken;
    // Told of each change once the bot watches the videos it is given.
    std::function<void(const std::string& uid, bool stopped)> onVideo;
    std::string joinedRoom;
    int leaves = 0;
    std::set<std::string> videos;
};

// The last decoded picture of each video the bot watches, as the engine's
// decode threads hand them over. A decoder makes a new buffer for each
// picture, so holding the last one keeps it as it was.
class DecodedPictures : public VoltaneVideoDecodeFrameObserver {
public:
    void onVideoDecodeFrame(const platform::CVPixelBufferRef& picture, uint64_t, const std::string& uid) override {
        std::lock_guard<std::mutex> g(m_mutex);
        if (picture) m_last[uid] = picture;
    }
    platform::CVPixelBufferRef last(const std::string& uid) const {
        std::lock_guard<std::mutex> g(m_mutex);
        const auto it = m_last.find(uid);
        return it == m_last.end() ? nullptr : it->second;
    }
    void forget(const std::string& uid) {
        std::lock_guard<std::mutex> g(m_mutex);
        m_last.erase(uid);
    }
    void clear() {
        std::lock_guard<std::mutex> g(m_mutex);
        m_last.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::map<std::string, platform::CVPixelBufferRef> m_last;
};

// The files of the bot's SDKs (user defaults, keychain, caches) below its
// data root: this process's home folders pointed there.
void homeBelow(const std::filesystem::path& root) {
    if (root.empty()) return;
    for (auto [name, sub] : {std::pair{"HOME", "home"}, std::pair{"XDG_CONFIG_HOME", "config"},
                             std::pair{"XDG_DATA_HOME", "data"}, std::pair{"XDG_CACHE_HOME", "cache"}}) {
        const auto dir = root / sub;
        std::error_code made;
        std::filesystem::create_directories(dir, made);
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace,
                                     made);
        ::setenv(name, dir.c_str(), 1);
    }
}

}  // namespace

// The meeting session's news of the bot's own record, on the main queue.
struct MeetingBot::SessionEvents : OVMeetingDelegate {
    std::function<void()> changed;
    std::function<void(const std::string&)> exited;
    void didUpdateMeeting() override { tell(); }
    void didUpdateMember(const OVMemberInfoPtr& m) override {
        if (m && m->isMe()) tell();
    }
    void didSelfChangeRole(bool) override { tell(); }
    void didMemberListReady(bool whileJoin) override {
        if (whileJoin) firstList = true;
        tell();
    }
    void didJoinMediaRoom() override { mediaJoined = true; }
    void didMediaJoinTimeOut() override { mediaGivenUp = true; }
    // The first member list after the join, whose choices the session has
    // applied; the media join's outcome.
    bool firstList = false, mediaJoined = false, mediaGivenUp = false;
    void didExitMeetingWithReason(const std::string& reason) override {
        if (exited) exited(reason);
    }
    void tell() {
        if (changed) changed();
    }
};

struct MeetingBot::Media {
    std::shared_ptr<coreaudio::VirtualAudioDevice> device;
    std::shared_ptr<VoltaneEngine> engine;
    std::shared_ptr<EngineEvents> events = std::make_shared<EngineEvents>();
    // The media bridge's room calls, on the bot's engine.
    OVVoltaneRoom room;
    std::shared_ptr<PatternSource> source;
    // The meeting the bot is in, and what it hears of it.
    std::shared_ptr<OVMeeting> session;
    std::shared_ptr<SessionEvents> sessionEvents = std::make_shared<SessionEvents>();
    std::shared_ptr<RoomMedia> roomMedia;
    // The videos the bot is given: a canvas each, their last pictures.
    std::shared_ptr<DecodedPictures> pictures = std::make_shared<DecodedPictures>();
    std::map<std::string, std::shared_ptr<VoltaneView>> canvases;
    // The microphone's bursts, let through by the device's capture thread
    // while the bot speaks.
    std::shared_ptr<engine::ToneBursts> bursts;
    std::shared_ptr<std::atomic<bool>> speaking = std::make_shared<std::atomic<bool>>(false);
    MeetingBot::MemberState state;
    // The screen share's helper while the bot shares.
    ScreenShareProcess share;
};

// The bot's media as the meeting session switches it: its room on its
// engine, its camera being the pattern and its microphone the tone. The
// system asks no permission here.
struct MeetingBot::RoomMedia : OVMeetingMedia {
    explicit RoomMedia(MeetingBot& bot) : bot(bot) {}
    void joinRoom(const std::string& roomId) override {
        auto login = OVLoginManager::sharedInstance();
        bot.m_media->room.joinRoom(roomId, login->opt().value_or(""), login->stringUid());
    }
    bool hasJoinRoom() const override {
        return !bot.m_mediaRoom.empty() && bot.m_media->events->joinedRoom == bot.m_mediaRoom;
    }
    std::string localUid() const override { return OVLoginManager::sharedInstance()->stringUid(); }
    void enableLocalAudio(bool on) override {
        bot.m_media->room.enableLocalAudio(on);
        bot.m_media->state.microphone = on;
    }
    void enableLocalVideo(bool on) override { bot.switchCamera(on); }
    bool hasEnabledLocalVideo() const override { return bot.m_media->room.hasEnabledLocalVideo(); }
    MeetingBot& bot;
};

MeetingBot::MeetingBot(MeetingBotOptions options) : m_options(std::move(options)), m_media(std::make_unique<Media>()) {
    m_media->roomMedia = std::make_shared<RoomMedia>(*this);
}

MeetingBot::~MeetingBot() {
    if (m_joined) leave();
    if (m_media->engine) {
        m_media->room.setEngine(nullptr);
        m_media->engine.reset();
        VoltaneEngine::destroyEngine();
        platform::drainMainQueue();
    }
    if (m_started) {
        OVLoginManager::setToastPresenter(nullptr);
        OVServiceSetup::teardown();
        OVServiceShell::install({});
        // As the application stops its services: the analytics sender's own
        // queue stops here, before the process's end takes the libraries it
        // uses down (OpenSSL's clean-up at exit raced its digest).
        statvo::Transport::resetSharedObject();
    }
}

std::uint64_t MeetingBot::uid() const {
    const std::uint64_t signedIn = m_started ? OVLoginManager::sharedInstance()->uid() : 0;
    return signedIn ? signedIn : m_options.uid;
}

bool MeetingBot::until(const std::function<bool()>& done) {
    return platform::drainMainQueueUntil(done, m_options.bound);
}

std::int64_t MeetingBot::fail(const std::string& step, std::int64_t code, const std::string& message) {
    m_lastError = step + ": " + std::to_string(code) + (message.empty() ? "" : " " + message);
    std::fprintf(stderr, "meeting bot %llu: join failed at %s\n", (unsigned long long)uid(), m_lastError.c_str());
    return code == 0 ? -1 : code;
}

bool MeetingBot::start() {
    if (m_started) return true;
    homeBelow(m_options.dataRoot);

    // The servers as the application's settings give them (its environment
    // under a runner): the signalling server, the media road, the remote
    // configuration and report services.
    const OVSettings settings = OVSettings::load();
    if (!settings.signallingConfigured()) {
        m_lastError = "no signalling server in the settings (ORVANE_SIGNALLING_HOST, ORVANE_SIGNALLING_PORT)";
        return false;
    }
    OVSettings::setCurrent(settings);

    // The client's services as the application's launch starts them: the
    // requests carry the signed-in uid; the bot has no loading indicator, and
    // its toasts go to its log.
    OVServiceShell::install({[] { return OVLoginManager::sharedInstance()->uid(); }, nullptr, nullptr,
                             [](const std::string& text) { std::fprintf(stderr, "meeting bot: %s\n", text.c_str()); }});
    // Then the application's start-up, in its order, without the parts the
    // bot has not (file logger, crash reporter, log upload, analytics,
    // reachability).
    OVServiceSetup::startUp({});
    m_started = true;

    // The sign-in with account and password, as the login window's form
    // does; done once the login manager has the user's profile.
    std::string said;
    OVLoginManager::setToastPresenter([&said](const std::string& text, double) { said = text; });
    auto& centre = platform::NotificationCenter::defaultCenter();
    int outcome = 0;  // 1 signed in, -1 refused
    bool profile = false;
    platform::ScopedObserver ok(
        centre, centre.addObserver(OVLoginSuccessNotification, [&](const platform::Notification&) { outcome = 1; }));
    platform::ScopedObserver refused(
        centre, centre.addObserver(OVLoginErrorNotification, [&](const platform::Notification&) { outcome = -1; }));
    platform::ScopedObserver user(centre, centre.addObserver(OVLoginUserInfoNotification,
                                                             [&](const platform::Notification&) { profile = true; }));
    if (m_options.account.empty()) {
        m_lastError = "no account to sign in with (the options' account and password)";
        return false;
    }
    auto login = OVLoginManager::sharedInstance();
    login->accountLogin(m_options.account, m_options.password);
    if (!until([&] { return outcome < 0 || (outcome > 0 && profile); })) {
        m_lastError = outcome > 0 ? "signed in, but no profile" : "sign-in did not finish";
        return false;
    }
    if (outcome < 0) {
        m_lastError = "sign-in refused" + (said.empty() ? std::string() : ": " + said);
        return false;
    }
    OVLoginManager::setToastPresenter(
        [](const std::string& text, double) { std::fprintf(stderr, "meeting bot: %s\n", text.c_str()); });

    // The microphone: a virtual device whose capture is the tone while the
    // bot speaks and silence otherwise. Bursts rather than a steady tone:
    // the capture's noise suppression takes a tone that never stops for
    // noise and pulls it down. Its speaker keeps the last half minute of
    // what it played, for the readings of what the bot heard.
    coreaudio::HalDeviceConfig cfg;
    cfg.name = "Meeting bot " + std::to_string(uid());
    cfg.inputChannels = 2;
    cfg.outputChannels = 2;
    cfg.sampleRate = kRate;
    m_media->device = coreaudio::VirtualAudioDevice::create(cfg, coreaudio::VirtualAudioDevice::Clock::RealTime);
    m_media->device->setPlayedLimitSeconds(30);
    // And a room around it: its microphone takes in an echo of its speaker,
    // 40 ms late and a third as loud, as a member's laptop does, and the
    // engine's echo canceller locks its delay onto it. With nothing to lock
    // on (a microphone that never hears the speaker) the canceller
    // follows every new guess of the delay, each guess tells the noise
    // suppressor that the delay drifted, and the suppressor takes the
    // bot's own tone for echo while the others speak: holes of 30-240 ms
    // in its bursts, and a tone faded for seconds.
    m_media->device->setEchoPath(UInt32(kRate * 0.04), {0.3f, 0.15f, -0.08f, 0.05f});
    m_media->bursts = std::make_shared<engine::ToneBursts>(m_options.toneHz, m_options.speakingAmplitude, kRate, 400,
                                                           m_options.burstPeriodMs);
    // Held by the capture source: the device's thread may still draw from it
    // while the bot goes.
    auto bursts = m_media->bursts;
    auto speaking = m_media->speaking;
    m_media->device->setCaptureSource([bursts, speaking](float* out, UInt32 frames, UInt32 channels, uint64_t index) {
        if (speaking->load())
            bursts->fill(out, frames, channels, index);
        else
            std::fill(out, out + std::size_t(frames) * channels, 0.0f);
    });
    coreaudio::setDefaultDevice(true, m_media->device->id());
    coreaudio::setDefaultDevice(false, m_media->device->id());

    // The engine as the application's media bridge makes it.
    m_media->engine = OVVoltaneRoom::createEngine(m_media->events, (m_options.dataRoot / "Voltane").string());
    if (!m_media->engine) {
        m_lastError = "media engine not created";
        return false;
    }
    m_media->room.setEngine(m_media->engine);
    m_media->events->onRoomVideo = [this](const std::string& uid, bool stopped) {
        return m_media->room.remoteVideoStopped(stopped, uid, OVLoginManager::sharedInstance()->subUid());
    };
    m_media->events->onToken = [this] {
        if (m_media->engine) m_media->engine->updateToken(OVLoginManager::sharedInstance()->opt().value_or(""));
    };
    return true;
}

std::int64_t MeetingBot::join(const std::string& meetingNumber, const std::string& password) {
    if (!m_started || !m_media->engine) return fail("not started", -1);
    if (m_joined) return fail("already in a meeting", -3);

    // 1. The meeting session: member status, password, messaging sign-in,
    // chat room, the meeting's record, the broadcasts, the room's info.
    auto session = std::make_shared<OVMeeting>();
    session->joinType = 4;  // by number
    m_exitReason.clear();
    // What makes the meeting-room window leave: the bot hears it as the
    // window would (it leaves when its driver says so).
    m_media->sessionEvents->exited = [this](const std::string& reason) {
        m_exitReason = reason.empty() ? "no reason given" : reason;
    };
    // The session applies the join's media choices at the first member list,
    // which may come before the media room is joined.
    auto& heard = *m_media->sessionEvents;
    heard.firstList = heard.mediaJoined = heard.mediaGivenUp = false;
    session->addDelegate(m_media->sessionEvents);
    bool done = false;
    std::int64_t code = -1;
    std::string message;
    session->joinMeeting(
        meetingNumber, m_options.nickname, [password] { return password; },
        [&](std::int64_t c, const std::string& m) {
            code = c;
            message = m;
            done = true;
        });
    if (!until([&] { return done; })) {
        OVMeeting::logoutParlen();
        return fail("meeting join", -1, "no answer");
    }
    if (code != 0) {
        // As the join window does after a failed join.
        OVMeeting::logoutParlen();
        return fail("meeting join", code, message);
    }
    m_media->session = session;
    m_chatRoomId = std::strtoull(session->info().roomId.c_str(), nullptr, 10);
    m_mediaRoom = session->info().roomId;
    m_media->state = MemberState{};
    if (const auto me = session->me()) {
        m_media->state.audioRight = me->allowAudio;
        m_media->state.videoRight = me->allowVideo;
        m_media->state.auditor = me->isAuditor;
    }
    m_media->sessionEvents->changed = [this] { followRights(); };

    // 2. The media room, as the meeting-room window opens it: the session
    // joins it, and once the engine reports it joined opens the microphone
    // and the camera as the join's choices and the member's rights say; it
    // gives the join up without the report within the bot's bound.
    auto& events = *m_media->events;
    events.joinedRoom.clear();
    events.onJoined = [weak = std::weak_ptr<OVMeeting>(session)] {
        if (auto s = weak.lock()) s->mediaRoomDidJoin();
    };
    auto& media = *m_media->roomMedia;
    session->startMediaJoin(m_media->roomMedia, m_options.bound);
    if (!until([&] { return heard.mediaJoined || heard.mediaGivenUp; }) || !heard.mediaJoined) {
        const std::string room = m_mediaRoom;
        leave();
        return fail("media join", -1, "no join report for room " + room);
    }
    m_joined = true;

    // 3. Then the bot turns on what it may, as a member does from the
    // toolbar once the room shows the members: the microphone (the tone)
    // and the camera (the pattern).
    if (!until([&] { return heard.firstList; })) {
        leave();
        return fail("member list", -1, "no member list after the join");
    }
    if (const auto me = session->me()) {
        if (me->allowAudio) session->enableLocalAudioAndUpdateState(media, true);
        if (me->allowVideo) session->enableLocalVideoAndUpdateState(media, true);
    }
    // From now on every video the room gives is watched, those it gave
    // already first.
    m_media->events->onVideo = [this](const std::string& uid, bool stopped) { watchVideo(uid, stopped); };
    for (const auto& uid : std::set<std::string>(m_media->events->videos)) watchVideo(uid, false);
    followRights();
    m_lastError.clear();
    return 0;
}

void MeetingBot::setCamera(bool on) {
    switchCamera(on);
    if (m_media->session)
        m_media->session->setVideoStreamNotificationForMember(OVLoginManager::sharedInstance()->stringUid(), on);
}

void MeetingBot::switchCamera(bool on) {
    auto& engine = *m_media->engine;
    OVVoltaneRoom::CameraSteps steps;
    steps.engineOn = [this, &engine] {
        // The picture's own orientation, every time: the engine turns its
        // capture to portrait when the video engine goes off, and would
        // publish the landscape pattern turned after a rejoin.
        engine.setVideoCaptureOrientation(m_options.width >= m_options.height ? 1 : 0);
        if (!m_media->source) {
            m_media->source = std::make_shared<PatternSource>(m_options.width, m_options.height, m_options.frameRate);
            engine.setCustomVideoSource(m_media->source);
        }
    };
    m_media->room.enableLocalVideo(on, steps);
    m_media->state.camera = on;
}

void MeetingBot::speak(bool on) {
    // Laid on the shared clock again each time it starts to speak: the
    // device's sample count it follows otherwise is its own.
    if (on && m_media->bursts && m_options.burstOffsetMs >= 0)
        m_media->bursts->align(engine::Clock::time_point(std::chrono::milliseconds(m_options.burstOffsetMs)));
    m_speaking = on;
    *m_media->speaking = on;
}

bool MeetingBot::leave() {
    auto session = m_media->session;
    if (!session) return false;
    const bool wasJoined = m_joined;
    m_joined = false;
    bool ok = true;
    speak(false);
    // A share ends with the membership, as the product's capture helper ends
    // with the room: the recording first, then the meeting told.
    if (m_media->share.running()) {
        m_media->share.stop();
        session->stopShare();
    }
    m_media->sessionEvents->changed = nullptr;
    m_media->events->onJoined = nullptr;
    m_media->state.microphone = m_media->state.camera = false;
    auto& engine = *m_media->engine;
    m_media->events->onVideo = nullptr;
    for (const auto& [uid, canvas] : m_media->canvases) engine.registerVideoDecodeFrameObserver(nullptr, uid);
    m_media->canvases.clear();
    m_media->pictures->clear();
    // As the meeting-room window leaves: the media room, the camera, the
    // chat room, then the session.
    const int leaves = m_media->events->leaves;
    if (m_media->room.leaveRoom() != 0 || !until([&] { return m_media->events->leaves > leaves; })) {
        m_lastError = "media leave";
        ok = false;
    }
    if (wasJoined) {
        // As the window switches the camera off once the room is left.
        OVMeeting::safeEnableLocalVideo(*m_media->roomMedia, false);
        // The pattern is the bot's own camera: unplugged with the camera off.
        engine.setCustomVideoSource(nullptr);
        m_media->source.reset();
    }
    int state = 0;
    OVParlenManager::sharedManager()->leaveChatRoomWithCompletionHandler(
        [&](const PRLError& e) { state = e ? -1 : 1; });
    if (!until([&] { return state != 0; }) || state != 1) {
        m_lastError = "chat room leave";
        ok = false;
    }
    session->removeDelegate(m_media->sessionEvents.get());
    session->leaveMeeting();
    m_media->session.reset();
    m_chatRoomId = 0;
    m_mediaRoom.clear();
    return ok;
}

void MeetingBot::followRights() {
    const auto session = m_media->session;
    const auto me = session ? session->me() : nullptr;
    if (!me) return;
    auto& st = m_media->state;
    st.audioRight = me->allowAudio;
    st.videoRight = me->allowVideo;
    st.auditor = me->isAuditor;
    // A right lost switches the device off; one given back leaves it off.
    if (!m_joined || !m_media->engine) return;
    if (st.microphone && !st.audioRight) {
        session->enableLocalAudioAndUpdateState(*m_media->roomMedia, false);
        st.microphoneTakenByRight = true;
    }
    if (st.camera && (!st.videoRight || st.auditor)) setCamera(false);
}

bool MeetingBot::sharing() const { return m_media->share.running(); }

bool MeetingBot::share(bool on) {
    const auto session = m_media->session;
    if (!m_joined || !session) {
        m_lastError = "not in a meeting";
        return false;
    }
    if (on == sharing()) return true;
    if (!on) {
        m_media->share.stop();
        session->stopShare();
        return true;
    }
    // The share menu's checks, in its order.
    const auto me = session->me();
    if (const auto other = session->sharing()) {
        m_lastError = "当前已经有人在分享了 (uid " + other->uid + ")";
        return false;
    }
    if (!me || me->isAuditor) {
        m_lastError = "语音席成员无法开启该功能";
        return false;
    }
    if (!me->allowShare) {
        m_lastError = "您没有分享的权限";
        return false;
    }
    auto login = OVLoginManager::sharedInstance();
    ScreenShareStart start{OVVoltaneRoom::appId(), m_mediaRoom, login->stringSubUid(), login->opt().value_or("")};
    std::string program = m_options.shareProgram.string();
    if (program.empty()) program = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string error;
    if (!m_media->share.start(program, ScreenShareSize{}, m_options.dataRoot / "VoltaneShare", start, m_options.bound,
                              error)) {
        m_lastError = "分享屏幕失败: " + error;
        return false;
    }
    session->startShare(OVShareScreen);
    return true;
}

MeetingBot::MemberState MeetingBot::memberState() const { return m_media->state; }

bool MeetingBot::setMicrophone(bool on) {
    if (!m_joined || !m_media->engine || !m_media->session || (on && !m_media->state.audioRight)) return false;
    m_media->session->enableLocalAudioAndUpdateState(*m_media->roomMedia, on);
    if (on) m_media->state.microphoneTakenByRight = false;
    return true;
}
std::uint32_t MeetingBot::mediaUid() const { return m_media->engine ? m_media->engine->myUid() : 0; }

std::vector<std::string> MeetingBot::remoteVideos() const {
    const auto& v = m_media->events->videos;
    return {v.begin(), v.end()};
}

void MeetingBot::watchVideo(const std::string& uid, bool stopped) {
    if (!m_media->engine) return;
    auto& engine = *m_media->engine;
    if (stopped) {
        engine.registerVideoDecodeFrameObserver(nullptr, uid);
        m_media->pictures->forget(uid);
        return;
    }
    auto& canvas = m_media->canvases[uid];
    if (!canvas) {
        canvas = VoltaneView::create({0, 0, double(m_options.width), double(m_options.height)});
        engine.setRemoteVideoCanvas(std::make_shared<VoltaneVideoCanvas>(VoltaneVideoCanvas{canvas, 1, uid}));
    }
    engine.registerVideoDecodeFrameObserver(m_media->pictures, uid);
}

std::optional<PictureGrid> MeetingBot::picture(const std::string& uid, int cols, int rows) const {
    const auto last = m_media->pictures->last(uid);
    if (!last) return std::nullopt;
    return gridOfPicture(*last, cols, rows);
}

std::size_t MeetingBot::framesPushed() const { return m_media->source ? m_media->source->pushed() : 0; }

engine::ToneReading MeetingBot::hearing(int ms) const {
    if (!m_media->device) return {};
    return engine::measureLoudWindows(m_media->device->played(), 2, kRate, std::size_t(kRate * ms / 1000));
}

double MeetingBot::soundSeconds(int ms, double level) const {
    if (!m_media->device) return 0;
    return engine::soundSeconds(m_media->device->played(), 2, kRate, std::size_t(kRate * ms / 1000), level);
}

engine::ToneMix MeetingBot::toneLevels(int ms, const std::vector<double>& frequencies) const {
    if (!m_media->device) return {0, std::vector<double>(frequencies.size(), 0)};
    return engine::toneLevels(m_media->device->played(), 2, kRate, std::size_t(kRate * ms / 1000), frequencies);
}

std::vector<engine::Clock::time_point> MeetingBot::heardOnsets() const {
    return m_media->device ? engine::heardOnsets(*m_media->device, 2, kRate) : std::vector<engine::Clock::time_point>{};
}

std::vector<engine::Clock::time_point> MeetingBot::toneSent() const {
    return m_media->bursts ? m_media->bursts->sent() : std::vector<engine::Clock::time_point>{};
}

}  // namespace orvane::testing::bot
