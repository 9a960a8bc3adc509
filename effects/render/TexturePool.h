#pragma once
// Per-context pool of 2D render targets keyed by (width, height, format).
// A texture is occupied from getUnoccupiedTexture until
// releaseTextureOccupied; every 60th application the free ones handed out
// five times or fewer since the last sweep are deleted.

#include <cstdint>
#include <cstddef>
#include <list>

namespace SaffraFilter {

class Context;
class Texture;

class TexturePool {
public:
    explicit TexturePool(Context* context) : context_(context) {}
    ~TexturePool();
    TexturePool(const TexturePool&) = delete;
    TexturePool& operator=(const TexturePool&) = delete;

    Texture* getUnoccupiedTexture(int width, int height, int format, int filter, int wrap, bool mipmap);
    void releaseTextureOccupied(Texture* texture);
    void clear();
    void applyAutoClearUnoccupiedTextures();

    size_t occupiedCount() const { return occupied_.size(); }
    size_t freeCount() const { return free_.size(); }

private:
    struct Entry {
        int width, height, format;
        Texture* texture;
        uint64_t useCount;
    };
    Context* context_;
    std::list<Entry> occupied_, free_;
    uint64_t applications_ = 0;
};

}  // namespace SaffraFilter
