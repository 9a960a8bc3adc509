#pragma once
// The picture the meeting bot publishes, and the probe that recognises it in
// any copy of it (a decoded frame, a rendered tile, a screenshot): four
// coloured quadrants around a dark middle band in which a white bar moves
// from left to right, one step per frame. The probe reads through a sampler
// in fractional coordinates, so it works at any size the picture was scaled
// to and on any pixel layout.
//
// A strip along the bottom edge carries the picture's time code: when the
// bot handed it to its engine, in milliseconds of the monotonic clock (the
// same in every process), as a row of large black and white cells that
// survive the video coding and any scaling on the way. A copy read in
// another process tells how long the picture took to get there.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform {
class CVPixelBuffer;
}

namespace orvane::testing::bot {

struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// The quadrants' colours and the band's.
inline constexpr Rgb kTopLeft{230, 40, 40};       // red
inline constexpr Rgb kTopRight{40, 200, 60};      // green
inline constexpr Rgb kBottomLeft{40, 60, 220};    // blue
inline constexpr Rgb kBottomRight{240, 220, 40};  // yellow
inline constexpr Rgb kBand{32, 32, 32};
inline constexpr Rgb kBar{255, 255, 255};
// The band spans these fractions of the height; the bar is a tenth of the
// width wide and moves a thirtieth of the width per frame, wrapping.
inline constexpr double kBandTop = 0.375, kBandBottom = 0.625;
inline constexpr double kBarWidth = 0.1;
inline constexpr int kBarStepsPerCycle = 30;

// The colour of the pattern at (fx, fy) in [0, 1) of frame `frame`.
Rgb patternColourAt(double fx, double fy, std::uint32_t frame);
// Where the bar's centre is (fraction of the width) in frame `frame`.
double barCentreOf(std::uint32_t frame);

// Paints frame `frame` into a bi-planar or planar 4:2:0 picture (video
// range, BT.601); false for any other layout.
bool paintPattern(platform::CVPixelBuffer& picture, std::uint32_t frame);

// Video-range BT.601 to RGB and back.
Rgb rgbOfYuv(int y, int cb, int cr);
void yuvOfRgb(const Rgb& c, int& y, int& cb, int& cr);

// The largest per-channel difference.
int colourDistance(const Rgb& a, const Rgb& b);

using Sampler = std::function<Rgb(double fx, double fy)>;

// The time code's strip: from this fraction of the height to the bottom
// (clear of the quadrant probes), split across the width into cells, each
// black (0) or white (1): 32 bits of the milliseconds, most significant
// first, then an 8-bit check of them.
inline constexpr double kTimeCodeTop = 0.9;
inline constexpr int kTimeCodeBits = 32, kTimeCodeCheckBits = 8;
inline constexpr int kTimeCodeCells = kTimeCodeBits + kTimeCodeCheckBits;

// The monotonic clock in milliseconds, as a time code holds it (wrapping
// every 49 days).
std::uint32_t timeCodeOf(std::chrono::steady_clock::time_point t);
// The milliseconds from the time code `from` to `to`, across a wrap.
std::int64_t timeCodeMsBetween(std::uint32_t from, std::uint32_t to);

// Paints the time code over the strip of a picture paintPattern accepts;
// false for any other layout.
bool paintTimeCode(platform::CVPixelBuffer& picture, std::uint32_t ms);
// Reads it back from any copy; nothing when a cell is neither clearly black
// nor clearly white or the check does not hold (no code, or a picture torn
// or smeared where the code is).
std::optional<std::uint32_t> readTimeCode(const Sampler& sample);

struct PatternReading {
    // Every quadrant probe is within the tolerance of its colour.
    bool quadrantsMatch = false;
    // The largest distance of a quadrant probe from its colour.
    int worstDistance = 0;
    // The bar's centre along the band's middle (fraction of the width),
    // when a bright run is there.
    std::optional<double> barCentre;
    std::string describe() const;
};

// Reads a picture: three probes per quadrant (around its centre, clear of
// the band) compared with the quadrant's colour, and the band's middle line
// scanned for the bar.
PatternReading probePattern(const Sampler& sample, int tolerance = 60);

// A sampler over a 4:2:0 picture with 8-bit planes (Y stride and pointer,
// chroma either interleaved or in two planes).
Sampler planarSampler(int width, int height, const std::uint8_t* y, int yStride, const std::uint8_t* u, int uStride,
                      const std::uint8_t* v, int vStride);
Sampler nv12Sampler(int width, int height, const std::uint8_t* y, int yStride, const std::uint8_t* uv, int uvStride);

}  // namespace orvane::testing::bot
