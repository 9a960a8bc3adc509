#include "testing/meeting_bot/MeetingBot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "media/engine/service/LiveServiceChannel.h"
#include "media/sdk/facade/VoltaneEngine.h"
#include "media/sdk/facade/ZQLiveExternalCamera.h"
#include "media/sdk/facade/ZQVideoEngineImp.h"
#include "messaging/chatroom/PRLChatRoomService.h"
#include "messaging/core/PRLIdentifiable.h"
#include "platform/coreaudio/HalDevice.h"
#include "platform/coreaudio/VirtualAudioDevice.h"
#include "platform/coremedia/CoreMedia.h"
#include "platform/dispatch/MainLoop.h"
#include "service_middleware/proto/orvane_meeting.pb.h"
#include "service_middleware/proto/orvane_meeting_broadcast.pb.h"
#include "shared/OVEngineSettings.h"
#include "shared/OVSettings.h"
#include "signalling/service/channel/ChannelDelegates.h"
#include "signalling/service/channel/CallOption.h"
#include "signalling/service/channel/ChannelService.h"
#include "signalling/service/channel/RPCRequest.h"
#include "signalling/service/channel/RPCResponse.h"
#include "testing/meeting_bot/BotPattern.h"
#include "testing/messaging_peer/MessagingClientStack.h"

namespace orvane::testing::bot {

namespace ovm = orvane::meeting;

namespace {

constexpr const char* kMeetingService = "orvane_meeting";
constexpr double kRate = 48000;

// The camera: the pattern painted at the frame rate on a thread of its own
// while the engine has the source started.
class PatternSource : public VoltaneCustomVideoSourceProtocol {
public:
    PatternSource(int width, int height, int frameRate) : m_width(width), m_height(height), m_frameRate(frameRate) {}
    ~PatternSource() override { onStop(); }

    bool onInitialize(const std::shared_ptr<VoltaneVideoFrameConsumer>& consumer) override {
        std::lock_guard<std::mutex> g(m_mutex);
        m_consumer = consumer;
        return true;
    }
    int64_t bufferType() override { return 1; }  // pixel buffers
    void onStart() override {
        std::lock_guard<std::mutex> g(m_mutex);
        if (m_thread.joinable()) return;
        m_run = true;
        m_thread = std::thread([this] { loop(); });
    }
    void onStop() override {
        std::thread t;
        {
            std::lock_guard<std::mutex> g(m_mutex);
            m_run = false;
            t = std::move(m_thread);
        }
        if (t.joinable()) t.join();
    }
    void onDispose() override {
        onStop();
        std::lock_guard<std::mutex> g(m_mutex);
        m_consumer.reset();
    }
    std::size_t pushed() const { return m_pushed.load(); }

private:
    void loop() {
        const auto period = std::chrono::microseconds(1000000 / std::max(1, m_frameRate));
        auto next = std::chrono::steady_clock::now();
        while (m_run) {
            std::shared_ptr<VoltaneVideoFrameConsumer> consumer;
            {
                std::lock_guard<std::mutex> g(m_mutex);
                consumer = m_consumer;
            }
            platform::CVPixelBufferRef picture;
            if (consumer && platform::CVPixelBuffer::create(m_width, m_height,
                                                            platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange,
                                                            &picture) == 0) {
                const std::uint32_t frame = m_frame++;
                paintPattern(*picture, frame);
                // Stamped as it goes to the engine: what a copy's reader
                // measures from.
                paintTimeCode(*picture, timeCodeOf(std::chrono::steady_clock::now()));
                consumer->consumePixelBuffer(picture, platform::CMTime::make(std::int64_t(frame) * 1000 / m_frameRate, 1000), 0);
                ++m_pushed;
            }
            // A camera's pace, not a wait for a condition.
            next += period;
            std::this_thread::sleep_until(next);
        }
    }

    const int m_width, m_height, m_frameRate;
    std::mutex m_mutex;
    std::shared_ptr<VoltaneVideoFrameConsumer> m_consumer;
    std::thread m_thread;
    std::atomic<bool> m_run{false};
    std::uint32_t m_frame = 0;  // the painting thread's
    std::atomic<std::size_t> m_pushed{0};
};

// What the engine reports, as the bot waits on it.
class EngineEvents : public VoltaneEventDelegate {
public:
    void voltaneEngineOnJoinRoomSuccess(VoltaneEngine&, const std::string& room, const std::string&, int64_t) override {
        joinedRoom = room;
    }
    void voltaneEngineOnLeaveRoomWithStats(VoltaneEngine&, const VoltaneRtcRoomStats&) override {
        ++leaves;
        videos.clear();
    }
    // The members whose video (camera or screen share) the room offers the
    // bot, as the engine subscribes them.
    void voltaneEngineOnRemoteVideoStopped(VoltaneEngine&, bool stopped, const std::string& uid) override {
        if (stopped)
            videos.erase(uid);
        else
            videos.insert(uid);
        if (onVideo) onVideo(uid, stopped);
    }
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

// The meeting service's pushes on the bot's signalling channel (on the main
// queue): each one of the meeting service goes to the handler while one is set.
class MeetingCasts : public ZQServiceDelegate {
public:
    std::function<void(const std::string& function, const Bytes& data)> handler;
    void onChannelStatus(int) override {}
    void onKickoff(std::uint64_t, int, const OptString&) override {}
    void onBroadcast(std::uint64_t, std::uint64_t, std::uint64_t, const OptString& service, const OptString& function,
                     const OptString&, const Bytes& data) override {
        if (handler && service.value_or("") == "orvane") handler(function.value_or(""), data);
    }
    void onBroadcastFromStrGroup(std::uint64_t, const OptString&, const OptString&, const OptString&,
                                 const OptString&, const Bytes&) override {}
    void onUniquecast(std::uint64_t, const OptString&, const OptString&, const OptString&, const Bytes&) override {}
};

template <class Msg>
bool parseCast(const Bytes& data, Msg& m) {
    return m.ParseFromArray(data.data(), int(data.size()));
}

constexpr std::uint32_t kAudioRight = 1, kVideoRight = 2, kRoleAuditor = 4;

}  // namespace

struct MeetingBot::Media {
    MessagingClientStack stack;
    std::shared_ptr<coreaudio::VirtualAudioDevice> device;
    std::shared_ptr<VoltaneEngine> engine;
    std::shared_ptr<EngineEvents> events = std::make_shared<EngineEvents>();
    std::shared_ptr<PatternSource> source;
    // The videos the bot is given: a canvas each, their last pictures.
    std::shared_ptr<DecodedPictures> pictures = std::make_shared<DecodedPictures>();
    std::map<std::string, std::shared_ptr<VoltaneView>> canvases;
    // The microphone's bursts, let through by the device's capture thread
    // while the bot speaks.
    std::shared_ptr<engine::ToneBursts> bursts;
    std::shared_ptr<std::atomic<bool>> speaking = std::make_shared<std::atomic<bool>>(false);
    // The member's rights, seat and devices, and the pushes that change them.
    std::shared_ptr<MeetingCasts> casts = std::make_shared<MeetingCasts>();
    MeetingBot::MemberState state;
    std::uint64_t meetingId = 0;
};

MeetingBot::MeetingBot(MeetingBotOptions options) : m_options(std::move(options)), m_media(std::make_unique<Media>()) {}

MeetingBot::~MeetingBot() {
    if (m_joined) leave();
    if (m_media->engine) {
        m_media->engine.reset();
        VoltaneEngine::destroyEngine();
        platform::drainMainQueue();
    }
    if (m_started) {
        m_media->stack.close();
        m_media->stack.stop();
    }
}

bool MeetingBot::until(const std::function<bool()>& done) {
    return platform::drainMainQueueUntil(done, m_options.bound);
}

std::int64_t MeetingBot::fail(const std::string& step, std::int64_t code, const std::string& message) {
    m_lastError = step + ": " + std::to_string(code) + (message.empty() ? "" : " " + message);
    std::fprintf(stderr, "meeting bot %llu: join failed at %s\n", (unsigned long long)m_options.uid, m_lastError.c_str());
    return code == 0 ? -1 : code;
}

bool MeetingBot::start() {
    if (m_started) return true;
    MessagingClientStack::Options o;
    o.lookupPorts = m_options.lookupPorts;
    o.accessPointPort = m_options.signallingPort;
    o.uid = m_options.uid;
    o.dataRoot = m_options.dataRoot;
    if (!m_media->stack.start(o, m_options.bound)) {
        m_lastError = "signalling sign-in did not finish";
        return false;
    }
    m_started = true;
    if (auto e = m_media->stack.open(m_options.uid, 0, m_options.bound)) {
        m_lastError = "messaging open: " + std::to_string(e->code);
        return false;
    }

    // The engines' servers as the application's settings give them (its
    // environment under a runner): the media road, the remote configuration
    // and report services. A media access point named in the options and
    // none in the settings is the loopback one of a test's own.
    OVSettings settings = OVSettings::load();
    if (settings.mediaPorts.empty() && m_options.mediaAccessPointPort != 0) {
        settings.mediaHost = "127.0.0.1";
        settings.mediaPorts = {m_options.mediaAccessPointPort};
    }
    OVSettings::setCurrent(settings);
    OVApplySettingsToEngines(settings);

    // The microphone: a virtual device whose capture is the tone while the
    // bot speaks and silence otherwise. Bursts rather than a steady tone:
    // the capture's noise suppression takes a tone that never stops for
    // noise and pulls it down. Its speaker keeps the last half minute of
    // what it played, for the readings of what the bot heard.
    coreaudio::HalDeviceConfig cfg;
    cfg.name = "Meeting bot " + std::to_string(m_options.uid);
    cfg.inputChannels = 2;
    cfg.outputChannels = 2;
    cfg.sampleRate = kRate;
    m_media->device = coreaudio::VirtualAudioDevice::create(cfg, coreaudio::VirtualAudioDevice::Clock::RealTime);
    m_media->device->setPlayedLimitSeconds(30);
    m_media->bursts = std::make_shared<engine::ToneBursts>(m_options.toneHz, m_options.speakingAmplitude, kRate, 400, 800);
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

    // The engine's own use of the signalling core stays off: the core of
    // this process was started by the bot's messaging client, and the
    // engine's native start on a running core gets no channel while its
    // status listener stays registered after the engine is gone. The bot
    // needs nothing of it (a room's streams reach it through the media
    // access point).
    LiveServiceChannel::setEnabledForTest(false);
    m_media->engine = VoltaneEngine::createEngine(m_options.mediaAppId, 0, m_media->events);
    if (!m_media->engine) {
        m_lastError = "media engine not created";
        return false;
    }
    return true;
}

bool MeetingBot::rpc(const char* function, const std::string& request, std::string& response, std::int64_t& code) {
    auto q = std::make_shared<RPCRequest>();
    q->setMServerName(std::string(kMeetingService));
    q->setMFunctionName(std::string(function));
    q->setMProtoType(std::string("protobuf"));
    q->setMRequestData(std::vector<std::uint8_t>(request.begin(), request.end()));
    int state = 0;
    m_media->stack.channel()->rpcCall(
        q, std::make_shared<CallOption>(),
        [&](std::uint32_t, std::shared_ptr<RPCResponse> r) {
            if (r) response.assign(r->mResponseData().begin(), r->mResponseData().end());
            // The signalling layer reports a served call as 200 (or leaves 0).
            code = r && r->mResCode() ? *r->mResCode() : 200;
            if (code == 0) code = 200;
            state = 1;
        },
        [&](std::uint32_t, int c, int, const platform::Error&) {
            code = c;
            state = -1;
        });
    return until([&] { return state != 0; }) && state == 1;
}

std::int64_t MeetingBot::join(const std::string& meetingNumber, const std::string& password) {
    if (!m_started) return fail("not started", -1);
    if (m_joined) return fail("already in a meeting", -3);
    std::uint64_t meetingId = 0;
    try {
        meetingId = std::stoull(meetingNumber);
    } catch (...) {
        return fail("meeting number", -1, meetingNumber);
    }

    // 1. The member's entry: the chat room and whether a password is needed.
    ovm::QueryMeetingMemberInfoReq member;
    member.set_uid(m_options.uid);
    member.set_meetingid(meetingId);
    std::string bytes;
    std::int64_t code = 0;
    if (!rpc("vmtgMtgmgrQueryMeetingMemberInfo", member.SerializeAsString(), bytes, code) || code != 200)
        return fail("member info", code);
    ovm::QueryMeetingMemberInfoRes memberRes;
    if (!memberRes.ParseFromString(bytes)) return fail("member info", -1, "unreadable answer");
    if (memberRes.rescode() != 0) return fail("member info", memberRes.rescode(), memberRes.description());
    if (memberRes.needpasswd() != 0 && password.empty()) return fail("password", -1, "needed and not given");
    const std::uint64_t chatRoom = memberRes.roomid();
    // His rights and seat as the service gives them; from now on its
    // broadcasts change them.
    {
        auto& st = m_media->state;
        st = MemberState{};
        st.audioRight = (memberRes.memberstatus().memberfauthority() & kAudioRight) != 0;
        st.videoRight = (memberRes.memberstatus().memberfauthority() & kVideoRight) != 0;
        st.auditor = (memberRes.memberstatus().roletype() & kRoleAuditor) != 0;
        m_media->meetingId = meetingId;
        m_media->casts->handler = [this](const std::string& function, const Bytes& data) { onMeetingCast(function, data); };
        m_media->stack.channel()->addZQServiceDelegate(m_media->casts);
    }

    // 2. The meeting's chat room, with the meeting's properties, then the
    // bot's user information in it.
    auto room = PRLChatRoom::chatRoomWithID(chatRoom);
    const PCSProps props = {{"MeetingID", meetingNumber}, {"JoinPasswd", password}, {"HostPasswd", ""}};
    int state = 0;
    PRLError error;
    PRLChatRoomService::instance().joinChatRoom(room, props, [&](const PRLError& e) {
        error = e;
        state = e ? -1 : 1;
    });
    if (!until([&] { return state != 0; })) return fail("chat room join", -1, "no answer");
    if (error) return fail("chat room join", error->code);
    m_chatRoomId = chatRoom;
    m_meetingId = meetingNumber;
    state = 0;
    PRLChatRoomService::instance().setUserInfo({{"nick", m_options.nickname}, {"photo", m_options.avatar}}, room,
                                               [&](const PRLError& e) {
                                                   error = e;
                                                   state = e ? -1 : 1;
                                               });
    if (!until([&] { return state != 0; }) || error) return fail("chat room user info", error ? error->code : -1);

    // 3. The meeting's record: its media room.
    ovm::QueryMeetingReq meeting;
    meeting.set_uid(m_options.uid);
    meeting.set_meetingid(meetingId);
    if (!rpc("vmtgMtgmgrQueryMeeting", meeting.SerializeAsString(), bytes, code) || code != 200)
        return fail("meeting info", code);
    ovm::QueryMeetingRes meetingRes;
    if (!meetingRes.ParseFromString(bytes)) return fail("meeting info", -1, "unreadable answer");
    if (meetingRes.rescode() != 0) return fail("meeting info", meetingRes.rescode(), meetingRes.description());
    m_mediaRoom = std::to_string(meetingRes.meetingstatus().roomid());

    // 4. The media room, as the application's media bridge joins it.
    auto& engine = *m_media->engine;
    m_media->events->joinedRoom.clear();
    engine.setMediaMode(1);
    engine.setRoomMode(1);
    engine.setAudioConfig(0, 1, 0);
    if (const int32_t r = engine.joinRoom(m_options.mediaToken, m_mediaRoom, std::to_string(m_options.uid)); r != 0)
        return fail("media join", r);
    if (!until([&] { return m_media->events->joinedRoom == m_mediaRoom; })) return fail("media join", -1, "no join report");

    // 5. The camera and the microphone on, the camera being the pattern.
    if (const int32_t r = engine.enableVideoEngine(); r != 0) return fail("video engine", r);
    // The picture's own orientation, every time: the engine turns its
    // capture to portrait when the video engine goes off (as the last leave
    // did), and would publish the landscape pattern turned on a rejoin.
    engine.setVideoCaptureOrientation(m_options.width >= m_options.height ? 1 : 0);
    VoltaneVideoEncoderConfiguration config;
    config.playType = 1;
    config.publishMode = 3;
    engine.setVideoEncoderConfig(config);
    m_media->source = std::make_shared<PatternSource>(m_options.width, m_options.height, m_options.frameRate);
    if (const int32_t r = engine.setCustomVideoSource(m_media->source); r != 0) return fail("video source", r);
    if (const int32_t r = engine.stopLocalVideoStream(false); r != 0) return fail("video publish", r);
    if (const int32_t r = engine.enableAudioEngine(); r != 0) return fail("audio engine", r);
    if (const int32_t r = engine.stopLocalAudioStream(false); r != 0) return fail("audio publish", r);
    m_media->state.microphone = m_media->state.camera = true;
    // From now on every video the room gives is watched, those it gave
    // already first.
    m_media->events->onVideo = [this](const std::string& uid, bool stopped) { watchVideo(uid, stopped); };
    for (const auto& uid : std::set<std::string>(m_media->events->videos)) watchVideo(uid, false);
    m_joined = true;
    m_lastError.clear();
    return 0;
}

void MeetingBot::speak(bool on) {
    m_speaking = on;
    *m_media->speaking = on;
}

bool MeetingBot::leave() {
    if (!m_joined) return false;
    m_joined = false;
    bool ok = true;
    speak(false);
    m_media->casts->handler = nullptr;
    m_media->stack.channel()->removeZQServiceDelegate(m_media->casts);
    m_media->state.microphone = m_media->state.camera = false;
    auto& engine = *m_media->engine;
    m_media->events->onVideo = nullptr;
    for (const auto& [uid, canvas] : m_media->canvases) engine.registerVideoDecodeFrameObserver(nullptr, uid);
    m_media->canvases.clear();
    m_media->pictures->clear();
    engine.stopLocalVideoStream(true);
    engine.stopLocalAudioStream(true);
    const int leaves = m_media->events->leaves;
    if (engine.leaveRoom() != 0 || !until([&] { return m_media->events->leaves > leaves; })) {
        m_lastError = "media leave";
        ok = false;
    }
    engine.disableVideoEngine();  // takes the pattern source away
    m_media->source.reset();
    int state = 0;
    PRLChatRoomService::instance().leaveChatRoom(PRLChatRoom::chatRoomWithID(m_chatRoomId),
                                                 [&](const PRLError& e) { state = e ? -1 : 1; });
    if (!until([&] { return state != 0; }) || state != 1) {
        m_lastError = "chat room leave";
        ok = false;
    }
    m_chatRoomId = 0;
    m_mediaRoom.clear();
    return ok;
}

void MeetingBot::onMeetingCast(const std::string& function, const Bytes& data) {
    auto& st = m_media->state;
    const std::uint64_t me = m_options.uid, meeting = m_media->meetingId;
    if (function == "VmtgMtgmgrUpdateAllMemberMedia") {
        broadcast::VmtgMtgmgrUpdateAllMemberMedia p;
        if (!parseCast(data, p) || p.meetingid() != meeting) return;
        st.audioRight = (p.memberfauthority() & kAudioRight) != 0;
        st.videoRight = (p.memberfauthority() & kVideoRight) != 0;
    } else if (function == "VmtgMtgmgrUpdatemeetingMemberMedia") {
        broadcast::VmtgMtgmgrUpdatemeetingMemberMedia p;
        if (!parseCast(data, p) || p.meetingid() != meeting || p.member() != me) return;
        st.audioRight = (p.memberfauthority() & kAudioRight) != 0;
        st.videoRight = (p.memberfauthority() & kVideoRight) != 0;
    } else if (function == "VmtgMtgmgrUpdateRoletype") {
        broadcast::VmtgMtgmgrUpdateRoletype p;
        if (!parseCast(data, p) || p.meetingid() != meeting || p.member() != me) return;
        st.auditor = (p.roletype() & kRoleAuditor) != 0;
        st.audioRight = (p.memberfauthority() & kAudioRight) != 0;
        st.videoRight = (p.memberfauthority() & kVideoRight) != 0;
    } else {
        return;
    }
    // A right lost switches the device off; one given back leaves it off.
    if (!m_joined || !m_media->engine) return;
    if (st.microphone && !st.audioRight) {
        m_media->engine->stopLocalAudioStream(true);
        st.microphone = false;
    }
    if (st.camera && (!st.videoRight || st.auditor)) {
        m_media->engine->stopLocalVideoStream(true);
        st.camera = false;
    }
}

MeetingBot::MemberState MeetingBot::memberState() const { return m_media->state; }

bool MeetingBot::setMicrophone(bool on) {
    if (!m_joined || !m_media->engine || (on && !m_media->state.audioRight)) return false;
    if (m_media->engine->stopLocalAudioStream(!on) != 0) return false;
    m_media->state.microphone = on;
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

std::vector<engine::Clock::time_point> MeetingBot::heardOnsets() const {
    return m_media->device ? engine::heardOnsets(*m_media->device, 2, kRate) : std::vector<engine::Clock::time_point>{};
}

std::vector<engine::Clock::time_point> MeetingBot::toneSent() const {
    return m_media->bursts ? m_media->bursts->sent() : std::vector<engine::Clock::time_point>{};
}

}  // namespace orvane::testing::bot
