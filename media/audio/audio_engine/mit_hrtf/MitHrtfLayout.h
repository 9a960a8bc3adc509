#pragma once
// How the response tables are laid out: four sample rates with their tap
// counts, 368 positions in elevation rows (each row the azimuths 0 to 180 of
// one side at its increment), two responses per position (left ear, right
// ear, for a source on the right-hand side).

namespace mit_hrtf {

constexpr int kPositions = 368;

struct RateLayout {
    int rate;
    int taps;
    const char* name;         // the measured responses
    const char* diffuseName;  // their diffuse-field equalised form
};
constexpr RateLayout kRates[] = {{44100, 128, "normal_44", "diffuse_44"},
                                 {48000, 140, "normal_48", "diffuse_48"},
                                 {88200, 256, "normal_88", "diffuse_88"},
                                 {96000, 279, "normal_96", "diffuse_96"}};

struct RowLayout {
    int elevation;
    int positions;
    float increment;  // degrees; the ±40° rows use their measured azimuths
    int first;        // index of the row's first position
};
constexpr RowLayout kRows[] = {{-10, 37, 5, 0},
                               {-20, 37, 5, 37},
                               {-30, 31, 6, 74},
                               {-40, 29, 180.0f / 28, 105},
                               {0, 37, 5, 134},
                               {10, 37, 5, 171},
                               {20, 37, 5, 208},
                               {30, 31, 6, 245},
                               {40, 29, 180.0f / 28, 276},
                               {50, 23, 8, 305},
                               {60, 19, 10, 328},
                               {70, 13, 15, 347},
                               {80, 7, 30, 360},
                               {90, 1, 0, 367}};

// Measured azimuths of the ±40° rows.
constexpr int k40Azimuths[29] = {0,  6,   13,  19,  26,  32,  39,  45,  51,  58,  64,  71,  77,  84, 90,
                                 96, 103, 109, 116, 122, 129, 135, 141, 148, 154, 161, 167, 174, 180};

constexpr double RowAzimuth(const RowLayout& row, int position) {
    return row.elevation == 40 || row.elevation == -40 ? k40Azimuths[position] : row.increment * position;
}

extern const short normal_44[kPositions][256];
extern const short normal_48[kPositions][280];
extern const short normal_88[kPositions][512];
extern const short normal_96[kPositions][558];
extern const short diffuse_44[kPositions][256];
extern const short diffuse_48[kPositions][280];
extern const short diffuse_88[kPositions][512];
extern const short diffuse_96[kPositions][558];

}  // namespace mit_hrtf
