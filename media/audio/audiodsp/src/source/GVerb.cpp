#include "media/audio/audiodsp/src/source/GVerb.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

constexpr int kTapLine = 44000;

inline float damp(gverb_damper& d, float v) {
    d.delay = (d.delay - v) * d.damping + v;
    return d.delay;
}

inline float diffuse(gverb_diffuser& d, float v) {
    const float b = d.buf[static_cast<size_t>(d.idx)];
    const float w = v - d.coeff * b;
    d.buf[static_cast<size_t>(d.idx)] = w;
    if (++d.idx >= d.size) d.idx = 0;
    return d.coeff * w + b;
}

// Line lengths stay inside their lines, taps inside the tap line, whatever
// room size is asked for.
int fitLine(const ty_gverb* p, double length) {
    return std::clamp(static_cast<int>(std::nearbyint(length)), 1, static_cast<int>(p->fdndels[0].size()) - 1);
}
int fitTap(int tap) { return std::clamp(tap, 0, kTapLine - 1); }

void setLines(ty_gverb* p) {
    const float ga[4] = {1.0f, 0.81649f, 0.7071f, 0.63245f};
    for (int i = 0; i < 4; ++i) {
        p->fdnlens[i] = fitLine(p, p->largestdelay * ga[i]);
        p->fdngains[i] = -std::pow(static_cast<float>(p->alpha), static_cast<float>(p->fdnlens[i]));
    }
}

}  // namespace

void diffuser_make_new(gverb_diffuser* d, int size, float coeff) {
    // A room too small for the rate gives lengths below one sample; a
    // diffuser still needs its one cell.
    d->size = std::max(size, 1);
    d->coeff = coeff;
    d->idx = 0;
    d->buf.assign(static_cast<size_t>(d->size), 0.0f);
}

void gverb_fdnmatrix(const float* a, float* b) {
    b[0] = 0.5f * (+a[0] + a[1] - a[2] - a[3]);
    b[1] = 0.5f * (+a[0] - a[1] - a[2] + a[3]);
    b[2] = 0.5f * (-a[0] + a[1] - a[2] + a[3]);
    b[3] = 0.5f * (+a[0] + a[1] + a[2] + a[3]);
}

ty_gverb* gverb_new(int rate, float maxroomsize, float roomsize, float revtime, float damping, float spread,
                    float inputbandwidth, float earlylevel, float taillevel) {
    auto* p = new (std::nothrow) ty_gverb;
    if (!p) return nullptr;
    p->rate = rate;
    p->inputbandwidth = inputbandwidth;
    p->inputdamper.damping = 1 - inputbandwidth;
    p->maxroomsize = maxroomsize;
    p->roomsize = roomsize;
    p->revtime = revtime;
    p->earlylevel = earlylevel;
    p->taillevel = taillevel;
    p->maxdelay = rate * maxroomsize / 340.0f;
    p->largestdelay = rate * roomsize / 340.0f;
    for (int i = 0; i < 4; ++i) {
        p->fdndels[i].assign(static_cast<size_t>(static_cast<int>(p->maxdelay) + 1000), 0.0f);
        p->fdndamps[i].damping = damping;
    }
    p->alpha = std::pow(0.001, 1.0 / static_cast<int>(rate * revtime));
    setLines(p);
    const float diffscale = p->fdnlens[3] / 1341.0f;
    const int a1 = static_cast<int>(0.125541 * spread), a2 = static_cast<int>(0.854046 * 3 * spread);
    diffuser_make_new(&p->ldifs[0], static_cast<int>(210 * diffscale), 0.75f);
    diffuser_make_new(&p->ldifs[1], static_cast<int>((159 + a1) * diffscale), 0.75f);
    diffuser_make_new(&p->ldifs[2], static_cast<int>((562 - a1 + a2) * diffscale), 0.625f);
    diffuser_make_new(&p->ldifs[3], static_cast<int>((410 - a2) * diffscale), 0.625f);
    p->tapdelay.assign(kTapLine, 0.0f);
    const double k[4] = {0.41, 0.3, 0.155, 0};
    for (int i = 0; i < 4; ++i) {
        p->taps[i] = fitTap(static_cast<int>(5 + k[i] * p->largestdelay));
        p->tapgains[i] = static_cast<float>(std::pow(p->alpha, p->taps[i]));
    }
    return p;
}

void gverb_free(ty_gverb* p) { delete p; }

void gverb_flush(ty_gverb* p) {
    for (auto& line : p->fdndels) std::fill(line.begin(), line.end(), 0.0f);
    for (auto& d : p->ldifs) std::fill(d.buf.begin(), d.buf.end(), 0.0f);
    std::fill(p->tapdelay.begin(), p->tapdelay.end(), 0.0f);
    p->inputdamper.delay = 0;
    for (auto& d : p->fdndamps) d.delay = 0;
}

void gverb_set_roomsize(ty_gverb* p, float value) {
    p->roomsize = value > 1.0f ? value : 1.0f;  // NaN fails the comparison too
    p->largestdelay = p->rate * p->roomsize * 0.00294f;
    setLines(p);
    const float k[4] = {0.41f, 0.3f, 0.155f, 0};
    for (int i = 0; i < 4; ++i) {
        p->taps[i] = fitTap(5 + static_cast<int>(std::nearbyint(p->largestdelay * k[i])));
        p->tapgains[i] = std::pow(static_cast<float>(p->alpha), static_cast<float>(p->taps[i]));
    }
}

void gverb_set_revtime(ty_gverb* p, float value) {
    p->revtime = value;
    p->alpha = std::pow(0.001f, 1.0f / (p->rate * value));
    for (int i = 0; i < 4; ++i)
        p->fdngains[i] = -std::pow(static_cast<float>(p->alpha), static_cast<float>(p->fdnlens[i]));
}

void gverb_set_damping(ty_gverb* p, float value) {
    for (auto& d : p->fdndamps) d.damping = value;
}

void gverb_set_inputbandwidth(ty_gverb* p, float value) {
    p->inputbandwidth = value;
    p->inputdamper.damping = 1 - value;
}

void gverb_set_earlylevel(ty_gverb* p, float value) { p->earlylevel = value; }
void gverb_set_taillevel(ty_gverb* p, float value) { p->taillevel = value; }

void gverb_process_new_c(ty_gverb* p, short* samples, int count, float dry) {
    for (int n = 0; n < count; ++n) {
        const float x = samples[n];
        float z = diffuse(p->ldifs[0], damp(p->inputdamper, x));
        p->tapdelay[static_cast<size_t>(p->tappos)] = z;
        float u[4];
        for (int i = 0; i < 4; ++i)
            u[i] = p->tapgains[i] * p->tapdelay[static_cast<size_t>((p->tappos - p->taps[i] + kTapLine) % kTapLine)];
        p->tappos = (p->tappos + 1) % kTapLine;
        float d[4], f[4];
        for (int i = 0; i < 4; ++i) {
            const int size = static_cast<int>(p->fdndels[i].size());
            const float r = p->fdndels[i][static_cast<size_t>((p->fdnpos[i] - p->fdnlens[i] + size) % size)];
            d[i] = damp(p->fdndamps[i], p->fdngains[i] * r);
        }
        gverb_fdnmatrix(d, f);
        for (int i = 0; i < 4; ++i) {
            const int size = static_cast<int>(p->fdndels[i].size());
            p->fdndels[i][static_cast<size_t>(p->fdnpos[i])] = f[i] + u[i];
            p->fdnpos[i] = (p->fdnpos[i] + 1) % size;
        }
        const float e = p->earlylevel, t = p->taillevel;
        const float sum =
            e * x + (t * d[0] + e * u[0]) - (t * d[1] + e * u[1]) + (t * d[2] + e * u[2]) - (t * d[3] + e * u[3]);
        float y = diffuse(p->ldifs[1], sum);
        y = diffuse(p->ldifs[2], y);
        y = diffuse(p->ldifs[3], y);
        samples[n] = static_cast<short>(std::clamp(std::trunc(dry * x + y), -32768.0f, 32767.0f));
    }
}

void Convert16bitToFloat(const short* source, float* destination, int sourceBytes) {
    for (int i = 0; i < sourceBytes / 2; ++i) destination[i] = source[i] * (1.0f / 32768.0f);
}

void ConvertFloatTo16bit(const float* source, short* destination, int sourceBytes) {
    for (int i = 0; i < sourceBytes / 4; ++i)
        destination[i] =
            static_cast<short>(std::clamp(std::trunc(static_cast<double>(source[i]) * 32768.0), -32768.0, 32767.0));
}
