// Build-time generator of the head-related impulse response tables: reads
// the KEMAR measurements of a SOFA file, and for each of the four sample
// rates writes, per stored position (elevation rows -10, -20, -30, -40, 0,
// 10, ... 90; azimuths 0 to 180 on one side), the left-ear and then the
// right-ear response truncated to the rate's tap count as 16-bit values.
// Azimuths count clockwise from the front (90 is the right side); the SOFA
// file counts them counter-clockwise.
//
// Each rate gets two sets: the measured responses as they are, and their
// diffuse-field equalised form. The diffuse-field average is the RMS of the
// magnitude over every stored response of both ears (with the mirroring of
// the lookup, that is every measured direction around the head); all
// responses are filtered by one minimum-phase equaliser with the inverse of
// that average, so what is common to all directions (the ear canal's
// resonance, the measuring loudspeaker) goes and what tells directions
// apart (level and delay between the ears, the pinna's notches) stays.
//
// Usage: HrtfTableGen <file.sofa> <output.cpp>

#include <kiss_fftr.h>
#include <mysofa.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "media/audio/audio_engine/mit_hrtf/MitHrtfLayout.h"

using namespace mit_hrtf;

namespace {

// One response per stored position and ear: [position * 2 + ear][tap].
using Responses = std::vector<std::vector<double>>;

struct Measurements {
    MYSOFA_HRTF* hrtf = nullptr;
    explicit Measurements(const char* path, float rate) {
        int err = 0;
        hrtf = mysofa_load(path, &err);
        if (!hrtf || err != MYSOFA_OK) {
            std::fprintf(stderr, "HrtfTableGen: cannot read %s (%d)\n", path, err);
            std::exit(1);
        }
        if (rate != hrtf->DataSamplingRate.values[0] && mysofa_resample(hrtf, rate) != MYSOFA_OK) {
            std::fprintf(stderr, "HrtfTableGen: cannot resample to %.0f Hz\n", double(rate));
            std::exit(1);
        }
    }
    ~Measurements() { mysofa_free(hrtf); }

    // The measurement nearest to (azimuth clockwise, elevation), by angle.
    unsigned nearest(double azimuth, double elevation) const {
        const double az = -azimuth * M_PI / 180, el = elevation * M_PI / 180;
        const double x = std::cos(el) * std::cos(az), y = std::cos(el) * std::sin(az), z = std::sin(el);
        unsigned best = 0;
        double bestDot = -2;
        for (unsigned m = 0; m < hrtf->M; ++m) {
            const float* s = hrtf->SourcePosition.values + 3 * m;
            const double sa = s[0] * M_PI / 180, se = s[1] * M_PI / 180;
            const double dot = x * std::cos(se) * std::cos(sa) + y * std::cos(se) * std::sin(sa) + z * std::sin(se);
            if (dot > bestDot) {
                bestDot = dot;
                best = m;
            }
        }
        return best;
    }
    double sample(unsigned m, unsigned receiver, unsigned n) const {
        return n < hrtf->N ? double(hrtf->DataIR.values[(m * hrtf->R + receiver) * hrtf->N + n]) : 0.0;
    }

    // Every stored position's two responses at their full measured length.
    Responses stored() const {
        const int taps = int(hrtf->N);
        Responses out;
        for (const auto& row : kRows)
            for (int p = 0; p < row.positions; ++p) {
                const unsigned m = nearest(RowAzimuth(row, p), row.elevation);
                for (unsigned ear = 0; ear < 2; ++ear) {
                    std::vector<double> r(static_cast<size_t>(taps));
                    for (int n = 0; n < taps; ++n) r[size_t(n)] = sample(m, ear, unsigned(n));
                    out.push_back(std::move(r));
                }
            }
        return out;
    }
};

// Real transforms of one size, forward and inverse (unscaled).
class Fft {
public:
    explicit Fft(int size)
        : size_(size),
          forward_(kiss_fftr_alloc(size, 0, nullptr, nullptr)),
          inverse_(kiss_fftr_alloc(size, 1, nullptr, nullptr)) {}
    ~Fft() {
        kiss_fftr_free(forward_);
        kiss_fftr_free(inverse_);
    }
    int bins() const { return size_ / 2 + 1; }
    std::vector<std::complex<double>> forward(const std::vector<double>& x) const {
        std::vector<float> in(static_cast<size_t>(size_), 0.0f);
        for (size_t i = 0; i < x.size() && i < in.size(); ++i) in[i] = float(x[i]);
        std::vector<kiss_fft_cpx> out(static_cast<size_t>(bins()));
        kiss_fftr(forward_, in.data(), out.data());
        std::vector<std::complex<double>> spectrum(out.size());
        for (size_t k = 0; k < out.size(); ++k) spectrum[k] = {double(out[k].r), double(out[k].i)};
        return spectrum;
    }
    std::vector<double> inverse(const std::vector<std::complex<double>>& spectrum) const {
        std::vector<kiss_fft_cpx> in(spectrum.size());
        for (size_t k = 0; k < in.size(); ++k) in[k] = {float(spectrum[k].real()), float(spectrum[k].imag())};
        std::vector<float> out(static_cast<size_t>(size_));
        kiss_fftri(inverse_, in.data(), out.data());
        std::vector<double> x(out.size());
        for (size_t i = 0; i < x.size(); ++i) x[i] = double(out[i]) / size_;
        return x;
    }

private:
    int size_;
    kiss_fftr_cfg forward_, inverse_;
};

constexpr int kFftSize = 8192;
// The band the equaliser flattens. Below it a response of about 3 ms (the
// tap counts at every rate) holds too little of a period for the equaliser
// to reshape, and the measuring loudspeaker gave little; above it the
// measurements (taken at 44.1 kHz) hold nothing. Outside the band the
// equaliser keeps its gain at the band's edges instead of boosting noise.
constexpr double kLowHz = 400, kHighHz = 18000;
// Largest boost relative to the band's loudest average: a deep dip in the
// average is not worth filling.
constexpr double kMaxBoostDb = 30;
constexpr double kDiffuseLevelDb = -3;

// Minimum-phase impulse response (kFftSize values) of a magnitude response
// given on the transform's bins, by folding the real cepstrum.
std::vector<double> minimumPhase(const Fft& fft, const std::vector<double>& magnitude) {
    std::vector<std::complex<double>> logMag(magnitude.size());
    for (size_t k = 0; k < logMag.size(); ++k) logMag[k] = std::log(std::max(magnitude[k], 1e-12));
    std::vector<double> cepstrum = fft.inverse(logMag);
    const size_t n = cepstrum.size();
    for (size_t i = 1; i < n / 2; ++i) {
        cepstrum[i] *= 2;
        cepstrum[n - i] = 0;
    }
    auto spectrum = fft.forward(cepstrum);
    for (auto& s : spectrum) s = std::exp(s);
    return fft.inverse(spectrum);
}

// The diffuse-field equalised form of a rate's responses, their average
// magnitude in the band at kDiffuseLevelDb (the same at every rate, with
// room for the largest value in 16 bits).
Responses diffuseField(const Responses& normal, int rate, int taps) {
    const Fft fft(kFftSize);
    const int bins = fft.bins();
    std::vector<double> power(size_t(bins), 0.0);
    for (const auto& r : normal) {
        const auto h = fft.forward(r);
        for (int k = 0; k < bins; ++k) power[size_t(k)] += std::norm(h[size_t(k)]);
    }
    std::vector<double> average(static_cast<size_t>(bins));
    for (int k = 0; k < bins; ++k) average[size_t(k)] = std::sqrt(power[size_t(k)] / double(normal.size()));

    const double hzPerBin = double(rate) / kFftSize;
    const int low = int(std::ceil(kLowHz / hzPerBin));
    const int high = std::min(bins - 1, int(std::floor(kHighHz / hzPerBin)));
    const double loudest = *std::max_element(average.begin() + low, average.begin() + high + 1);
    const double floorValue = loudest * std::pow(10.0, -kMaxBoostDb / 20);
    std::vector<double> gain(static_cast<size_t>(bins));
    for (int k = 0; k < bins; ++k) {
        const int inBand = std::clamp(k, low, high);
        gain[size_t(k)] = std::pow(10.0, kDiffuseLevelDb / 20) / std::max(average[size_t(inBand)], floorValue);
    }
    const std::vector<double> equaliser = minimumPhase(fft, gain);

    Responses out;
    double peak = 0;
    for (const auto& r : normal) {
        std::vector<double> d(static_cast<size_t>(taps), 0.0);
        for (int n = 0; n < taps; ++n) {
            double acc = 0;
            for (int k = 0; k <= n && k < int(r.size()); ++k) acc += r[size_t(k)] * equaliser[size_t(n - k)];
            d[size_t(n)] = acc;
            peak = std::max(peak, std::fabs(acc));
        }
        out.push_back(std::move(d));
    }
    const double headroom = 32767.0 / 32768.0;
    if (peak > headroom) {
        const double scale = headroom / peak;
        std::fprintf(stderr, "HrtfTableGen: diffuse-field set at %d Hz lowered by %.2f dB more to fit 16 bits\n", rate,
                     -20 * std::log10(scale));
        for (auto& d : out)
            for (double& v : d) v *= scale;
    }
    return out;
}

short toShort(double v) { return short(std::lround(std::fmax(-32768.0, std::fmin(32767.0, v * 32768.0)))); }

// Writes each response cut back to the tap count.
void writeTable(std::FILE* out, const char* name, const Responses& responses, int taps) {
    std::fprintf(out, "const short %s[%d][%d] = {\n", name, kPositions, 2 * taps);
    for (size_t p = 0; p < responses.size(); p += 2) {
        std::fprintf(out, "{");
        for (size_t ear = 0; ear < 2; ++ear)
            for (int n = 0; n < taps; ++n) std::fprintf(out, "%d,", toShort(responses[p + ear][size_t(n)]));
        std::fprintf(out, "},\n");
    }
    std::fprintf(out, "};\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: HrtfTableGen <file.sofa> <output.cpp>\n");
        return 2;
    }
    std::FILE* out = std::fopen(argv[2], "w");
    if (!out) return 1;
    std::fprintf(out, "// Generated at build time from %s; do not edit.\n", argv[1]);
    std::fprintf(out, "#include \"media/audio/audio_engine/mit_hrtf/MitHrtfLayout.h\"\n\nnamespace mit_hrtf {\n");
    for (const auto& rate : kRates) {
        const Measurements data(argv[1], float(rate.rate));
        const Responses normal = data.stored();
        writeTable(out, rate.name, normal, rate.taps);
        writeTable(out, rate.diffuseName, diffuseField(normal, rate.rate, rate.taps), rate.taps);
    }
    std::fprintf(out, "}  // namespace mit_hrtf\n");
    return std::fclose(out) == 0 ? 0 : 1;
}
