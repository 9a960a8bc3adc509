// Binary vector animations from effect packages: the header, the sprite
// records and every track they point at, then the first frames' lookups and
// clip-path triangulation.
#include <cstdint>
#include <memory>
#include <vector>

#include "effects/svga/SVGA2.h"
#include "effects/svga/SpriteSvga.h"
#include "effects/vector/SvgPath.h"

using namespace SaffraFilter;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SVGA2Header header;
    if (!SVGA2::parseHeader(data, size, header)) return 0;
    // The page list matters only for version 1 (sprites on missing pages are
    // skipped); a null page stands for a loaded one.
    const std::vector<AtlasTexture*> pages(header.pageCount, nullptr);
    std::vector<std::unique_ptr<SpriteSvga>> sprites;
    unsigned shapeSoups = 0;
    if (!SVGA2::parseSprites(data, size, header, pages, nullptr, sprites, shapeSoups)) return 0;
    for (auto& sprite : sprites) {
        for (int frame = -1; frame < 3; ++frame) {
            sprite->animation_alpha_data(frame);
            sprite->animation_layout_data(frame);
            sprite->animation_transform_data(frame);
            for (TriangleSoup* soup : sprite->animation_soup_data(frame))
                for (unsigned i = 0; i < soup->indexCount; ++i) (void)soup->indices[i];
            for (ShapeSoup* shape : sprite->animation_shape_data(frame).shapes) (void)shape->triangles.size();
        }
    }
    return 0;
}
