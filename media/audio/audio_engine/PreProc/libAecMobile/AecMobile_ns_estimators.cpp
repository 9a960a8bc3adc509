#include "media/audio/audio_engine/PreProc/libAecMobile/AecMobile_ns_estimators.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

constexpr float kEps = 1e-10f;

// (0.25, 0.5, 0.25) across bins; the edges drop their missing neighbour.
void smooth(const float* in, float* out, int bins) {
    if (bins == 1) {
        out[0] = 0.5f * in[0];
        return;
    }
    out[0] = 0.5f * in[0] + 0.25f * in[1];
    for (int k = 1; k < bins - 1; ++k) out[k] = 0.25f * in[k - 1] + 0.5f * in[k] + 0.25f * in[k + 1];
    out[bins - 1] = 0.5f * in[bins - 1] + 0.25f * in[bins - 2];
}

}  // namespace

S_NS_State::S_NS_State(int b) : bins(b) { Reset(); }

void S_NS_State::Reset() {
    const size_t n = static_cast<size_t>(bins);
    for (auto* v : {&S, &St, &Smin, &Stmp, &Stmin, &Sttmp, &lambdaT, &u, &lambda, &echoFloor, &echoEst})
        v->assign(n, 0.f);
    for (auto& w : work) w.assign(n, 0.f);
    cngLevel.assign(n, 100.0f);
    cngMin.assign(n, 1e10f);
    callCounter = 0, onsetMode = 0, estFrames = 0, minWindow = 0;
    std::fill(std::begin(T), std::end(T), 0.f);
    std::fill(std::begin(Sp), std::end(Sp), 0.f);
    std::fill(std::begin(rho), std::end(rho), 0.f);
    sum1 = sum2 = sumNoise = 0, echoState = 0, overdrive = 0, cngFrames = 0;
}

namespace {
std::atomic<int32_t> gDelayDrifting{0};
}  // namespace

void Ns_Set_DelayDrifting() { gDelayDrifting.store(50); }
int32_t Ns_DelayDrifting() { return gDelayDrifting.load(); }

void NoiseSpectrumVarEst(const float* P, float* lambda, int bins, S_NS_State* st) {
    const float alpha = st->isWideband ? 0.9f : 0.95f;
    float total = 0;
    for (int k = 0; k < bins; ++k) total += P[k];
    if (st->callCounter <= 29 && st->estFrames == 0 && total < 60000.f) {
        std::copy(P, P + bins, lambda);
        return;
    }
    ++st->estFrames;
    ++st->minWindow;
    const int V = st->onsetMode == 1 ? 250 : 2;

    std::vector<float>& Sf = st->work[0];
    std::vector<float>& tmp = st->work[1];
    std::vector<float>& num = st->work[2];
    std::vector<float>& den = st->work[3];
    std::vector<float>& I = st->work[4];
    std::vector<float>& previousLambda = st->work[5];
    smooth(P, Sf.data(), bins);
    const bool seeding = st->estFrames <= 4;
    std::copy(lambda, lambda + bins, previousLambda.begin());
    if (seeding) {
        for (int k = 0; k < bins; ++k) {
            previousLambda[k] = P[k];
            st->lambdaT[k] = P[k];
            st->S[k] = st->St[k] = Sf[k];
            st->Smin[k] = st->Stmp[k] = st->S[k];
            st->Stmin[k] = st->Sttmp[k] = st->St[k];
        }
    } else {
        for (int k = 0; k < bins; ++k) st->S[k] = alpha * st->S[k] + (1 - alpha) * Sf[k];
    }

    // First minimum search.
    for (int k = 0; k < bins; ++k) {
        if (st->minWindow <= V) {
            st->Smin[k] = std::min(st->Smin[k], st->S[k]);
            st->Stmp[k] = std::min(st->Stmp[k], st->S[k]);
        } else {
            st->Smin[k] = std::min(st->Stmp[k], st->S[k]);
            st->Stmp[k] = st->S[k];
        }
    }
    // Bins that look like noise only.
    for (int k = 0; k < bins; ++k) {
        I[k] = (P[k] < 7.636f * st->Smin[k] && st->S[k] < 2.7722f * st->Smin[k]) ? 1.f : 0.f;
        tmp[k] = I[k] * P[k];
    }
    smooth(tmp.data(), num.data(), bins);
    smooth(I.data(), den.data(), bins);
    for (int k = 0; k < bins; ++k) {
        const float Stf = den[k] != 0 ? num[k] / den[k] : st->St[k];
        st->St[k] = alpha * st->St[k] + (1 - alpha) * Stf;
    }
    // Second minimum search.
    if (st->minWindow > V) {
        st->minWindow = 0;
        for (int k = 0; k < bins; ++k) {
            st->Stmin[k] = std::min(st->Sttmp[k], st->St[k]);
            st->Sttmp[k] = st->St[k];
        }
    } else {
        for (int k = 0; k < bins; ++k) {
            st->Stmin[k] = std::min(st->Stmin[k], st->St[k]);
            st->Sttmp[k] = std::min(st->Sttmp[k], st->St[k]);
        }
    }
    // Speech presence and the recursive average.
    for (int k = 0; k < bins; ++k) {
        const float v = P[k] / (previousLambda[k] + kEps);
        st->u[k] = std::max(0.1f * std::max(v - 1, 0.f) + 0.9f * st->u[k], 0.01f);
        const float Bm = 1.66f * st->Stmin[k] + kEps;
        const float zeta = st->S[k] / Bm, gammaM = P[k] / Bm;
        float factor = 1.f;
        if (zeta < 1.67f && gammaM < 3.f) {
            float p = 0;
            if (gammaM > 1.f) {
                const float q = (3 - gammaM) / 2, uk = st->u[k];
                p = (1 - q) / ((1 - q) + q * (1 + uk) * std::exp(-v * uk / (1 + uk)));
            }
            factor = 0.85f + 0.15f * p;
        }
        st->lambdaT[k] = factor * st->lambdaT[k] + (1 - factor) * P[k];
        lambda[k] = 1.4f * st->lambdaT[k];
    }
    std::copy(lambda, lambda + bins, st->lambda.begin());
}

void ResidualEchoEst(const float*, const float* P, const float*, const float* Pe, int bins, S_NS_State* st) {
    std::vector<float>& ref = st->work[0];
    std::vector<float>& ratioQ = st->work[1];
    for (int k = 0; k < bins; ++k) {
        st->echoFloor[k] = std::min(0.02f * Pe[k] + 0.98f * st->echoFloor[k], P[k]);
        ref[k] = std::max(st->echoFloor[k], Pe[k]);
        ratioQ[k] = std::min(P[k] / (ref[k] + kEps), 64.f);
    }
    const int low = std::min(bins, 48);
    float s1 = 0, s2 = 0, sn = 0;
    for (int k = 0; k < low; ++k) {
        st->T[k] = 0.05f * (P[k] - ratioQ[k] * ref[k]) + 0.95f * st->T[k];
        st->Sp[k] = 0.05f * P[k] + 0.95f * st->Sp[k];
        st->rho[k] = st->T[k] / (st->Sp[k] + kEps);
        s1 += st->rho[k] * P[k];
        s2 += P[k];
        sn += st->lambda[k];
    }
    st->sum1 = 0.1f * s1 + 0.9f * st->sum1;
    st->sum2 = 0.1f * s2 + 0.9f * st->sum2;
    st->sumNoise = 0.1f * sn + 0.9f * st->sumNoise;
    const float ratio = st->sum1 / (st->sum2 + kEps);
    float m = std::pow(10.f, (-15.f * std::log10(std::max(ratio, 1e-10f)) - 9.f) / 10.f);
    m = std::clamp(m, 2.f, 64.f);
    // The process's drift count, taken down by one in one step: estimates
    // of other suppressors may take it at the same moment.
    int32_t drift = gDelayDrifting.load();
    while (drift > 0 && !gDelayDrifting.compare_exchange_weak(drift, drift - 1)) {}
    if (drift > 0) {
        m = 64.f;
    } else if (ratio > 0.1f && st->sum1 / std::max(st->sumNoise, 48000.f) > 43.f) {
        m = std::min(m, 4.f);
    }
    st->overdrive = m;
    st->echoState = m > 4.f ? 1 : 0;
    for (int k = 0; k < bins; ++k) st->echoEst[k] = std::min(P[k] / (ref[k] + kEps), m) * ref[k];
}

void CNG_NoiseEst(const float* S, float* A, float* Mn, int32_t* frames, int bins, S_NS_State* st) {
    const int window = st->estFrames < 100 ? 30 : st->estFrames < 500 ? 300 : 1000;
    if (st->echoState == 0) {
        if (++*frames > window) {
            for (int k = 0; k < bins; ++k) {
                A[k] = 0.9f * A[k] + 0.1f * Mn[k];
                Mn[k] = S[k];
            }
            *frames = 0;
        }
    }
    for (int k = 0; k < bins; ++k) {
        if (S[k] < A[k]) A[k] = 0.9f * A[k] + 0.1f * S[k];
        if (S[k] < Mn[k]) Mn[k] = S[k];
    }
}
