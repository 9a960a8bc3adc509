#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/audio/audio_engine/base/testing/EngineLogCapture.h"
#include "media/audio/audio_engine/webrtc/modules/audio_device/AudioDeviceModuleImpl.h"
#include "media/audio/audio_engine/webrtc/modules/audio_device/mac/AudioDeviceManagerMac.h"
#include "media/audio/audio_engine/webrtc/modules/audio_device/mac/CAudioDeviceAuOSX.h"
#include "platform/coreaudio/AlsaAudioDevice.h"
#include "platform/coreaudio/AudioHardware.h"
#include "platform/coreaudio/AudioUnit.h"
#include "platform/coreaudio/VirtualAudioDevice.h"
#include "testing/WaitUntil.h"

namespace {

using coreaudio::HalDeviceConfig;
using coreaudio::VirtualAudioDevice;
using zqwebrtc::AudioDeviceModule;
using zqwebrtc::AudioDeviceModuleImpl;

struct CountingTransport : zqwebrtc::AudioTransport {
    std::atomic<int> recorded{0}, played{0};
    std::atomic<uint32_t> lastSamples{0}, lastRate{0};
    std::atomic<int> lastChannels{0}, lastPlayChannels{0};
    std::atomic<int> peak{0};
    std::atomic<bool> silent{false};
    int32_t RecordedDataIsAvailable(const void* s, uint32_t n, uint8_t, uint8_t c, uint32_t r, uint32_t, int32_t,
                                    uint32_t, bool, uint32_t&) override {
        lastSamples = n;
        lastRate = r;
        lastChannels = c;
        const int16_t* p = static_cast<const int16_t*>(s);
        int pk = 0;
        for (uint32_t i = 0; i < n * c; ++i) pk = std::max(pk, std::abs(static_cast<int>(p[i])));
        peak = pk;
        ++recorded;
        return 0;
    }
    int32_t NeedMorePlayData(uint32_t n, uint8_t, uint8_t c, uint32_t, void* out, uint32_t& produced, int64_t*,
                             int64_t*) override {
        auto* s = static_cast<int16_t*>(out);
        for (uint32_t i = 0; i < n * c; ++i) s[i] = silent ? 0 : 8000;
        produced = n;
        lastPlayChannels = c;
        ++played;
        return 0;
    }
};

// The engine's device module on the default devices, registered with a
// transport and initialised; it is stopped, terminated and released at the
// end of its scope, whatever the row left running.
struct OpenModule {
    explicit OpenModule(zqwebrtc::AudioTransport* transport)
        : module(AudioDeviceModuleImpl::Create(1, AudioDeviceModule::kMacosVOIPAudio)) {
        module->AddRef();
        module->RegisterAudioCallback(transport);
        initialised = module->Init() == 0;
    }
    ~OpenModule() { close(); }
    // Before the device the module runs on goes.
    void close() {
        if (!module) return;
        module->StopPlayout();
        module->StopRecording();
        module->Terminate();
        module->RegisterAudioCallback(nullptr);
        module->Release();
        module = nullptr;
    }
    OpenModule(const OpenModule&) = delete;
    OpenModule& operator=(const OpenModule&) = delete;
    zqwebrtc::CAudioDeviceAuOSX* backEnd() const {
        return static_cast<zqwebrtc::CAudioDeviceAuOSX*>(static_cast<AudioDeviceModuleImpl*>(module)->backEnd());
    }
    AudioDeviceModule* operator->() const { return module; }
    AudioDeviceModule* module;
    bool initialised = false;
};

class AuOSXTest : public ::testing::Test {
protected:
    void SetUp() override {
        HalDeviceConfig cfg;
        cfg.name = "Built-in";
        cfg.inputChannels = 1;
        dev = VirtualAudioDevice::create(cfg);
        dev->setCaptureSource(coreaudio::sineSource(440, 0.3, 48000));
        coreaudio::setDefaultDevice(true, dev->id());
        coreaudio::setDefaultDevice(false, dev->id());
        open = std::make_unique<OpenModule>(&transport);
        module = open->module;
        ASSERT_TRUE(open->initialised);
        backEnd = open->backEnd();
    }
    void TearDown() override {
        open.reset();
        dev->unplug();
    }
    void startBoth() {
        ASSERT_EQ(module->InitRecording(), 0);
        ASSERT_EQ(module->InitPlayout(), 0);
        ASSERT_EQ(module->StartRecording(), 0);
        ASSERT_EQ(module->StartPlayout(), 0);
    }
    std::shared_ptr<VirtualAudioDevice> dev;
    CountingTransport transport;
    std::unique_ptr<OpenModule> open;
    AudioDeviceModule* module = nullptr;
    zqwebrtc::CAudioDeviceAuOSX* backEnd = nullptr;
};

TEST_F(AuOSXTest, TenMillisecondBlocksFlowBothWays) {
    startBoth();
    EXPECT_TRUE(module->Recording());
    EXPECT_TRUE(module->Playing());
    EXPECT_TRUE(
        orvane::testing::waitUntil([&] { return transport.recorded.load() >= 30 && transport.played.load() >= 30; }));
    EXPECT_EQ(transport.lastSamples.load(), 441u);
    EXPECT_EQ(transport.lastRate.load(), 44100u);
    EXPECT_EQ(transport.lastChannels.load(), 2);
    // The microphone's tone arrives (the unit's noise suppression lowers a
    // steady tone over time, so only its presence is checked).
    EXPECT_GT(transport.peak.load(), 500);
    // What the engine played reaches the device.
    EXPECT_TRUE(orvane::testing::waitUntil([&] {
        auto p = dev->played();
        return !p.empty() && std::fabs(p.back()) > 0.1f;
    }));
    // Stopping playout alone keeps the unit running for capture.
    ASSERT_EQ(module->StopPlayout(), 0);
    int before = transport.recorded.load();
    EXPECT_TRUE(orvane::testing::waitUntil([&] { return transport.recorded.load() > before + 10; }));
}

// A capture render that fails while the ring has no room for the whole
// callback logs the discarding form of the failure line, after the discard
// count; with room, the other form.
TEST_F(AuOSXTest, AFailedCaptureRenderNamesWhetherItWasDiscarding) {
    struct Holding : CountingTransport {
        std::atomic<bool> hold{true};
        int32_t RecordedDataIsAvailable(const void* s, uint32_t n, uint8_t b, uint8_t c, uint32_t r, uint32_t d,
                                        int32_t o, uint32_t l, bool k, uint32_t& m) override {
            while (hold) usleep(1000);  // the engine stalls: the capture ring fills
            return CountingTransport::RecordedDataIsAvailable(s, n, b, c, r, d, o, l, k, m);
        }
    } holding;
    auto& log = audiotest::EngineLogCapture::instance();
    log.clear();
    module->RegisterAudioCallback(&holding);
    struct Release {
        Holding& h;
        AudioUnit unit = nullptr;
        ~Release() {
            if (unit) coreaudio::failCaptureRenderForTesting(unit, noErr);
            h.hold = false;
        }
    } release{holding};
    const std::string discarding =
        "captureProcess()" + std::string(23, ' ') + "Error getting captured data, error=-10863";
    const std::string plain = "captureProcess()" + std::string(27, ' ') + "Error getting captured data, error=-10863";
    ASSERT_EQ(module->InitRecording(), 0);
    ASSERT_EQ(module->StartRecording(), 0);
    release.unit = backEnd->voiceUnit();
    ASSERT_NE(release.unit, nullptr);
    ASSERT_TRUE(
        orvane::testing::waitUntil([&] { return log.count("Capture buffer free size is not big enough") > 0; }));
    coreaudio::failCaptureRenderForTesting(release.unit, -10863);
    EXPECT_TRUE(orvane::testing::waitUntil([&] { return log.count(discarding) > 0; }));
    EXPECT_EQ(log.count(plain), 0);
    holding.hold = false;
    EXPECT_TRUE(orvane::testing::waitUntil([&] { return log.count(plain) > 0; }));
    coreaudio::failCaptureRenderForTesting(release.unit, noErr);
    release.unit = nullptr;  // stopping the last direction disposes of the unit
    module->StopRecording();
    module->RegisterAudioCallback(&transport);
}

// Playout set to mono, then the back end terminated and initialised again
// (as the device manager does): what the device plays is the engine's
// steady level in every sample, since the back end's blocks keep the channel
// count the device buffer gives them.
TEST_F(AuOSXTest, AMonoPlayoutOutlivesAnInitialisation) {
    ASSERT_EQ(module->SetStereoPlayout(false), 0);
    ASSERT_EQ(module->Terminate(), 0);
    ASSERT_EQ(module->Init(), 0);
    ASSERT_EQ(module->InitPlayout(), 0);
    ASSERT_EQ(module->StartPlayout(), 0);
    EXPECT_TRUE(orvane::testing::waitUntil([&] { return transport.played.load() >= 30; }));
    EXPECT_EQ(transport.lastPlayChannels.load(), 1);
    dev->clearPlayed();
    EXPECT_TRUE(orvane::testing::waitUntil([&] { return dev->played().size() >= 9600; }));
    const auto p = dev->played();  // interleaved stereo at 48 kHz
    int off = 0;
    for (size_t i = 0; i < 9600; ++i)
        if (std::fabs(p[i] - 8000.f / 32768) > 0.01f) ++off;
    EXPECT_EQ(off, 0);
}

// Capture stops while the capture worker is inside the engine's call with a
// block: the worker is stopped before the unit and its rings go, so it
// finishes its pass on a ring that still exists and ends.
TEST_F(AuOSXTest, StoppingCaptureWaitsForTheWorkerBeforeTheRingsGo) {
    struct Holding : CountingTransport {
        std::atomic<bool> hold{true};
        std::atomic<int> inside{0};
        int32_t RecordedDataIsAvailable(const void* s, uint32_t n, uint8_t b, uint8_t c, uint32_t r, uint32_t d,
                                        int32_t o, uint32_t l, bool k, uint32_t& m) override {
            ++inside;
            while (hold) usleep(1000);
            return CountingTransport::RecordedDataIsAvailable(s, n, b, c, r, d, o, l, k, m);
        }
    } holding;
    module->RegisterAudioCallback(&holding);
    struct Release {
        Holding& h;
        ~Release() { h.hold = false; }
    } release{holding};
    ASSERT_EQ(module->InitRecording(), 0);
    ASSERT_EQ(module->StartRecording(), 0);
    // The worker is held with a block while the ring behind it fills.
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return holding.inside.load() > 0; }));
    usleep(100 * 1000);
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        module->StopRecording();
        stopped = true;
    });
    usleep(100 * 1000);
    holding.hold = false;
    stopper.join();
    EXPECT_TRUE(stopped.load());
    EXPECT_FALSE(module->Recording());
    EXPECT_FALSE(module->RecordingIsInitialized());
    module->RegisterAudioCallback(&transport);
}

// Recording starts and stops again while the unit runs for playout: the
// capture positions the start clears are moved by the unit's callbacks only
// while recording, so the start never clears them under a callback that is
// moving them (the thread sanitizer's build sees any such race), and each
// start delivers the microphone's tone.
TEST_F(AuOSXTest, RecordingStartsAgainAndAgainWhilePlayoutRuns) {
    ASSERT_EQ(module->InitPlayout(), 0);
    ASSERT_EQ(module->StartPlayout(), 0);
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return transport.played.load() >= 10; }));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(testing::Message() << "start " << i);
        // The unit's capture callbacks run meanwhile, without a recording.
        const uint64_t cycles = dev->cycles();
        ASSERT_TRUE(orvane::testing::waitUntil([&] { return dev->cycles() >= cycles + 5; }));
        transport.peak = 0;
        const int before = transport.recorded.load();
        ASSERT_EQ(module->InitRecording(), 0);
        ASSERT_EQ(module->StartRecording(), 0);
        EXPECT_TRUE(orvane::testing::waitUntil([&] { return transport.recorded.load() >= before + 10; }));
        EXPECT_GT(transport.peak.load(), 500);
        ASSERT_EQ(module->StopRecording(), 0);
        EXPECT_TRUE(module->Playing());
    }
}

TEST_F(AuOSXTest, PluggedInHeadsetTakesOverBothRunningDirections) {
    startBoth();
    EXPECT_TRUE(orvane::testing::waitUntil([&] { return transport.recorded.load() >= 5; }));
    HalDeviceConfig cfg;
    cfg.name = "USB headset";
    auto headset = VirtualAudioDevice::create(cfg);
    headset->setCaptureSource(coreaudio::sineSource(1000, 0.5, 48000));
    EXPECT_TRUE(orvane::testing::waitUntil(
        [&] { return backEnd->inputDeviceId() == headset->id() && backEnd->outputDeviceId() == headset->id(); }));
    EXPECT_TRUE(
        orvane::testing::waitUntil([&] { return headset->cycles() > 20 && module->Playing() && module->Recording(); }));
    int before = transport.recorded.load();
    EXPECT_TRUE(orvane::testing::waitUntil([&] { return transport.recorded.load() > before + 10; }));
    // Unplugged again: back to the system default.
    headset->unplug();
    EXPECT_TRUE(orvane::testing::waitUntil([&] { return backEnd->inputDeviceId() == dev->id(); }));
    before = transport.recorded.load();
    EXPECT_TRUE(orvane::testing::waitUntil([&] { return transport.recorded.load() > before + 10; }));
}

TEST_F(AuOSXTest, ListeningMixesCaptureIntoTheOutput) {
    bool on = true;
    backEnd->GetListeningMicState(on);
    EXPECT_FALSE(on);
    // The unit's capture (the mono microphone) and playout formats differ:
    // the mix is refused and stays off.
    auto& log = audiotest::EngineLogCapture::instance();
    log.clear();
    startBoth();
    ASSERT_EQ(backEnd->SetListeningMicState(true), 0);
    backEnd->GetListeningMicState(on);
    EXPECT_FALSE(on);
    EXPECT_EQ(log.count("Can not set listening mic state"), 1);
    module->StopPlayout();
    module->StopRecording();
    // A device with a stereo microphone: both formats are its own.
    HalDeviceConfig cfg;
    cfg.name = "Stereo built-in";
    auto stereo = VirtualAudioDevice::create(cfg);
    stereo->setCaptureSource(coreaudio::sineSource(440, 0.3, 48000));
    coreaudio::setDefaultDevice(true, stereo->id());
    coreaudio::setDefaultDevice(false, stereo->id());
    dev->unplug();
    dev = stereo;
    ASSERT_EQ(module->Terminate(), 0);
    ASSERT_EQ(module->Init(), 0);
    startBoth();
    ASSERT_EQ(backEnd->SetListeningMicState(true), 0);
    backEnd->GetListeningMicState(on);
    EXPECT_TRUE(on);
    transport.silent = true;  // the engine plays silence now
    dev->clearPlayed();
    // The device hears its own microphone: the 440 Hz tone, where silence would
    // be exact zeros. The unit's echo canceller sees that tone in its own
    // reference (the device plays what it captures) and suppresses it by an
    // amount that depends on how the threads happen to run, so the level is not
    // what is checked: any 50 ms stretch of the whole played record that
    // crosses zero at the tone's rate, clearly above the quantisation floor,
    // shows the capture is mixed in, however late this thread gets to look.
    EXPECT_TRUE(orvane::testing::waitUntil(
        [&] {
            auto p = dev->played();  // interleaved stereo at 48 kHz
            const size_t window = 4800;
            for (size_t start = 2; start + window <= p.size(); start += window / 2) {
                float pk = 0;
                int crossings = 0;
                for (size_t i = start; i < start + window; i += 2) {
                    pk = std::max(pk, std::fabs(p[i]));
                    if ((p[i] < 0) != (p[i - 2] < 0)) ++crossings;
                }
                // 440 Hz gives 44 crossings in 50 ms.
                if (pk > 0.001f && crossings >= 36 && crossings <= 52) return true;
            }
            return false;
        },
        std::chrono::seconds(30), std::chrono::milliseconds(20)));
}

// The engine plays a tone and keeps the first channel of what it records.
struct ToneTransport : zqwebrtc::AudioTransport {
    double frequency = 1000, amplitude = 0.25, phase = 0;
    std::mutex mutex;
    std::vector<float> recorded;
    std::atomic<uint32_t> recordRate{0}, playRate{0};
    int32_t RecordedDataIsAvailable(const void* s, uint32_t n, uint8_t, uint8_t c, uint32_t r, uint32_t, int32_t,
                                    uint32_t, bool, uint32_t&) override {
        const int16_t* p = static_cast<const int16_t*>(s);
        std::lock_guard<std::mutex> g(mutex);
        for (uint32_t i = 0; i < n; ++i) recorded.push_back(p[i * c] / 32768.0f);
        recordRate = r;
        return 0;
    }
    int32_t NeedMorePlayData(uint32_t n, uint8_t, uint8_t c, uint32_t r, void* out, uint32_t& produced, int64_t*,
                             int64_t*) override {
        auto* s = static_cast<int16_t*>(out);
        for (uint32_t i = 0; i < n; ++i) {
            const auto v = static_cast<int16_t>(std::lround(amplitude * 32767 * std::sin(phase)));
            phase += 2 * M_PI * frequency / r;
            for (uint32_t ch = 0; ch < c; ++ch) s[i * c + ch] = v;
        }
        produced = n;
        playRate = r;
        return 0;
    }
    std::vector<float> lastRecorded(size_t n) {
        std::lock_guard<std::mutex> g(mutex);
        if (recorded.size() < n) return {};
        return {recorded.end() - static_cast<std::ptrdiff_t>(n), recorded.end()};
    }
};

// Frequency from the zero crossings and peak level from the RMS.
void measureTone(const std::vector<float>& x, double rate, double* frequency, double* level) {
    int crossings = 0;
    double energy = 0;
    size_t first = 0, last = 0;
    for (size_t i = 1; i < x.size(); ++i) {
        energy += static_cast<double>(x[i]) * x[i];
        if ((x[i - 1] < 0) != (x[i] < 0)) {
            if (!crossings) first = i;
            last = i;
            ++crossings;
        }
    }
    *frequency = crossings > 1 ? (crossings - 1) / 2.0 * rate / static_cast<double>(last - first) : 0;
    *level = x.size() > 1 ? std::sqrt(2 * energy / static_cast<double>(x.size() - 1)) : 0;
}

// The fixture's device plays 48 kHz stereo and captures 48 kHz mono, the
// unit's formats; the engine's are 44.1 kHz stereo. A converter unit stands
// in each direction, and the engine's tone reaches the loudspeaker and the
// microphone's tone the engine at their own frequencies and levels.
TEST_F(AuOSXTest, ConvertersCarryTheEnginesFormatsToADeviceOfOtherFormats) {
    ToneTransport tones;
    module->RegisterAudioCallback(&tones);
    auto& log = audiotest::EngineLogCapture::instance();
    log.clear();
    startBoth();
    EXPECT_NE(backEnd->playConverter(), nullptr);
    EXPECT_NE(backEnd->captureConverter(), nullptr);
    EXPECT_EQ(log.count("Audio Unit playout opened in sampling rate 48000.000000 2"), 1);
    EXPECT_EQ(log.count("Audio Unit capture opened in sampling rate 48000.000000 1"), 1);
    EXPECT_EQ(log.count("CAudioDeviceAuOSX::initPlayOrCapture() min frame 1156 >> voip max frame 1156"), 1);
    EXPECT_EQ(log.count("CAudioDeviceAuOSX::initPlayOrCapture() fixed MaxFrames succeed"), 1);
    EXPECT_EQ(log.count("CAudioDeviceAuOSX::initPlayOrCapture() succeed "), 1);
    EXPECT_EQ(log.count("set converter max frame"), 0);
    EXPECT_EQ(log.count("create audio component failed"), 0);

    const size_t frames = 9600;  // 200 ms
    EXPECT_TRUE(orvane::testing::waitUntil([&] { return tones.lastRecorded(2 * 44100).size() > 0; }));
    EXPECT_EQ(tones.recordRate.load(), 44100u);
    EXPECT_EQ(tones.playRate.load(), 44100u);
    double f = 0, level = 0;
    measureTone(tones.lastRecorded(frames), 44100, &f, &level);
    EXPECT_NEAR(f, 440, 4.0) << "the microphone's tone at the engine";
    EXPECT_NEAR(level, 0.3, 0.03);
    const auto played = dev->played(frames);  // interleaved stereo at 48 kHz
    ASSERT_EQ(played.size(), 2 * frames);
    for (int ch = 0; ch < 2; ++ch) {
        std::vector<float> x;
        for (size_t i = 0; i < frames; ++i) x.push_back(played[2 * i + ch]);
        measureTone(x, 48000, &f, &level);
        EXPECT_NEAR(f, 1000, 5.0) << "the engine's tone at the loudspeaker, channel " << ch;
        EXPECT_NEAR(level, 0.25, 0.03);
    }
    // Stopping the last direction disposes of both converters with the unit.
    module->StopPlayout();
    module->StopRecording();
    EXPECT_EQ(backEnd->playConverter(), nullptr);
    EXPECT_EQ(backEnd->captureConverter(), nullptr);
    module->RegisterAudioCallback(&transport);
}

// A device whose formats are the engine's: no converter, the callbacks sit on
// the unit itself, and the slice walk finds nothing to fix.
TEST(AuOSXConverters, MatchingFormatsNeedNoConverter) {
    HalDeviceConfig cfg;
    cfg.name = "CD-rate device";
    cfg.sampleRate = 44100;
    cfg.bufferFrames = 441;
    auto dev = VirtualAudioDevice::create(cfg);
    dev->setCaptureSource(coreaudio::sineSource(440, 0.3, 44100));
    coreaudio::setDefaultDevice(true, dev->id());
    coreaudio::setDefaultDevice(false, dev->id());
    ToneTransport tones;
    OpenModule module(&tones);
    ASSERT_TRUE(module.initialised);
    auto* backEnd = module.backEnd();
    auto& log = audiotest::EngineLogCapture::instance();
    log.clear();
    ASSERT_EQ(module->InitPlayout(), 0);
    ASSERT_EQ(module->InitRecording(), 0);
    EXPECT_EQ(backEnd->playConverter(), nullptr);
    EXPECT_EQ(backEnd->captureConverter(), nullptr);
    EXPECT_EQ(log.count("min frame 1156 >> voip max frame 1156"), 1);
    EXPECT_EQ(log.count("fixed MaxFrames succeed"), 1);
    ASSERT_EQ(module->StartPlayout(), 0);
    ASSERT_EQ(module->StartRecording(), 0);
    EXPECT_TRUE(orvane::testing::waitUntil([&] { return tones.lastRecorded(44100).size() > 0; }));
    double f = 0, level = 0;
    measureTone(tones.lastRecorded(8820), 44100, &f, &level);
    EXPECT_NEAR(f, 440, 4.0);
    const auto played = dev->played(8820);
    std::vector<float> x;
    for (size_t i = 0; i < played.size(); i += 2) x.push_back(played[i]);
    measureTone(x, 44100, &f, &level);
    EXPECT_NEAR(f, 1000, 5.0);
    EXPECT_NEAR(level, 0.25, 0.03);
    module.close();
    dev->unplug();
}

// A device cycle longer than a converter's largest slice: the unit's slices
// stay a cycle long whatever it is set to, so the walk tries ten times and
// the set-up fails, twice (the second time on the system's devices), and
// playout does not initialise.
TEST(AuOSXConverters, ASliceTheConvertersCannotTakeFailsTheSetUp) {
    HalDeviceConfig cfg;
    cfg.name = "Long-cycle device";
    cfg.bufferFrames = 8192;
    auto dev = VirtualAudioDevice::create(cfg);
    coreaudio::setDefaultDevice(true, dev->id());
    coreaudio::setDefaultDevice(false, dev->id());
    CountingTransport transport;
    OpenModule module(&transport);
    ASSERT_TRUE(module.initialised);
    auto& log = audiotest::EngineLogCapture::instance();
    log.clear();
    EXPECT_EQ(module->InitPlayout(), -1);
    EXPECT_FALSE(module->PlayoutIsInitialized());
    EXPECT_EQ(log.count("CAudioDeviceAuOSX::initPlayOrCapture() set converter max frame from 1156 to 8192"), 2);
    EXPECT_EQ(log.count("CAudioDeviceAuOSX::initPlayOrCapture() after set converter max frame 1156"), 2);
    EXPECT_EQ(log.count("CAudioDeviceAuOSX::initPlayOrCapture() min frame 1156 >> voip max frame 8192"), 20);
    EXPECT_EQ(log.count("CAudioDeviceAuOSX::initPlayOrCapture() failed "), 2);
    EXPECT_EQ(log.count("fixed MaxFrames succeed"), 0);
    EXPECT_EQ(log.count("try to fixed MaxFrames failed"), 0);
    // The rings and the mixer are set up whatever the walk answered.
    EXPECT_EQ(log.count("CAudioDeviceAuOSX::initPlayOrCapture() mic volume:"), 2);
    module.close();
    dev->unplug();
}

// With no microphone anywhere the unit does not initialise: the set-up
// answers at once, before rings and mixer, both times, and playout fails.
TEST(AuOSXConverters, AUnitThatDoesNotInitialiseAnswersAtOnce) {
    HalDeviceConfig cfg;
    cfg.name = "Loudspeaker only";
    cfg.inputChannels = 0;
    auto dev = VirtualAudioDevice::create(cfg);
    coreaudio::setDefaultDevice(false, dev->id());
    ASSERT_EQ(AudioDeviceManagerMac::getDefaultDevice(kAudioHardwarePropertyDefaultInputDevice), 0u)
        << "a microphone another row plugged in is still there";
    CountingTransport transport;
    OpenModule module(&transport);
    ASSERT_TRUE(module.initialised);
    auto& log = audiotest::EngineLogCapture::instance();
    log.clear();
    EXPECT_EQ(module->InitPlayout(), -1);
    EXPECT_EQ(log.count("CAudioDeviceAuOSX::initPlayOrCapture() init voip audio unit error "
                        "kAudioUnitErr_FailedInitialization"),
              2);
    EXPECT_EQ(log.count("min frame"), 0);
    EXPECT_EQ(log.count("CAudioDeviceAuOSX::initPlayOrCapture() mic volume:"), 0);
    module.close();
    dev->unplug();
}

void expectRingOver(const std::shared_ptr<coreaudio::HalDevice>& dev, uint32_t blocks);

// The playout ring holds eight of the engine's 10 ms blocks whatever the
// output device's period, and audio reaches the device through it.
TEST(AuOSXPlayoutRing, HoldsEightBlocksWhateverTheDevicesPeriod) {
    struct Case {
        Float64 rate;
        UInt32 periodFrames;
        uint32_t blocks;
    } cases[] = {
        {48000, 480, 8}, {44100, 441, 8}, {48000, 512, 8}, {48000, 1024, 8}, {16000, 320, 8}, {96000, 4096, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.periodFrames << " frames");
        HalDeviceConfig cfg;
        cfg.name = "Period device";
        cfg.sampleRate = c.rate;
        cfg.bufferFrames = c.periodFrames;
        expectRingOver(VirtualAudioDevice::create(cfg), c.blocks);
    }
    // An ALSA device (the null plugin both ways).
    coreaudio::AlsaDeviceConfig alsa;
    alsa.device.name = "ALSA null card";
    alsa.device.bufferFrames = 1024;
    alsa.capturePcm = alsa.playbackPcm = "silence";
    alsa.configText = "pcm.silence { type null }\n";
    std::string error;
    auto card = coreaudio::AlsaAudioDevice::create(alsa, &error);
    ASSERT_TRUE(card) << error;
    expectRingOver(card, 8);
}

void expectRingOver(const std::shared_ptr<coreaudio::HalDevice>& dev, uint32_t blocks) {
    coreaudio::setDefaultDevice(true, dev->id());
    coreaudio::setDefaultDevice(false, dev->id());
    CountingTransport transport;
    OpenModule module(&transport);
    ASSERT_TRUE(module.initialised);
    auto* backEnd = module.backEnd();
    ASSERT_EQ(module->InitPlayout(), 0);
    EXPECT_EQ(backEnd->playRingBlocks(), blocks);
    ASSERT_EQ(module->StartPlayout(), 0);
    EXPECT_TRUE(orvane::testing::waitUntil([&] { return transport.played.load() >= 10; }));
    module.close();
    coreaudio::removeDevice(dev->id());
}

}  // namespace
