#include "media/audio/audiodsp/src/source/CAudioReverb.h"

#include <cmath>

namespace {
float levelFactor(float dB) { return dB > -90.0f ? std::pow(10.0f, dB / 20.0f) : 0.0f; }
}  // namespace

int CAudioReverb::Process(short* data, int frames, int sampleRate, int, int) {
    if (!enabled_) return 0;
    if (!verb_) {
        verb_ = gverb_new(sampleRate, 600, 50, 7, 0.5f, 15, 0.5f, 0.5f, 0.5f);
        if (!verb_) return -1;
    }
    auto apply = [](float want, float& last, auto set) {
        if (want != last) {
            last = want;
            set(want);
        }
    };
    apply(wanted_.roomsize, applied_.roomsize, [this](float v) { gverb_set_roomsize(verb_, v); });
    apply(wanted_.revtime, applied_.revtime, [this](float v) { gverb_set_revtime(verb_, v); });
    apply(wanted_.damping, applied_.damping, [this](float v) { gverb_set_damping(verb_, v); });
    apply(wanted_.inputbandwidth, applied_.inputbandwidth, [this](float v) { gverb_set_inputbandwidth(verb_, v); });
    apply(wanted_.earlylevel, applied_.earlylevel, [this](float v) { gverb_set_earlylevel(verb_, levelFactor(v)); });
    apply(wanted_.taillevel, applied_.taillevel, [this](float v) { gverb_set_taillevel(verb_, levelFactor(v)); });
    const float dry = levelFactor(wanted_.drylevel);
    if (dry != applied_.drylevel) applied_.drylevel = dry;
    gverb_process_new_c(verb_, data, frames, applied_.drylevel);
    return frames;
}

void CAudioReverb::Flush() {
    if (enabled_ && verb_) gverb_flush(verb_);
}
