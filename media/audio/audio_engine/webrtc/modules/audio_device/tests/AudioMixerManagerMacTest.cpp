#include <gtest/gtest.h>

#include "media/audio/audio_engine/webrtc/modules/audio_device/mac/AudioMixerManagerMac.h"
#include "platform/coreaudio/AudioHardware.h"
#include "platform/coreaudio/VirtualAudioDevice.h"

namespace {

using coreaudio::HalDeviceConfig;
using coreaudio::VirtualAudioDevice;
using zqwebrtc::AudioMixerManagerMac;

std::shared_ptr<VirtualAudioDevice> device(bool master, UInt32 outChannels = 2) {
    HalDeviceConfig c;
    c.masterVolume = master;
    c.outputChannels = outChannels;
    return VirtualAudioDevice::create(c, VirtualAudioDevice::Clock::Manual);
}

TEST(AudioMixerManagerMac, MasterVolumeIsWrittenAlone) {
    auto d = device(true);
    AudioMixerManagerMac m(0);
    ASSERT_EQ(m.OpenSpeaker(d->id()), 0);
    ASSERT_EQ(m.SetSpeakerVolume(51), 0);
    EXPECT_FLOAT_EQ(d->volume(false, 0), 51 / 255.0f);
    EXPECT_FLOAT_EQ(d->volume(false, 1), 1.0f);
    uint32_t v = 0;
    ASSERT_EQ(m.SpeakerVolume(v), 0);
    EXPECT_EQ(v, 51u);
    ASSERT_EQ(m.SetSpeakerVolume(300), 0);  // held at full scale
    EXPECT_FLOAT_EQ(d->volume(false, 0), 1.0f);
    d->unplug();
}

TEST(AudioMixerManagerMac, ChannelVolumesWithoutMaster) {
    auto d = device(false);
    AudioMixerManagerMac m(0);
    ASSERT_EQ(m.OpenSpeaker(d->id()), 0);
    ASSERT_EQ(m.SetSpeakerVolume(128), 0);
    EXPECT_NEAR(d->volume(false, 1), 0.50196f, 1e-5);
    EXPECT_NEAR(d->volume(false, 2), 0.50196f, 1e-5);
    uint32_t v = 0;
    ASSERT_EQ(m.SpeakerVolume(v), 0);
    EXPECT_EQ(v, 128u);
    Float32 a = 0.2f, b = 0.6f;
    AudioObjectPropertyAddress ch1{kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeOutput, 1};
    AudioObjectPropertyAddress ch2{kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeOutput, 2};
    AudioObjectSetPropertyData(d->id(), &ch1, 0, nullptr, sizeof a, &a);
    AudioObjectSetPropertyData(d->id(), &ch2, 0, nullptr, sizeof b, &b);
    ASSERT_EQ(m.SpeakerVolume(v), 0);
    EXPECT_EQ(v, 102u);
    // Mute per channel: one muted reads as not muted, both as muted.
    AudioObjectPropertyAddress mute1{kAudioDevicePropertyMute, kAudioObjectPropertyScopeOutput, 1};
    UInt32 on = 1;
    AudioObjectSetPropertyData(d->id(), &mute1, 0, nullptr, sizeof on, &on);
    bool muted = true;
    ASSERT_EQ(m.SpeakerMute(muted), 0);
    EXPECT_FALSE(muted);
    ASSERT_EQ(m.SetSpeakerMute(true), 0);
    ASSERT_EQ(m.SpeakerMute(muted), 0);
    EXPECT_TRUE(muted);
    d->unplug();
}

TEST(AudioMixerManagerMac, StereoBoostAndMissingDevice) {
    auto stereo = device(true, 2);
    auto quad = device(true, 4);
    AudioMixerManagerMac m(0);
    bool available = false;
    EXPECT_EQ(m.StereoPlayoutIsAvailable(available), -1);  // no device yet
    ASSERT_EQ(m.OpenSpeaker(stereo->id()), 0);
    ASSERT_EQ(m.StereoPlayoutIsAvailable(available), 0);
    EXPECT_TRUE(available);
    ASSERT_EQ(m.OpenSpeaker(quad->id()), 0);
    ASSERT_EQ(m.StereoPlayoutIsAvailable(available), 0);
    EXPECT_FALSE(available);
    ASSERT_EQ(m.OpenMicrophone(stereo->id()), 0);
    EXPECT_EQ(m.SetMicrophoneBoost(true), -1);
    stereo->unplug();
    quad->unplug();
}

TEST(AudioMixerManagerMac, HoggedDeviceIsRefusedButCountsAsOpen) {
    auto d = device(true);
    d->hog(1);
    AudioMixerManagerMac m(0);
    EXPECT_EQ(m.OpenMicrophone(d->id()), -1);
    EXPECT_TRUE(m.MicrophoneIsInitialized());
    d->unplug();
}

}  // namespace
