#pragma once
// A small reading of a decoded picture: its size and a grid of colours,
// each the average of the middle half of its cell (clear of the cell's
// edges, where a coded picture smears one colour into the next). What the
// bot tells of a picture it received, in one line of text, and what a test
// compares with what it drew.

#include <optional>
#include <string>
#include <vector>

#include "tools/meeting_bot/BotPattern.h"

namespace platform {
class CVPixelBuffer;
}

namespace orvane::testing::bot {

struct PictureGrid {
    int width = 0, height = 0;  // the picture's, in pixels
    int cols = 0, rows = 0;
    std::vector<Rgb> cells;  // row by row, from the top left
    const Rgb& at(int col, int row) const { return cells.at(std::size_t(row * cols + col)); }
    // Where a cell's centre lies, in fractions of the picture.
    double centreX(int col) const { return (col + 0.5) / cols; }
    double centreY(int row) const { return (row + 0.5) / rows; }
};

// Reads a 4:2:0 picture (bi-planar in either range, or planar video range)
// into cols x rows cells; nothing for another layout or an empty grid.
std::optional<PictureGrid> gridOfPicture(platform::CVPixelBuffer& picture, int cols, int rows);

// "<width> <height> <cols> <rows> <r>,<g>,<b> ..." and back; nothing when
// the text is not such a grid.
std::string formatGrid(const PictureGrid& grid);
std::optional<PictureGrid> parseGrid(const std::string& text);

}  // namespace orvane::testing::bot
