#pragma once
// Test support: a transport standing in for the engine core (it counts the
// blocks, feeds the device statistics as the core does, and plays a tone or
// silence), and a fixture with a virtual device and a device manager.

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>

#include "media/audio/audio_engine/base/AudioFrame.h"
#include "media/audio/audio_engine/core/AudioCore.h"
#include "media/audio/audio_engine/core/device_manager/AudioDeviceMgr.h"
#include "media/audio/audio_engine/webrtc/modules/audio_device/AudioDeviceModuleImpl.h"
#include "platform/coreaudio/AudioHardware.h"
#include "platform/coreaudio/VirtualAudioDevice.h"
#include "testing/WaitUntil.h"

namespace audiotest {

// Takes every block and plays silence.
struct NullTransport : zqwebrtc::AudioTransport {
    int32_t RecordedDataIsAvailable(const void*, uint32_t, uint8_t, uint8_t, uint32_t, uint32_t, int32_t, uint32_t,
                                    bool, uint32_t&) override {
        return 0;
    }
    int32_t NeedMorePlayData(uint32_t n, uint8_t, uint8_t, uint32_t, void*, uint32_t& out, int64_t*,
                             int64_t*) override {
        out = n;
        return 0;
    }
};

struct CoreTransport : zqwebrtc::AudioTransport {
    std::atomic<CAudioDeviceMgr*> mgr{nullptr};
    std::atomic<int> recorded{0}, played{0};
    std::atomic<uint32_t> lastSamples{0}, lastRate{0};
    std::atomic<bool> playTone{false};
    double phase = 0;
    int32_t RecordedDataIsAvailable(const void* s, uint32_t n, uint8_t, uint8_t c, uint32_t r, uint32_t, int32_t,
                                    uint32_t, bool, uint32_t&) override {
        zqwebrtc::AudioFrame f;
        f.UpdateFrame(static_cast<const int16_t*>(s), static_cast<int>(r / 100), static_cast<int>(r), c);
        if (CAudioDeviceMgr* m = mgr.load()) m->StartRecordCallbackStatis(f, 0);
        lastSamples = n;
        lastRate = r;
        ++recorded;
        return 0;
    }
    int32_t NeedMorePlayData(uint32_t n, uint8_t, uint8_t c, uint32_t r, void* out, uint32_t& produced, int64_t*,
                             int64_t*) override {
        auto* s = static_cast<int16_t*>(out);
        for (uint32_t i = 0; i < n; ++i) {
            int16_t v = 0;
            if (playTone) {
                v = static_cast<int16_t>(6000 * std::sin(phase));
                phase += 2 * M_PI * 700.0 / r;
            }
            for (uint32_t ch = 0; ch < c; ++ch) s[i * c + ch] = v;
        }
        zqwebrtc::AudioFrame f;
        f.UpdateFrame(s, static_cast<int>(n), static_cast<int>(r), c);
        if (CAudioDeviceMgr* m = mgr.load()) m->StartPlayCallbackStatis(f);
        produced = n;
        ++played;
        return 0;
    }
};

// A capture consumer and a render source registered with the core for the
// test's duration (they take and give silence).
struct CoreParties : IAudioCaptureNotify, IAudioRenderNotify {
    std::unique_ptr<CAudioCapture> consumer;
    std::unique_ptr<CAudioRender> source;
    CoreParties() {
        auto* core = CAudioCore::Instance();
        consumer.reset(core->CreateAudioCapture());
        consumer->Open(48000, 1, 16);
        source.reset(core->CreateAudioRender());
        source->Open(48000, 1, 16, 0);
    }
    void OnCaptureAudioData(const void*, uint32_t, uint8_t, VADResultKind, uint32_t) override {}
    bool OnRenderAudioData(void* buffer, unsigned bytes, uint8_t, uint16_t) override {
        std::memset(buffer, 0, bytes);
        return true;
    }
    void set(bool consumers, bool sources) {
        consumers ? consumer->Start(this) : consumer->Stop();
        sources ? source->Start(this) : source->Stop();
    }
    ~CoreParties() override { set(false, false); }
};

class DeviceManagerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        coreaudio::HalDeviceConfig cfg;
        cfg.name = "Built-in";
        cfg.inputChannels = 1;
        dev = coreaudio::VirtualAudioDevice::create(cfg, clock());
        dev->setCaptureSource(coreaudio::sineSource(440, 0.3, 48000));
        coreaudio::setDefaultDevice(true, dev->id());
        coreaudio::setDefaultDevice(false, dev->id());
        mgr = std::make_unique<CAudioDeviceMgr>(&transport, nullptr);
        transport.mgr = mgr.get();
        // The core and its manager start at the same profile, as the core's
        // own manager does: the manager learns every later one from the core.
        CAudioCore::Instance()->SetAudioProfile(mgr->GetAudioProfile());
        CAudioCore::Instance()->SetAudioDeviceMgr(mgr.get());
        mgr->Init();
        ASSERT_TRUE(orvane::testing::waitUntil(
            [&] { return mgr->GetAudioDevice() != nullptr && mgr->state() == CAudioDeviceMgr::INITIALIZED; }));
    }
    void TearDown() override {
        CAudioCore::Instance()->SetAudioDeviceMgr(nullptr);
        transport.mgr = nullptr;
        mgr.reset();
        dev->unplug();
    }
    virtual coreaudio::VirtualAudioDevice::Clock clock() const {
        return coreaudio::VirtualAudioDevice::Clock::RealTime;
    }
    bool recording() {
        bool r = false;
        mgr->WithAudioDevice([&](zqwebrtc::AudioDeviceModule* d) { r = d->Recording(); });
        return r;
    }
    bool playing() {
        bool p = false;
        mgr->WithAudioDevice([&](zqwebrtc::AudioDeviceModule* d) { p = d->Playing(); });
        return p;
    }
    int playoutChannels() {
        int c = 0;
        mgr->WithAudioDevice([&](zqwebrtc::AudioDeviceModule* d) {
            c = static_cast<zqwebrtc::AudioDeviceModuleImpl*>(d)->deviceBuffer().PlayoutChannels();
        });
        return c;
    }

    std::shared_ptr<coreaudio::VirtualAudioDevice> dev;
    CoreTransport transport;
    std::unique_ptr<CAudioDeviceMgr> mgr;
    CoreParties parties;
};

}  // namespace audiotest
