#include <gtest/gtest.h>

#include "media/audio/audio_engine/base/testing/EngineLogCapture.h"
#include "media/audio/audio_engine/webrtc/modules/audio_device/AudioDeviceModuleImpl.h"
#include "media/audio/audio_engine/webrtc/modules/audio_device/mac/AudioDeviceMac.h"
#include "media/audio/audio_engine/webrtc/modules/audio_device/mac/CAudioDeviceAuOSX.h"

namespace {

using zqwebrtc::AudioDeviceModule;
using zqwebrtc::AudioDeviceModuleImpl;

struct ModuleRef {
    explicit ModuleRef(AudioDeviceModule* m) : m(m) {
        if (m) m->AddRef();
    }
    ~ModuleRef() {
        if (m) {
            m->Terminate();
            m->Release();
        }
    }
    AudioDeviceModule* operator->() const { return m; }
    AudioDeviceModule* m;
};

TEST(AudioDeviceModule, LayerDecidesTheBackEnd) {
    ModuleRef voip(AudioDeviceModuleImpl::Create(1, AudioDeviceModule::kMacosVOIPAudio));
    ASSERT_TRUE(voip.m);
    auto* impl = static_cast<AudioDeviceModuleImpl*>(voip.m);
    EXPECT_NE(dynamic_cast<zqwebrtc::CAudioDeviceAuOSX*>(impl->backEnd()), nullptr);
    EXPECT_EQ(impl->Platform(), 4);
    EXPECT_EQ(impl->deviceBuffer().RecordingSampleRate(), 44100u);
    EXPECT_EQ(impl->deviceBuffer().PlayoutChannels(), 2);
    ModuleRef hal(AudioDeviceModuleImpl::Create(1, AudioDeviceModule::kMacosDefaultAudio));
    ASSERT_TRUE(hal.m);
    EXPECT_NE(dynamic_cast<zqwebrtc::AudioDeviceMac*>(static_cast<AudioDeviceModuleImpl*>(hal.m)->backEnd()), nullptr);
    for (auto layer : {AudioDeviceModule::kPlatformDefaultAudio, AudioDeviceModule::kLinuxAlsaAudio,
                       static_cast<AudioDeviceModule::AudioLayer>(42)})
        EXPECT_EQ(AudioDeviceModuleImpl::Create(1, layer), nullptr) << layer;
}

TEST(AudioDeviceModule, GuardedBeforeInitAndIdempotentInit) {
    ModuleRef m(AudioDeviceModuleImpl::Create(1, AudioDeviceModule::kDummyAudio));
    ASSERT_TRUE(m.m);
    EXPECT_EQ(m->StartPlayout(), -1);
    EXPECT_FALSE(m->Playing());
    EXPECT_FALSE(m->SetPlayBackModeOn(true));
    EXPECT_EQ(m->GetPlayingCount(), 0);
    m->FlushOutputBuffer(true);  // nothing happens
    EXPECT_EQ(m->Terminate(), 0);
    ASSERT_EQ(m->Init(), 0);
    EXPECT_EQ(m->Init(), 0);
    EXPECT_TRUE(m->Initialized());
    // The dummy answers without hardware: every start fails.
    EXPECT_EQ(m->StartPlayout(), -1);
    EXPECT_EQ(m->StartRecording(), -1);
    EXPECT_TRUE(m->SetPlayBackModeOn(true));
}

TEST(AudioDeviceModule, PlayoutBufferBoundsAndNameBuffer) {
    auto& log = audiotest::EngineLogCapture::instance();
    ModuleRef m(AudioDeviceModuleImpl::Create(1, AudioDeviceModule::kDummyAudio));
    ASSERT_EQ(m->Init(), 0);
    struct Case {
        AudioDeviceModule::BufferType type;
        uint16_t ms;
        bool reachesBackEnd;
    } cases[] = {{AudioDeviceModule::kFixedBufferSize, 9, false},
                 {AudioDeviceModule::kFixedBufferSize, 251, false},
                 {AudioDeviceModule::kFixedBufferSize, 10, true},
                 {AudioDeviceModule::kFixedBufferSize, 250, true},
                 {AudioDeviceModule::kAdaptiveBufferSize, 1000, true}};
    for (const auto& c : cases) {
        log.clear();
        EXPECT_EQ(m->SetPlayoutBuffer(c.type, c.ms), -1);  // the dummy refuses
        EXPECT_EQ(log.count("failed to set the playout buffer"), c.reachesBackEnd ? 1 : 0) << c.ms;
        EXPECT_EQ(log.count("size parameter is out of range"), c.reachesBackEnd ? 0 : 1) << c.ms;
    }
    EXPECT_EQ(m->PlayoutDeviceName(0, nullptr, nullptr), -1);
    EXPECT_EQ(m->LastError(), 1);
}

TEST(AudioDeviceModule, StereoRecordingOnlyBeforeInitRecording) {
    ModuleRef m(AudioDeviceModuleImpl::Create(1, AudioDeviceModule::kMacosVOIPAudio));
    ASSERT_EQ(m->Init(), 0);
    auto* impl = static_cast<AudioDeviceModuleImpl*>(m.m);
    impl->deviceBuffer().SetRecordingChannels(1);
    ASSERT_EQ(m->SetStereoRecording(true), 0);
    EXPECT_EQ(impl->deviceBuffer().RecordingChannels(), 2);
    ASSERT_EQ(m->SetStereoPlayout(false), 0);
    EXPECT_EQ(impl->deviceBuffer().PlayoutChannels(), 1);
}

TEST(AudioDeviceModule, ReleaseAfterOneAddRefDeletes) {
    AudioDeviceModule* m = AudioDeviceModuleImpl::Create(1, AudioDeviceModule::kDummyAudio);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->AddRef(), 1);
    EXPECT_EQ(m->Release(), 0);
}

}  // namespace
