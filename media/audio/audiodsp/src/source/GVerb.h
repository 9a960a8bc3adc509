#pragma once
// Mono reverberator after the published GVerb design: an input damper and
// diffuser, a tapped delay for early reflections, four damped feedback
// delay lines mixed by a Hadamard-like matrix, and three output diffusers.

#include <vector>

struct gverb_diffuser {
    std::vector<float> buf;
    int size = 0;
    float coeff = 0;
    int idx = 0;
};

struct gverb_damper {
    float damping = 0;
    float delay = 0;
};

struct ty_gverb {
    int rate = 0;
    float inputbandwidth = 0, inputdamping = 0;
    gverb_damper inputdamper;
    float maxroomsize = 0, roomsize = 0, revtime = 0, maxdelay = 0, largestdelay = 0;
    std::vector<float> fdndels[4];
    int fdnpos[4] = {};
    int fdnlens[4] = {};
    float fdngains[4] = {};
    gverb_damper fdndamps[4];
    gverb_diffuser ldifs[4];
    std::vector<float> tapdelay;
    int tappos = 0;
    int taps[4] = {};
    float tapgains[4] = {};
    float earlylevel = 0, taillevel = 0;
    double alpha = 0;
};

ty_gverb* gverb_new(int rate, float maxroomsize, float roomsize, float revtime, float damping, float spread,
                    float inputbandwidth, float earlylevel, float taillevel);
void gverb_free(ty_gverb* p);
void gverb_flush(ty_gverb* p);
void gverb_set_roomsize(ty_gverb* p, float value);
void gverb_set_revtime(ty_gverb* p, float value);
void gverb_set_damping(ty_gverb* p, float value);
void gverb_set_inputbandwidth(ty_gverb* p, float value);
void gverb_set_earlylevel(ty_gverb* p, float value);
void gverb_set_taillevel(ty_gverb* p, float value);
void gverb_process_new_c(ty_gverb* p, short* samples, int count, float dry);
void diffuser_make_new(gverb_diffuser* d, int size, float coeff);
void gverb_fdnmatrix(const float* a, float* b);

void Convert16bitToFloat(const short* source, float* destination, int sourceBytes);
void ConvertFloatTo16bit(const float* source, short* destination, int sourceBytes);
