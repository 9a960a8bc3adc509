// One reading of areas of the X screen, for the scripts that watch the
// program as a person would: for each area given as X,Y,W,H (in pixels of
// the root window), one line "<hash> <red>" with a hash of its pixels (a
// picture that moves changes it) and how many of them are the strong red of
// the room's crossed-out icons. With --ppm FILE first, the first area is
// written to FILE as a picture (binary PPM) as well, to be looked at.
//   orvane_bench_screen_areas [--ppm FILE] X,Y,W,H [X,Y,W,H ...]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <xcb/xcb.h>

namespace {
struct Area {
    int x = 0, y = 0, w = 0, h = 0;
};
}  // namespace

int main(int argc, char** argv) {
    std::vector<Area> areas;
    const char* ppm = nullptr;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--ppm") == 0) {
        ppm = argv[2];
        first = 3;
    }
    for (int i = first; i < argc; ++i) {
        Area a;
        if (std::sscanf(argv[i], "%d,%d,%d,%d", &a.x, &a.y, &a.w, &a.h) != 4 || a.x < 0 || a.y < 0 || a.w <= 0 ||
            a.h <= 0 || a.w > 65535 || a.h > 65535) {
            std::fprintf(stderr, "usage: %s [--ppm FILE] X,Y,W,H [X,Y,W,H ...]\n", argv[0]);
            return 2;
        }
        areas.push_back(a);
    }
    if (areas.empty()) {
        std::fprintf(stderr, "usage: %s [--ppm FILE] X,Y,W,H [X,Y,W,H ...]\n", argv[0]);
        return 2;
    }
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "screen areas: no X display\n");
        return 2;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    int status = 0;
    for (const Area& a : areas) {
        auto* r = xcb_get_image_reply(c,
                                      xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, std::int16_t(a.x),
                                                    std::int16_t(a.y), std::uint16_t(a.w), std::uint16_t(a.h), ~0u),
                                      nullptr);
        if (r == nullptr) {
            // Outside the screen: nothing to read.
            std::printf("0 0\n");
            status = 1;
            continue;
        }
        const std::uint8_t* data = xcb_get_image_data(r);
        const int length = xcb_get_image_data_length(r);
        const int stride = length / a.h;
        const int bytes = stride >= a.w * 4 ? 4 : 3;
        std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
        long red = 0;
        std::FILE* picture = ppm != nullptr && &a == &areas.front() ? std::fopen(ppm, "wb") : nullptr;
        if (picture != nullptr) std::fprintf(picture, "P6\n%d %d\n255\n", a.w, a.h);
        for (int y = 0; y < a.h; ++y) {
            const std::uint8_t* row = data + std::size_t(y) * std::size_t(stride);
            for (int x = 0; x < a.w; ++x) {
                const std::uint8_t b = row[x * bytes], g = row[x * bytes + 1], rr = row[x * bytes + 2];
                for (std::uint8_t v : {rr, g, b}) hash = (hash ^ v) * 1099511628211ull;
                red += rr > 200 && g < 120 && b < 120;
                if (picture != nullptr) {
                    const std::uint8_t rgb[3] = {rr, g, b};
                    std::fwrite(rgb, 1, 3, picture);
                }
            }
        }
        if (picture != nullptr) std::fclose(picture);
        std::printf("%016llx %ld\n", static_cast<unsigned long long>(hash), red);
        free(r);
    }
    xcb_disconnect(c);
    return status;
}
