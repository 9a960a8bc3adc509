#include "media/audio/audiodsp/src/source/ImplSoundTouch.h"

#include <algorithm>

namespace {
constexpr int kInitialCapacity = 6720;

void configureWindows(StretchSoundTouch& t) {
    t.setSetting(SETTING_SEQUENCE_MS, 40);
    t.setSetting(SETTING_SEEKWINDOW_MS, 15);
    t.setSetting(SETTING_OVERLAP_MS, 8);
}
}  // namespace

ImplSoundTouch::ImplSoundTouch() {
    touch_.setSetting(SETTING_USE_QUICKSEEK, 1);
    touch_.setSetting(SETTING_USE_AA_FILTER, 0);
    CreateNewArray(kInitialCapacity);
}

void ImplSoundTouch::CreateNewArray(int capacity) {
    if (capacity <= capacity_) return;
    capacity_ = capacity;
    floatBuffer_.assign(static_cast<size_t>(capacity), 0.0f);
    shortBuffer_.assign(static_cast<size_t>(capacity), 0);
}

int ImplSoundTouch::Process(short* data, int frames, int sampleRate, int channels, int) {
    if (!enabled_) return frames;
    if (sampleRate < 1 || channels < 1 || !data) return 0;  // outside the contract
    if (frames > 0) lastFrames_ = frames;
    touch_.setSampleRate(static_cast<unsigned>(sampleRate));
    touch_.setChannels(static_cast<unsigned>(channels));
    touch_.setTempo(1.0);
    touch_.setRate(1.0);
    touch_.setPitchSemiTones(semitone_);
    configureWindows(touch_);
    int want = frames;
    if (frames > 0) {
        CreateNewArray(frames * channels);
        ShortToSoundtouchType(data, frames * channels, floatBuffer_.data());
        touch_.putSamples(floatBuffer_.data(), static_cast<unsigned>(frames));
    } else {
        want = lastFrames_;
        CreateNewArray(want * channels);
        touch_.flush();
    }
    if (want < 1) return 0;
    const unsigned got = touch_.receiveSamples(floatBuffer_.data(), static_cast<unsigned>(want));
    const int n = static_cast<int>(got) * channels;
    SoundtouchTypeToShort(floatBuffer_.data(), n, data);
    return n;
}

void ImplSoundTouch::Flush() {
    if (enabled_) touch_.flush();
}

CAudioAccelerate::CAudioAccelerate() { CreateNewArray(kInitialCapacity); }

void CAudioAccelerate::CreateNewArray(int capacity) {
    if (capacity <= capacity_) return;
    capacity_ = capacity;
    floatBuffer_.assign(static_cast<size_t>(capacity), 0.0f);
    shortBuffer_.assign(static_cast<size_t>(capacity), 0);
}

void CAudioAccelerate::SetEnabled(bool enabled) {
    if (enabled == stretch_) return;
    touch_.setStretchEnable(enabled);
    stretch_ = enabled;
}

void CAudioAccelerate::SetTempoChange(double change) {
    tempoChange_ = change;
    touch_.setTempoChange(change);
}

int CAudioAccelerate::Process(short* data, int frames, int sampleRate, int channels, int) {
    if (!data || sampleRate < 1 || channels < 1 || frames < 1) return 0;  // caller errors must not crash the unit
    if (sampleRate != sampleRate_ || channels != channels_) {
        sampleRate_ = sampleRate;
        channels_ = channels;
        blockFrames_ = frames;
        touch_.setSampleRate(static_cast<unsigned>(sampleRate));
        touch_.setChannels(static_cast<unsigned>(channels));
        touch_.setRate(1.0);
        touch_.setPitch(1.0);
        touch_.setSetting(SETTING_USE_QUICKSEEK, 1);
        configureWindows(touch_);
    }
    // Another frame count than the configured block: only what the caller
    // gave is read, and no more than it can hold is written back.
    const int block = std::min(frames, blockFrames_);
    CreateNewArray(channels * std::max(block, blockFrames_));
    ShortToSoundtouchType(data, block * channels, floatBuffer_.data());
    touch_.putSamples(floatBuffer_.data(), static_cast<unsigned>(block));
    const unsigned got = touch_.receiveSamples(floatBuffer_.data(), static_cast<unsigned>(block));
    const int n = static_cast<int>(got) * channels;
    SoundtouchTypeToShort(floatBuffer_.data(), n, data);
    return n;
}
