#include "media/audio/audiodsp/src/source/VoiceChangerToolbox.h"

#include "media/audio/audiodsp/src/source/CEqualizer.h"
#include "media/audio/audiodsp/src/source/EReverbEx.h"
#include "media/audio/audiodsp/src/source/ImplSoundTouch.h"
#include "media/audio/audiodsp/src/source/VoiceEffectStages.h"

namespace {

enum Stage { kEcho, kPhaser, kPitch, kReverb, kTremolo, kEq };

struct Chain {
    Stage stages[3];
    int count;
    int echoType;
    int eqPreset;
};

// Options 1 to 13.
const Chain kChains[13] = {
    {{kEcho}, 1, 0, 0},
    {{kPhaser}, 1, 0, 0},
    {{kEcho}, 1, 2, 0},
    {{kPitch}, 1, 0, 0},
    {{kPitch}, 1, 0, 0},
    {{kPitch}, 1, 0, 0},
    {{kPitch}, 1, 0, 0},
    {{kPitch}, 1, 0, 0},
    {{kEcho, kEq}, 2, 1, 1},
    {{kPitch, kEq}, 2, 0, 0},
    {{kPitch, kEcho, kEq}, 3, 3, 2},
    {{kPitch, kReverb, kEq}, 3, 0, 3},
    {{kPitch, kTremolo, kEq}, 3, 0, 4},
};

const float kSemitones[10] = {5.0f, -5.0f, -7.5f, 2.5f, -10.0f, 0.0f, -1.25f, -10.5f, -8.0f, -10.5f};

}  // namespace

const ReverbExParam VoiceChangerToolbox::m_VoiceChangerReverbParams{85, 15, 50, 0, 5, 100, 3, -5, 0};

IVoiceChangerToolbox* IVoiceChangerToolbox::Create(int sampleRate, int channels) {
    return new VoiceChangerToolbox(sampleRate, channels);
}

VoiceChangerToolbox::VoiceChangerToolbox(int sampleRate, int channels) : sampleRate_(sampleRate), channels_(channels) {}

VoiceChangerToolbox::~VoiceChangerToolbox() = default;

float VoiceChangerToolbox::_getSemitone(int option) {
    return option >= 4 && option <= 13 ? kSemitones[option - 4] : 0.0f;
}

void VoiceChangerToolbox::dropStages() {
    echo_.reset();
    phaser_.reset();
    pitch_.reset();
    equalizer_.reset();
    reverb_.reset();
    tremolo_.reset();
}

bool VoiceChangerToolbox::SetVoiceEffectOption(VoiceEffectOption option) {
    if (option != option_) {
        option_ = option;
        dropStages();
        DspOutputDebugInfo("VoiceChangerToolbox: set effect mode %d", static_cast<int>(option));
    }
    return true;
}

int VoiceChangerToolbox::Process(short* samples, short* count) {
    const int option = static_cast<int>(option_);
    if (option < 1 || option > 13 || !samples || !count) return 0;
    const Chain& chain = kChains[option - 1];
    const short n = *count;
    const int channels = channels_ > 0 ? channels_ : 1;
    int result = 0;
    for (int s = 0; s < chain.count; ++s) {
        switch (chain.stages[s]) {
            case kEcho:
                if (!echo_) echo_ = std::make_unique<EffectEcho>(sampleRate_, chain.echoType);
                result = echo_->ProcessBlock(samples, n);
                break;
            case kPhaser:
                if (!phaser_) phaser_ = std::make_unique<EffectPhaser>(static_cast<short>(sampleRate_));
                result = phaser_->ProcessBlock(samples, samples, n);
                break;
            case kPitch:
                if (!pitch_) {
                    pitch_ = std::make_unique<ImplSoundTouch>();
                    pitch_->SetSemitone(_getSemitone(option));
                    pitch_->SetEnabled(true);
                }
                result = pitch_->Process(samples, n / channels, sampleRate_, channels, 16);
                break;
            case kReverb:
                if (!reverb_) {
                    reverb_ = std::make_unique<EReverbEx>();
                    reverb_->SetReverbExParam(m_VoiceChangerReverbParams);
                    reverb_->SetEnabled(true);
                }
                result = reverb_->Process(samples, n, sampleRate_, channels, 0);
                break;
            case kTremolo:
                if (!tremolo_) tremolo_ = std::make_unique<EffectTremolo>(static_cast<short>(sampleRate_));
                result = tremolo_->ProcessBlock(samples, n);
                break;
            case kEq:
                if (!equalizer_) equalizer_ = std::make_unique<CEqualizer>(sampleRate_, channels, chain.eqPreset);
                result = equalizer_->ProcessBlock(samples, n);
                break;
        }
    }
    return result;
}
