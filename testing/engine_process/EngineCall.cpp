#include "testing/engine_process/EngineCall.h"

#include <set>
#include <thread>

#include "media/engine/engine/ILiveEngine.h"
#include "media/transport/info/UserInfo.h"
#include "testing/media_room/MediaRoom.h"

namespace orvane::testing::engine {

void pointTransportAt(uint16_t apPort) { media::pointLinksAt(apPort); }

void resetTransportSettings() { media::resetLinks(); }

std::string voiceName(uint32_t uid) { return "voice" + std::to_string(uid); }

uint32_t joinAndPublish(ILiveEngine& engine, const std::string& channel, uint32_t uid,
                        std::chrono::milliseconds timeout, bool lowLatency) {
    ZQDeviceInfo info;
    info.osVersion = "12.6.3";
    info.deviceName = "call " + std::to_string(uid);
    info.machine = "box1,1";
    info.appVersion = "Orvane-1.0.7";
    engine.initSDK(15, 3, info);
    engine.enableLowLatency(lowLatency);
    engine.joinChannel(channel, std::to_string(uid), true, 1);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!UserInfo::instance()->isMediaJoined()) {
        if (std::chrono::steady_clock::now() > deadline) return kNotJoined;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The capture is the default device; the engine only needs something
    // attached to publish from.
    static int microphone = 0;
    engine.attachAudioCapture(&microphone, nullptr);
    std::string name = voiceName(uid);
    std::set<std::string> groups{"room"};
    YPublishAudioConfig audio;
    return engine.startPublishAudio(name, groups, audio);
}

void leaveCall(ILiveEngine& engine) {
    engine.stopPublishAudio();
    engine.leaveChannel();
    engine.deInitSDK();
}

void playVoiceOf(ILiveEngine& engine, uint32_t uid) {
    YStreamInfo stream;
    stream.uid = uid;
    stream.streamName = voiceName(uid);
    std::set<YStreamInfo> streams{stream};
    std::set<YGroupInfo> none;
    engine.startPlayStreams(streams, none);
}

}  // namespace orvane::testing::engine
