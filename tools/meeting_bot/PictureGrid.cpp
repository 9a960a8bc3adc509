#include "tools/meeting_bot/PictureGrid.h"

#include <algorithm>
#include <sstream>

#include "platform/coremedia/CoreMedia.h"

namespace orvane::testing::bot {

namespace {
// Full-range samples on the video-range scale rgbOfYuv reads.
int videoRangeLuma(double y) { return int(16 + y * 219.0 / 255.0 + 0.5); }
int videoRangeChroma(double c) { return int(128 + (c - 128) * 224.0 / 255.0 + (c >= 128 ? 0.5 : -0.5)); }
}  // namespace

std::optional<PictureGrid> gridOfPicture(platform::CVPixelBuffer& picture, int cols, int rows) {
    const std::uint32_t format = picture.pixelFormatType();
    const bool nv12 = format == platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange ||
                      format == platform::kCVPixelFormatType_420YpCbCr8BiPlanarFullRange;
    const bool full = format == platform::kCVPixelFormatType_420YpCbCr8BiPlanarFullRange;
    const bool planar = format == platform::kCVPixelFormatType_420YpCbCr8Planar;
    const int w = picture.width(), h = picture.height();
    if ((!nv12 && !planar) || cols <= 0 || rows <= 0 || w < 2 || h < 2) return std::nullopt;
    PictureGrid grid;
    grid.width = w;
    grid.height = h;
    grid.cols = cols;
    grid.rows = rows;
    picture.lockBaseAddress();
    const std::uint8_t* y = picture.baseAddressOfPlane(0);
    const std::size_t ys = picture.bytesPerRowOfPlane(0);
    const std::uint8_t* u = picture.baseAddressOfPlane(1);
    const std::size_t us = picture.bytesPerRowOfPlane(1);
    const std::uint8_t* v = planar ? picture.baseAddressOfPlane(2) : nullptr;
    const std::size_t vs = planar ? picture.bytesPerRowOfPlane(2) : 0;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            // The middle half of the cell, at least one pixel.
            const double cw = double(w) / cols, ch = double(h) / rows;
            const int x0 = std::clamp(int(c * cw + cw / 4), 0, w - 1),
                      x1 = std::clamp(int(c * cw + 3 * cw / 4), x0 + 1, w);
            const int y0 = std::clamp(int(r * ch + ch / 4), 0, h - 1),
                      y1 = std::clamp(int(r * ch + 3 * ch / 4), y0 + 1, h);
            double sy = 0, su = 0, sv = 0;
            for (int row = y0; row < y1; ++row)
                for (int col = x0; col < x1; ++col) {
                    sy += y[std::size_t(row) * ys + std::size_t(col)];
                    if (planar) {
                        su += u[std::size_t(row / 2) * us + std::size_t(col / 2)];
                        sv += v[std::size_t(row / 2) * vs + std::size_t(col / 2)];
                    } else {
                        const std::uint8_t* p = u + std::size_t(row / 2) * us + std::size_t(col / 2) * 2;
                        su += p[0];
                        sv += p[1];
                    }
                }
            const double n = double(x1 - x0) * double(y1 - y0);
            sy /= n;
            su /= n;
            sv /= n;
            grid.cells.push_back(full ? rgbOfYuv(videoRangeLuma(sy), videoRangeChroma(su), videoRangeChroma(sv))
                                      : rgbOfYuv(int(sy + 0.5), int(su + 0.5), int(sv + 0.5)));
        }
    picture.unlockBaseAddress();
    return grid;
}

std::string formatGrid(const PictureGrid& grid) {
    std::ostringstream s;
    s << grid.width << ' ' << grid.height << ' ' << grid.cols << ' ' << grid.rows;
    for (const auto& c : grid.cells) s << ' ' << c.r << ',' << c.g << ',' << c.b;
    return s.str();
}

std::optional<PictureGrid> parseGrid(const std::string& text) {
    std::istringstream in(text);
    PictureGrid grid;
    if (!(in >> grid.width >> grid.height >> grid.cols >> grid.rows)) return std::nullopt;
    if (grid.width <= 0 || grid.height <= 0 || grid.cols <= 0 || grid.rows <= 0 || grid.cols > 256 || grid.rows > 256)
        return std::nullopt;
    for (int i = 0; i < grid.cols * grid.rows; ++i) {
        Rgb c;
        char comma1 = 0, comma2 = 0;
        if (!(in >> c.r >> comma1 >> c.g >> comma2 >> c.b) || comma1 != ',' || comma2 != ',') return std::nullopt;
        if (std::min({c.r, c.g, c.b}) < 0 || std::max({c.r, c.g, c.b}) > 255) return std::nullopt;
        grid.cells.push_back(c);
    }
    std::string rest;
    if (in >> rest) return std::nullopt;
    return grid;
}

}  // namespace orvane::testing::bot
