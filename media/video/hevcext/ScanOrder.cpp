#include "media/video/hevcext/ScanOrder.h"

#include <vector>

namespace x265 {

namespace {

// Scan of a w x w square in coding order as (x, y) pairs.
std::vector<std::pair<int, int>> squareScan(int type, int w) {
    std::vector<std::pair<int, int>> out;
    if (type == ZQ_SCAN_HOR) {
        for (int y = 0; y < w; ++y)
            for (int x = 0; x < w; ++x) out.emplace_back(x, y);
    } else if (type == ZQ_SCAN_VER) {
        for (int x = 0; x < w; ++x)
            for (int y = 0; y < w; ++y) out.emplace_back(x, y);
    } else {
        // Up-right diagonals, each from bottom-left to top-right.
        for (int line = 0; line < 2 * w - 1; ++line)
            for (int y = line; y >= 0; --y) {
                const int x = line - y;
                if (y < w && x < w) out.emplace_back(x, y);
            }
    }
    return out;
}

struct Tables {
    std::vector<uint16_t> block[ZQ_NUM_SCAN_TYPES][4];
    std::vector<uint16_t> groups[ZQ_NUM_SCAN_TYPES][4];
    Tables() {
        for (int t = 0; t < ZQ_NUM_SCAN_TYPES; ++t) {
            for (int g = 0; g < 4; ++g) {
                const int w = 1 << g;
                for (auto [x, y] : squareScan(t, w)) groups[t][g].push_back(static_cast<uint16_t>(y * w + x));
            }
            for (int l = 2; l <= 5; ++l) {
                const int size = 1 << l, gw = size / 4;
                const auto inGroup = squareScan(t, 4);
                for (auto [gx, gy] : squareScan(t, gw))
                    for (auto [x, y] : inGroup)
                        block[t][l - 2].push_back(static_cast<uint16_t>((gy * 4 + y) * size + gx * 4 + x));
            }
        }
    }
};

const Tables& tables() {
    static const Tables t;
    return t;
}

}  // namespace

const uint16_t* zqScanOrder(int scanType, int log2Size) { return tables().block[scanType][log2Size - 2].data(); }

const uint16_t* zqScanOrderCG(int scanType, int log2GroupsPerRow) {
    return tables().groups[scanType][log2GroupsPerRow].data();
}

}  // namespace x265
