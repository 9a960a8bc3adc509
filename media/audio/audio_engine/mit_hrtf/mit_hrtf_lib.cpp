#include "media/audio/audio_engine/mit_hrtf/mit_hrtf_lib.h"

#include <cstdlib>
#include <utility>
#include <cstring>

#include "media/audio/audio_engine/mit_hrtf/MitHrtfLayout.h"

using namespace mit_hrtf;

namespace {

int tapsFor(unsigned rate) {
    for (const auto& r : kRates)
        if (unsigned(r.rate) == rate) return r.taps;
    return 0;
}

const short* table(unsigned rate, unsigned diffused, int position) {
    switch (rate) {
        case 44100:
            return diffused ? diffuse_44[position] : normal_44[position];
        case 48000:
            return diffused ? diffuse_48[position] : normal_48[position];
        case 88200:
            return diffused ? diffuse_88[position] : normal_88[position];
        default:
            return diffused ? diffuse_96[position] : normal_96[position];
    }
}

const RowLayout* rowOf(int elevation) {
    for (const auto& r : kRows)
        if (r.elevation == elevation) return &r;
    return nullptr;
}

int snapElevation(int elevation) { return (elevation >= 0 ? (elevation + 5) / 10 : (elevation - 5) / 10) * 10; }

// Snaps the azimuth's magnitude within the row; returns the position
// within the row and writes the snapped magnitude.
int snapAzimuth(const RowLayout& row, int azimuth, int& snapped) {
    int a = std::abs(azimuth);
    if (row.elevation == 90) {
        snapped = 0;
        return 0;
    }
    if (row.elevation == 50 && a > 176) a = 176;
    const float d = row.increment;
    snapped = int(float(int((float(a) + d / 2) / d)) * d + 0.5f);
    if (row.elevation == 40 || row.elevation == -40) {
        const int index = mit_hrtf_findIndexFor40Elev(snapped);
        snapped = mit_hrtf_findAzimuthFor40Elev(snapped);
        return index;
    }
    return int(float(snapped) / d + 0.5f);
}

// The elevation is judged once snapped to its row: -44 still belongs to the
// -40° row, -45 to a row that does not exist.
bool refused(int azimuth, int elevation, unsigned diffused) {
    const int el = snapElevation(elevation);
    return diffused > 1 || azimuth < -180 || azimuth > 180 || el < -40 || el > 90;
}

}  // namespace

int mit_hrtf_availability(int azimuth, int elevation, unsigned int rate, unsigned int diffused) {
    if (refused(azimuth, elevation, diffused)) return 0;
    return tapsFor(rate);
}

int mit_hrtf_findIndexFor40Elev(int a) {
    static constexpr int kUpper[28] = {3,  9,  16,  22,  29,  35,  42,  48,  54,  61,  67,  74,  80,  87,
                                       93, 99, 106, 112, 119, 125, 132, 138, 144, 151, 157, 164, 170, 177};
    if (a < 0) return 28;
    for (int i = 0; i < 28; ++i)
        if (a <= kUpper[i]) return i;
    return 28;
}

int mit_hrtf_findAzimuthFor40Elev(int a) { return k40Azimuths[mit_hrtf_findIndexFor40Elev(a)]; }

int mit_hrtf_position(int azimuth, int elevation) {
    if (refused(azimuth, elevation, 0)) return -1;
    const RowLayout* row = rowOf(snapElevation(elevation));
    int snapped = 0;
    return row ? row->first + snapAzimuth(*row, azimuth, snapped) : -1;
}

int mit_hrtf_get(int* azimuth, int* elevation, unsigned int rate, unsigned int diffused, short* left, short* right) {
    if (!azimuth || !elevation || !left || !right) return 0;
    if (refused(*azimuth, *elevation, diffused)) return 0;
    const int taps = tapsFor(rate);
    if (taps == 0) return 0;
    const int el = snapElevation(*elevation);
    const RowLayout* row = rowOf(el);
    if (!row) return 0;
    int snapped = 0;
    const int position = row->first + snapAzimuth(*row, *azimuth, snapped);
    const short* data = table(rate, diffused, position);
    const short* first = data;
    const short* second = data + taps;
    if (*azimuth < 0) std::swap(first, second);
    std::memcpy(left, first, sizeof(short) * size_t(taps));
    std::memcpy(right, second, sizeof(short) * size_t(taps));
    *azimuth = snapped;
    *elevation = el;
    return taps;
}
