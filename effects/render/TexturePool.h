#pragma once
// Per-context pool of 2D render targets keyed by (width, height, format).
// A texture is occupied from getUnoccupiedTexture until
// releaseTextureOccupied; every 60th application the free ones handed out
// five times or fewer since the last sweep are deleted. What the pool keeps
// free is bounded too (kMaxFreeTextures textures, kMaxFreeBytes of
// storage): a release past either gives back the least recently released
// free textures, never the one just released. Users of the context's pool
// (scripts among them) could otherwise leave any number of released
// targets of distinct sizes behind, each holding its storage.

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
    // The storage the free textures hold, by their size and format.
    uint64_t freeBytes() const { return freeBytes_; }

    static constexpr size_t kMaxFreeTextures = 64;
    static constexpr uint64_t kMaxFreeBytes = uint64_t(256) << 20;

private:
    struct Entry {
        int width, height, format;
        Texture* texture;
        uint64_t useCount;
        uint64_t bytes;
    };
    // Gives back free textures from the least recently released while the
    // free ones pass a bound, keeping the most recent.
    void trimFree();
    Context* context_;
    std::list<Entry> occupied_, free_;
    uint64_t applications_ = 0;
    uint64_t freeBytes_ = 0;
};

}  // namespace SaffraFilter
