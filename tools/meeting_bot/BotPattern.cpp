#include "tools/meeting_bot/BotPattern.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/coremedia/CoreMedia.h"

namespace orvane::testing::bot {

namespace {

int clamp8(double v) { return std::clamp(int(std::lround(v)), 0, 255); }

bool inBar(double fx, std::uint32_t frame) {
    const double c = barCentreOf(frame);
    // Distance along a wrapping track.
    double d = std::fabs(fx - c);
    d = std::min(d, 1.0 - d);
    return d < kBarWidth / 2;
}

}  // namespace

double barCentreOf(std::uint32_t frame) { return (double(frame % kBarStepsPerCycle) + 0.5) / kBarStepsPerCycle; }

Rgb patternColourAt(double fx, double fy, std::uint32_t frame) {
    if (fy >= kBandTop && fy < kBandBottom) return inBar(fx, frame) ? kBar : kBand;
    const bool left = fx < 0.5, top = fy < 0.5;
    if (top) return left ? kTopLeft : kTopRight;
    return left ? kBottomLeft : kBottomRight;
}

void yuvOfRgb(const Rgb& c, int& y, int& cb, int& cr) {
    const double r = c.r / 255.0, g = c.g / 255.0, b = c.b / 255.0;
    y = clamp8(16 + 65.481 * r + 128.553 * g + 24.966 * b);
    cb = clamp8(128 - 37.797 * r - 74.203 * g + 112.0 * b);
    cr = clamp8(128 + 112.0 * r - 93.786 * g - 18.214 * b);
}

Rgb rgbOfYuv(int y, int cb, int cr) {
    const double l = 1.164 * (y - 16);
    return {clamp8(l + 1.596 * (cr - 128)), clamp8(l - 0.392 * (cb - 128) - 0.813 * (cr - 128)),
            clamp8(l + 2.017 * (cb - 128))};
}

int colourDistance(const Rgb& a, const Rgb& b) {
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

bool paintPattern(platform::CVPixelBuffer& picture, std::uint32_t frame) {
    const std::uint32_t format = picture.pixelFormatType();
    const bool nv12 = format == platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;
    const bool planar = format == platform::kCVPixelFormatType_420YpCbCr8Planar;
    if (!nv12 && !planar) return false;
    const int w = picture.width(), h = picture.height();
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    // A row's colours depend on its height only through which of the three
    // kinds of row it is (the quadrants above the band, the band, the
    // quadrants below), so each kind is worked out once and copied: the
    // picture is the pattern at every pixel's centre, painted at a camera's
    // pace even at 720p.
    auto kindOf = [](double fy) { return fy >= kBandTop && fy < kBandBottom ? 1 : fy < 0.5 ? 0 : 2; };
    constexpr double kFyOfKind[] = {0.1, 0.5, 0.9};
    std::vector<std::uint8_t> lumaRows[3], cbRows[3], crRows[3];
    for (int kind = 0; kind < 3; ++kind) {
        lumaRows[kind].resize(std::size_t(w));
        cbRows[kind].resize(std::size_t(cw));
        crRows[kind].resize(std::size_t(cw));
        int y, cb, cr;
        for (int col = 0; col < w; ++col) {
            yuvOfRgb(patternColourAt((col + 0.5) / w, kFyOfKind[kind], frame), y, cb, cr);
            lumaRows[kind][std::size_t(col)] = std::uint8_t(y);
        }
        for (int col = 0; col < cw; ++col) {
            yuvOfRgb(patternColourAt((2 * col + 1.0) / w, kFyOfKind[kind], frame), y, cb, cr);
            cbRows[kind][std::size_t(col)] = std::uint8_t(cb);
            crRows[kind][std::size_t(col)] = std::uint8_t(cr);
        }
    }
    picture.lockBaseAddress();
    std::uint8_t* yPlane = picture.baseAddressOfPlane(0);
    const std::size_t yStride = picture.bytesPerRowOfPlane(0);
    for (int row = 0; row < h; ++row)
        std::copy(lumaRows[kindOf((row + 0.5) / h)].begin(), lumaRows[kindOf((row + 0.5) / h)].end(),
                  yPlane + std::size_t(row) * yStride);
    for (int row = 0; row < ch; ++row) {
        const int kind = kindOf((2 * row + 1.0) / h);
        if (nv12) {
            std::uint8_t* uv = picture.baseAddressOfPlane(1) + std::size_t(row) * picture.bytesPerRowOfPlane(1);
            for (int col = 0; col < cw; ++col) {
                uv[2 * col] = cbRows[kind][std::size_t(col)];
                uv[2 * col + 1] = crRows[kind][std::size_t(col)];
            }
        } else {
            std::copy(cbRows[kind].begin(), cbRows[kind].end(),
                      picture.baseAddressOfPlane(1) + std::size_t(row) * picture.bytesPerRowOfPlane(1));
            std::copy(crRows[kind].begin(), crRows[kind].end(),
                      picture.baseAddressOfPlane(2) + std::size_t(row) * picture.bytesPerRowOfPlane(2));
        }
    }
    picture.unlockBaseAddress();
    return true;
}

std::string PatternReading::describe() const {
    char text[128];
    std::snprintf(text, sizeof text, "quadrants %s (worst %d), bar %s%.3f", quadrantsMatch ? "match" : "differ",
                  worstDistance, barCentre ? "at " : "missing ", barCentre ? *barCentre : 0.0);
    return text;
}

PatternReading probePattern(const Sampler& sample, int tolerance) {
    PatternReading out;
    struct Quadrant {
        double fx, fy;
        Rgb colour;
    };
    // Quadrant centres sit at a quarter of each side; the probes keep a
    // margin from the band and the quadrant edges (scaling and chroma
    // subsampling blur those).
    const Quadrant quadrants[] = {
        {0.25, 0.2, kTopLeft}, {0.75, 0.2, kTopRight}, {0.25, 0.8, kBottomLeft}, {0.75, 0.8, kBottomRight}};
    out.quadrantsMatch = true;
    for (const auto& q : quadrants) {
        for (double dx : {-0.08, 0.0, 0.08}) {
            const int d = colourDistance(sample(q.fx + dx, q.fy), q.colour);
            out.worstDistance = std::max(out.worstDistance, d);
            if (d > tolerance) out.quadrantsMatch = false;
        }
    }
    // The bar: the brightest run along the band's middle line (it may wrap).
    constexpr int kSteps = 300;
    bool bright[kSteps];
    int count = 0;
    for (int i = 0; i < kSteps; ++i) {
        const Rgb c = sample((i + 0.5) / kSteps, 0.5);
        bright[i] = c.r > 180 && c.g > 180 && c.b > 180;
        count += bright[i];
    }
    if (count > 0 && count < kSteps / 2) {
        // Start the scan after a dark sample so a wrapped run stays whole.
        int start = 0;
        while (bright[start]) ++start;
        int runStart = -1, bestStart = 0, bestLength = 0;
        for (int k = 1; k <= kSteps; ++k) {
            const int i = (start + k) % kSteps;
            if (bright[i] && runStart < 0) runStart = k;
            if ((!bright[i] || k == kSteps) && runStart >= 0) {
                const int length = (bright[i] ? k + 1 : k) - runStart;
                if (length > bestLength) {
                    bestLength = length;
                    bestStart = runStart;
                }
                runStart = -1;
            }
        }
        const double centre = (start + bestStart + (bestLength - 1) / 2.0 + 0.5) / kSteps;
        out.barCentre = centre - std::floor(centre);
    }
    return out;
}

Sampler planarSampler(int width, int height, const std::uint8_t* y, int yStride, const std::uint8_t* u, int uStride,
                      const std::uint8_t* v, int vStride) {
    return [=](double fx, double fy) {
        const int col = std::clamp(int(fx * width), 0, width - 1);
        const int row = std::clamp(int(fy * height), 0, height - 1);
        return rgbOfYuv(y[row * yStride + col], u[(row / 2) * uStride + col / 2], v[(row / 2) * vStride + col / 2]);
    };
}

Sampler nv12Sampler(int width, int height, const std::uint8_t* y, int yStride, const std::uint8_t* uv, int uvStride) {
    return [=](double fx, double fy) {
        const int col = std::clamp(int(fx * width), 0, width - 1);
        const int row = std::clamp(int(fy * height), 0, height - 1);
        const std::uint8_t* c = uv + (row / 2) * uvStride + (col / 2) * 2;
        return rgbOfYuv(y[row * yStride + col], c[0], c[1]);
    };
}

}  // namespace orvane::testing::bot

namespace orvane::testing::bot {

namespace {

// CRC-8 (polynomial x^8 + x^2 + x + 1) of the code's four bytes.
std::uint8_t timeCodeCheck(std::uint32_t ms) {
    std::uint8_t crc = 0;
    for (int shift = 24; shift >= 0; shift -= 8) {
        crc ^= std::uint8_t(ms >> shift);
        for (int k = 0; k < 8; ++k) crc = std::uint8_t(crc & 0x80 ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

// Cell `i` of the strip: the code's bits, then the check's.
bool timeCodeCell(std::uint32_t ms, std::uint8_t check, int i) {
    return i < kTimeCodeBits ? (ms >> (kTimeCodeBits - 1 - i)) & 1u
                             : (check >> (kTimeCodeCheckBits - 1 - (i - kTimeCodeBits))) & 1u;
}

}  // namespace

std::uint32_t timeCodeOf(std::chrono::steady_clock::time_point t) {
    return std::uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count());
}

std::int64_t timeCodeMsBetween(std::uint32_t from, std::uint32_t to) { return std::int32_t(to - from); }

bool paintTimeCode(platform::CVPixelBuffer& picture, std::uint32_t ms) {
    const std::uint32_t format = picture.pixelFormatType();
    const bool nv12 = format == platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;
    const bool planar = format == platform::kCVPixelFormatType_420YpCbCr8Planar;
    if (!nv12 && !planar) return false;
    const int w = picture.width(), h = picture.height();
    // The strip starts on an even row, so its chroma rows are its own.
    int top = int(std::ceil(kTimeCodeTop * h));
    top += top & 1;
    if (top >= h) return false;
    // Black and white in video range; their chroma is neutral.
    constexpr std::uint8_t kBlack = 16, kWhite = 235, kNeutral = 128;
    const std::uint8_t check = timeCodeCheck(ms);
    picture.lockBaseAddress();
    std::uint8_t* yPlane = picture.baseAddressOfPlane(0);
    const std::size_t yStride = picture.bytesPerRowOfPlane(0);
    for (int col = 0; col < w; ++col) {
        const std::uint8_t luma = timeCodeCell(ms, check, col * kTimeCodeCells / w) ? kWhite : kBlack;
        for (int row = top; row < h; ++row) yPlane[std::size_t(row) * yStride + std::size_t(col)] = luma;
    }
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    for (int row = top / 2; row < ch; ++row) {
        if (nv12) {
            std::fill_n(picture.baseAddressOfPlane(1) + std::size_t(row) * picture.bytesPerRowOfPlane(1),
                        std::size_t(2 * cw), kNeutral);
        } else {
            for (int plane = 1; plane <= 2; ++plane)
                std::fill_n(picture.baseAddressOfPlane(plane) + std::size_t(row) * picture.bytesPerRowOfPlane(plane),
                            std::size_t(cw), kNeutral);
        }
    }
    picture.unlockBaseAddress();
    return true;
}

std::optional<std::uint32_t> readTimeCode(const Sampler& sample) {
    // Each cell read at nine points around its centre, clear of its edges
    // (which the coding and scaling smear into the neighbours).
    const double middle = (kTimeCodeTop + 1.0) / 2;
    std::uint64_t bits = 0;
    for (int i = 0; i < kTimeCodeCells; ++i) {
        int sum = 0;
        for (double dx : {-0.2, 0.0, 0.2}) {
            for (double fy : {middle - 0.02, middle, middle + 0.02}) {
                const Rgb c = sample((i + 0.5 + dx) / kTimeCodeCells, fy);
                sum += (299 * c.r + 587 * c.g + 114 * c.b) / 1000;
            }
        }
        const int luma = sum / 9;
        if (luma > 70 && luma < 185) return std::nullopt;
        bits = (bits << 1) | (luma >= 185 ? 1u : 0u);
    }
    const auto ms = std::uint32_t(bits >> kTimeCodeCheckBits);
    if (std::uint8_t(bits & 0xff) != timeCodeCheck(ms)) return std::nullopt;
    return ms;
}

}  // namespace orvane::testing::bot
