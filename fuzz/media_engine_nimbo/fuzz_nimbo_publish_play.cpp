// A run of remote-configuration answers, each followed by whatever publish
// and play calls the input asks for, so a later call reads what the answers
// before it left. The media engine's manager asks through the real client
// and adapter (parse, store, and reload of the last good answer when an
// answer fails); only the POST is answered from the input instead of going
// out. The calls read the configuration as the SDK's publish channel and
// video engine and the media engine do: the ladder's step for a publish and
// the bit-rate ladder fed with send rates, a channel publish on the (not
// started) engine, an audio publish whose encoder is made from the remote
// codec settings, and the lookups of playing. The transport's threads do
// not run: what the engine sends it (the answers' transport settings, the
// publish) is handled after each operation on this thread, as its threads
// would.
//
// Input: records of one operation byte and its operands.
//   0 answer: u16 length, that many bytes of answer body (status 200)
//   1 failed answer: u8 choosing the status
//   2 video publish: u8 play type, u8 mode, u8 count, then count × (u16 ms, u32 send rate)
//   3 audio publish: u8 channel profile, u8 audio profile
//   4 play: u32 stream level, u8 preset id, u8 effect profile
// Every input starts from a new manager and an empty store. The audio
// engine and its channel stay, and each audio publish makes its own encoder
// and encoder thread; an input publishes audio once (the first record that
// asks), as its publish ends before the next record: a second one would
// make another encoder and thread, most of an input's time, for the same
// start, while the channel's restart is reached from one input to the next.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/FuzzSteps.h"
#include "framework/nimbo/IOSAdapter.h"
#include "framework/nimbo/Nimbo.h"
#include "media/engine/engine/ILiveEngineAudioCapture.h"
#include "media/engine/engine/ILiveEngineAudioEngine.h"
#include "media/engine/base/LiveEngineLogger.h"
#include "media/engine/engine/LiveEngine.h"
#include "media/engine/nimbo/INimboServiceManager.h"
#include "media/transport/bridge/BridgeModule.h"
#include "media/video/pipeline/NetworkAdapterManager.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/syslog/SystemLog.h"

namespace {

// Answers each POST at once with the input's status and body; remembers the
// store key so the next input starts without the last good answer.
class InputAnswers : public IOSAdapter {
public:
    void asyncPOST(const std::string&, const std::map<std::string, std::string>&, const std::string&,
                   nimbo::ResponseFunction response) override {
        response(status, body);
    }
    void storeConfigs(const std::string& storeKey, const std::map<std::string, std::string>& configs) override {
        stored = storeKey;
        IOSAdapter::storeConfigs(storeKey, configs);
    }
    void forget() {
        if (!stored.empty()) platform::UserDefaults::standardUserDefaults()->removeObjectForKey(storageKey(stored));
    }
    int32_t status = 200;
    std::string body;
    std::string stored;
};

// An application's audio source that pushes its samples itself: no device
// is opened for it.
class PushedSource : public ILiveEngineAudioCapture {
public:
    bool isDefaultMic(void*) override { return false; }
    bool isNeedMicData(void*) override { return false; }
    void startCapture(ILiveEngineAudioEngine*, void*) override {}
    void stopCapture(void*) override {}
    uint32_t getSampleRate(void*) override { return 48000; }
    uint32_t getChannels(void*) override { return 2; }
    uint32_t getBitDepth(void*) override { return 16; }
    void onCaptureData(void*, const void*, uint32_t, uint8_t, VADResultKind) override {}
    bool isExternalSource(void*) override { return true; }
};

// What the bit-rate ladder writes, where the capture session would take it.
class SessionSettings : public ZQVideoConfigReceiver {
public:
    void setVideoConfigs(const nlohmann::json& configs) override {
        for (auto it = configs.begin(); it != configs.end(); ++it) settings[it.key()] = it.value();
    }
    nlohmann::json settings = nlohmann::json::object();
};

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : p_(data), n_(size) {}
    bool empty() const { return n_ == 0; }
    uint8_t u8() {
        if (n_ == 0) return 0;
        --n_;
        return *p_++;
    }
    // Little-endian; the bytes are read one statement at a time, in order.
    uint16_t u16() {
        const uint16_t low = u8();
        return static_cast<uint16_t>(low | u8() << 8);
    }
    uint32_t u32() {
        const uint32_t low = u16();
        return low | static_cast<uint32_t>(u16()) << 16;
    }
    std::string bytes(size_t want) {
        const size_t take = want < n_ ? want : n_;
        std::string s(reinterpret_cast<const char*>(p_), take);
        p_ += take;
        n_ -= take;
        return s;
    }

private:
    const uint8_t* p_;
    size_t n_;
};

struct World {
    std::shared_ptr<InputAnswers> answers = std::make_shared<InputAnswers>();
    std::shared_ptr<platform::FakeClock> clock = std::make_shared<platform::FakeClock>();
    LiveEngine* engine = nullptr;
    ILiveEngineAudioEngine* audio = nullptr;
    int source = 0;               // the attached capture's identity
    bool publishedAudio = false;  // by this input
};

World& world() {
    static World* w = [] {
        auto* made = new World;
        // The stored answers are written and synced with every good answer.
        platform::UserDefaults::setRootDirectory(fuzzsteps::scratchFolder("fuzz-nimbo-publish"));
        // The client logs each failed answer to the system log and stderr:
        // a socket send and a write of every input.
        platform::setSystemLogDestinations(0);
        // Its own lines (eight an input) went to standard output, each
        // with a flush.
        nimbo::setLogSink([](const std::string&, const std::string&) {});
        nimbo::platform = made->answers;
        platform::Clock::install(made->clock);
        ILiveEngineAudioCapture::setFactory([] { return new PushedSource; });
        made->engine = new LiveEngine;
        made->audio = ILiveEngineAudioEngine::createAudioEngine();
        if (!made->audio) std::abort();
        made->audio->attachCapture(&made->source, nullptr);
        // No line of the engine's log is kept: each waited in the log's
        // queue for its writer thread, past the end of the input that
        // logged it, and made that input look as if it leaked.
        ILiveEngineLogger::instance()->setLogInfo(false, static_cast<LogLevel>(LOG_RELEASE + 1), nullptr, nullptr);
        return made;
    }();
    return *w;
}

// The facade's play types: 2 (screen) reads the screen-recording ladder.
uint32_t ladderOf(uint32_t playType) { return playType == 2 ? 5 : playType; }

void answer(World& w, int32_t status, std::string body) {
    w.answers->status = status;
    w.answers->body = std::move(body);
    INimboServiceManager::instance()->queryNimboConfigs();
}

void publishVideo(World& w, Reader& in) {
    INimboServiceManager* remote = INimboServiceManager::instance();
    const uint32_t playType = ladderOf(in.u8() % 6);
    const uint32_t picked = in.u8() % 8;
    std::map<int32_t, std::string> modes;
    remote->getSupportPublishVideoModeWithPlayType(playType, modes);
    const uint32_t mode = picked == 7 ? remote->getDefaultPublishVideoMode(playType) : picked;
    std::vector<std::pair<uint16_t, uint32_t>> rates(in.u8() % 16);
    for (auto& [ms, rate] : rates) {
        ms = in.u16();
        rate = in.u32();
    }

    // The publish channel's record: built-in values the ladder's step overrides.
    YPublishVideoConfig video;
    video.publishMode = mode;
    video.playType = playType;
    remote->getRemotePublishvideoConfig(video);

    // The video engine's: the step's encoder settings and the bit-rate
    // ladder of its adjustment steps, then send rates as the transport
    // reports them.
    LiveResolutionConfigInfo step;
    remote->getLiveResolutionConfigInfo(int32_t(playType), int32_t(mode), step);
    LiveVideoConfigInfo ladder;
    remote->getLiveVideoConfigInfo(int32_t(playType), ladder);
    std::set<LiveModifyConfigInfo> steps;
    if (remote->getLiveModifyConfigInfoArray(int32_t(playType), int32_t(mode), steps)) {
        std::vector<LiveResolutionInfo> rungs;
        for (const auto& s : steps)
            rungs.emplace_back(s.width, s.height, s.maxCodeRate, s.minCodeRate, s.maxFrameRate, s.minFrameRate,
                               s.encode_id, s.encode_param);
        auto session = std::make_shared<SessionSettings>();
        NetworkAdapterManager adapter;
        adapter.setVideoLiveSession(session);
        adapter.setLiveResolutionInfos(std::move(rungs), ladder.resolutionModifyInterval, step.key);
        for (const auto& [ms, rate] : rates) {
            w.clock->advance(ms);
            adapter.doNetworkAdjustment(rate, true, [](const LiveResolutionInfo&) {});
        }
    }

    // The media engine's channel publish (video only) and its end.
    std::string channel = "880001";
    YPublishLayoutConfig layout;
    YPublishAudioConfig none;
    w.engine->startPublish(channel, video, layout, none);
    w.engine->stopPublish(channel);
    w.engine->stopPublishVideo();
}

void publishAudio(World& w, Reader& in) {
    YAudioCodecConfig codec;
    YAudioPreProcConfig preproc;
    uint32_t engineMode = 0;
    w.audio->convertAudioProfileToConf(in.u8() % 6, in.u8() % 8, 0, 0, codec, preproc, engineMode);
    if (w.publishedAudio) return;
    w.publishedAudio = true;
    if (w.audio->startCapture(codec, preproc, engineMode) != 0) return;
    // A frame of the source's samples (48 kHz stereo, 10 ms).
    std::vector<uint8_t> silence(48 * 2 * 2 * 10);
    w.audio->pushCaptureSample(&w.source, silence.data(), uint32_t(silence.size()), 0);
    w.audio->getAudioFrameBitRate(codec.codecId);
    w.audio->stopCapture();
}

void play(Reader& in) {
    INimboServiceManager* remote = INimboServiceManager::instance();
    remote->getVideoDecodeTranscoding(int32_t(in.u32()));
    remote->getH265SupportMode();
    remote->getTranscodingConfigWithMode(in.u8());
    YAudioEffectConfig effect;
    remote->getAudioEffectConfigByType(in.u8() % 8, effect);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    World& w = world();
    w.publishedAudio = false;
    INimboServiceManager::create()->setEngineTarget(w.engine);
    INimboServiceManager::instance()->startNimboService();

    static const int32_t kFailures[] = {500, 404, -1001, 200};
    Reader in(data, size);
    while (!in.empty()) {
        switch (in.u8() % 5) {
            case 0: {
                const uint16_t length = in.u16();
                answer(w, 200, in.bytes(length));
                break;
            }
            case 1:
                answer(w, kFailures[in.u8() % 4], std::string());
                break;
            case 2:
                publishVideo(w, in);
                break;
            case 3:
                publishAudio(w, in);
                break;
            default:
                play(in);
                break;
        }
        if (BridgeModule* transport = BridgeModule::instance()) {
            transport->onTransRun();
            transport->onTaskRun();
        }
    }
    // The manager and the answer it stored go with the input that made them,
    // so the next one starts from nothing. Made in one input and dropped in
    // the next, they made every input look as if it leaked, and each ran
    // twice more with a scan of the heap.
    INimboServiceManager::destory();
    w.answers->forget();
    return 0;
}
