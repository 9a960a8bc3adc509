#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "media/audio/audio_engine/webrtc/modules/audio_device/mac/AudioDeviceManagerMac.h"
#include "platform/coreaudio/AudioHardware.h"
#include "platform/coreaudio/VirtualAudioDevice.h"
#include "testing/WaitUntil.h"

namespace {

using coreaudio::HalDeviceConfig;
using coreaudio::VirtualAudioDevice;

struct Observer : zqwebrtc::AudioDeviceMacStateObserver {
    std::mutex lock;
    std::vector<std::pair<uint32_t, uint32_t>> plugins;
    int plugouts = 0;
    void OnAudioDevicePlugin(uint32_t in, uint32_t out) override {
        std::lock_guard<std::mutex> g(lock);
        plugins.emplace_back(in, out);
    }
    void OnAudioDevicePlugout() override {
        std::lock_guard<std::mutex> g(lock);
        ++plugouts;
    }
};

void settle() {
    coreaudio::flushNotifications();
    AudioDeviceManagerMac::sharedInstance().drainQueue();
}

TEST(AudioDeviceManagerMac, PlugInAndOutReachObservers) {
    auto& mgr = AudioDeviceManagerMac::sharedInstance();
    Observer o;
    mgr.addAudioDeviceStatueObserver(&o);
    mgr.addAudioDeviceStatueObserver(&o);
    EXPECT_EQ(mgr.observerCount(), 1u);

    HalDeviceConfig headset;
    headset.name = "USB headset";
    auto h = VirtualAudioDevice::create(headset, VirtualAudioDevice::Clock::Manual);
    settle();
    {
        std::lock_guard<std::mutex> g(o.lock);
        ASSERT_EQ(o.plugins.size(), 1u);
        EXPECT_EQ(o.plugins[0], std::make_pair(h->id(), h->id()));
    }
    HalDeviceConfig speaker;
    speaker.inputChannels = 0;
    auto s = VirtualAudioDevice::create(speaker, VirtualAudioDevice::Clock::Manual);
    settle();
    {
        std::lock_guard<std::mutex> g(o.lock);
        ASSERT_EQ(o.plugins.size(), 2u);
        EXPECT_EQ(o.plugins[1], std::make_pair(0u, s->id()));
    }
    h->unplug();
    settle();
    {
        std::lock_guard<std::mutex> g(o.lock);
        EXPECT_EQ(o.plugins.size(), 2u);
        EXPECT_EQ(o.plugouts, 1);
    }
    mgr.removeAudioDeviceStatueObserver(&o);
    EXPECT_EQ(mgr.observerCount(), 0u);
    s->unplug();
}

TEST(AudioDeviceManagerMac, AggregateAndNonDefaultDevicesAreNotListed) {
    HalDeviceConfig normal, aggregate, hidden;
    aggregate.aggregate = true;
    hidden.canBeDefault = false;
    auto a = VirtualAudioDevice::create(normal, VirtualAudioDevice::Clock::Manual);
    auto b = VirtualAudioDevice::create(aggregate, VirtualAudioDevice::Clock::Manual);
    auto c = VirtualAudioDevice::create(hidden, VirtualAudioDevice::Clock::Manual);
    for (auto scope : {kAudioObjectPropertyScopeInput, kAudioObjectPropertyScopeOutput}) {
        AudioDeviceID ids[64];
        uint32_t n = AudioDeviceManagerMac::getNumberDevices(scope, ids, 64);
        std::vector<AudioDeviceID> list(ids, ids + n);
        EXPECT_NE(std::find(list.begin(), list.end(), a->id()), list.end());
        EXPECT_EQ(std::find(list.begin(), list.end(), b->id()), list.end());
        EXPECT_EQ(std::find(list.begin(), list.end(), c->id()), list.end());
    }
    EXPECT_TRUE(AudioDeviceManagerMac::isAudioDeviceAvaiable(a->id(), kAudioObjectPropertyScopeInput));
    AudioDeviceID gone = a->id();
    a->unplug();
    EXPECT_FALSE(AudioDeviceManagerMac::isAudioDeviceAvaiable(gone, kAudioObjectPropertyScopeInput));
    b->unplug();
    c->unplug();
}

// An input device is one with an input stream that names its terminal, or
// one whose input streams name none and that has no output stream.
TEST(AudioDeviceManagerMac, InputDevicesByTheirStreamsAndTerminals) {
    struct Case {
        const char* name;
        UInt32 inputs, outputs;
        bool terminal;
        bool listedAsInput;
    } cases[] = {
        {"microphone and speaker", 2, 2, true, true}, {"microphone alone", 1, 0, true, true},
        {"unnamed input alone", 1, 0, false, true},   {"unnamed input beside an output", 2, 2, false, false},
        {"output only", 0, 2, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        HalDeviceConfig cfg;
        cfg.inputChannels = k.inputs;
        cfg.outputChannels = k.outputs;
        cfg.inputHasTerminalType = k.terminal;
        auto d = VirtualAudioDevice::create(cfg, VirtualAudioDevice::Clock::Manual);
        AudioDeviceID ids[64];
        uint32_t n = AudioDeviceManagerMac::getNumberDevices(kAudioObjectPropertyScopeInput, ids, 64);
        std::vector<AudioDeviceID> list(ids, ids + n);
        EXPECT_EQ(std::find(list.begin(), list.end(), d->id()) != list.end(), k.listedAsInput);
        d->unplug();
    }
}

}  // namespace
