// Encodes the same short clip three times in one process through the
// software HEVC filter and exits 1 when the streams differ (2 when none was
// produced). Run alone, and under the memory checker by the test of
// HevcMemcheck.sh.
//
//   hevc_determinism <width> <height> <frames> [options appended to the product's default]
//
// Options that begin with "preset=NAME:" put that preset in the place of the
// default string's own.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "media/video/encode/tests/HevcClipEncode.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <width> <height> <frames> [options]\n", argv[0]);
        return 64;
    }
    const int width = std::atoi(argv[1]), height = std::atoi(argv[2]), frames = std::atoi(argv[3]);
    std::string options = QDX265EncodeFilter::kDefaultParams;
    std::string extra = argc > 4 ? argv[4] : "";
    if (extra.rfind("preset=", 0) == 0) {
        const auto colon = extra.find(':');
        options = enctest::productOptions(extra.substr(7, colon == std::string::npos ? colon : colon - 7),
                                          colon == std::string::npos ? std::string() : extra.substr(colon + 1));
    } else {
        options += extra;
    }
    const auto first = enctest::encodeHevcClip(width, height, frames, options);
    if (first.empty()) return 2;
    int differing = 0;
    for (int run = 1; run < 3; ++run) {
        const auto again = enctest::encodeHevcClip(width, height, frames, options);
        std::printf("run %d: %zu bytes, first %zu\n", run, again.size(), first.size());
        differing += again != first;
    }
    return differing ? 1 : 0;
}
