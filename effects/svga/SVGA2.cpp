#include "effects/svga/SVGA2.h"

#include <cmath>
#include <cstring>

#include "effects/foundation/Data.h"
#include "effects/foundation/FileUtils.h"
#include "effects/foundation/Log.h"
#include "effects/foundation/MemMap.h"
#include "effects/render/Context.h"
#include "effects/render/ImageLoaderHelper.h"
#include "effects/render/Program.h"
#include "effects/render/QuadRender.h"
#include "effects/render/Texture.h"
#include "effects/render2d/Render2dPasses.h"
#include "effects/render2d/SpriteRenderer.h"
#include "effects/svga/SpriteSvga.h"
#include "effects/vector/SvgPath.h"

namespace SaffraFilter {

namespace {

constexpr size_t kHeaderSize = 30;

// Little-endian reads that never leave the buffer.
class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool has(uint64_t offset, uint64_t length) const { return offset <= size_ && size_ - offset >= length; }
    template <typename T>
    bool get(uint64_t offset, T& out) const {
        if (!has(offset, sizeof(T))) return false;
        memcpy(&out, data_ + offset, sizeof(T));
        return true;
    }
    const uint8_t* at(uint64_t offset) const { return data_ + offset; }
    size_t size() const { return size_; }

private:
    const uint8_t* data_;
    size_t size_;
};

Matrix4f transformFromSix(const float t[6]) {
    Matrix4f m = Matrix4f::ZERO;
    m.m[0] = t[0];
    m.m[1] = t[3];
    m.m[3] = t[2];
    m.m[4] = t[1];
    m.m[5] = t[4];
    m.m[7] = t[5];
    m.m[10] = 1;
    m.m[15] = 1;
    return m;
}

// A soup head, its colour when asked, vertices and indices; the cursor
// moves past it.
TriangleSoup* readSoup(const Bytes& b, uint64_t& at, bool withColor) {
    SVGA2TriangleSoup head;
    if (!b.get(at, head)) return nullptr;
    const uint16_t vc = head.vertexCount, ic = head.indexCount, tc = head.triangleCount;
    at += sizeof(head);
    Vec4f color(0, 0, 0, 0);
    if (withColor) {
        if (!b.has(at, 16)) return nullptr;
        memcpy(&color.x, b.at(at), 16);
        at += 16;
    }
    const uint64_t vbytes = uint64_t(vc) * 8, ibytes = uint64_t(ic) * 2;
    if (!b.has(at, vbytes + ibytes)) return nullptr;
    auto* soup = new TriangleSoup;
    soup->vertCount = vc;
    soup->indexCount = ic;
    soup->triangleCount = tc;
    soup->vertCapacity = vc;
    soup->indexCapacity = ic;
    soup->color = color;
    soup->vertices = new Vec2f[vc ? vc : 1];
    if (vc) memcpy(soup->vertices, b.at(at), vbytes);
    soup->indices = new unsigned short[ic ? ic : 1];
    if (ic) memcpy(soup->indices, b.at(at + vbytes), ibytes);
    at += vbytes + ibytes;
    return soup;
}

struct ClipEntry {
    uint64_t verbs;
    uint16_t verbCount;
    uint64_t values;
    uint16_t valueCount;
};

}  // namespace

SVGA2::SVGA2() { ProvideRender2dPasses(); }

SVGA2::~SVGA2() {
    clearAll();
    pending_.clear();
}

void SVGA2::initRenderer() {
    if (context()) blendPass_ = context()->shaderPass("svga_blend_pass");
}

void SVGA2::clearAll() {
    sprites_.clear();
    for (AtlasTexture* page : pages_) page->decRef();
    pages_.clear();
    renderer_.reset();
    state_ = kEmpty;
}

bool SVGA2::parseHeader(const uint8_t* data, size_t size, SVGA2Header& h) {
    const Bytes b(data, size);
    if (!data || size < kHeaderSize) return false;
    if (memcmp(data, "am2x", 4) != 0) return false;
    b.get(4, h.version);
    b.get(8, h.pageCount);
    b.get(9, h.frameRate);
    b.get(10, h.frameCount);
    b.get(14, h.width);
    b.get(16, h.height);
    b.get(18, h.spriteCount);
    b.get(22, h.word22);
    b.get(26, h.word26);
    if (h.version > 3) return false;
    if (h.version >= 3 && h.word22 != size) return false;
    if (h.spriteCount == 0) return false;
    return true;
}

bool SVGA2::parseAtlasFile(const uint8_t* data, size_t size, std::vector<SVGA2AtlasRect>& rects) {
    const Bytes b(data, size);
    uint32_t version = 0, count = 0;
    if (!data || size < 12 || memcmp(data, "atls", 4) != 0) return false;
    b.get(4, version);
    b.get(8, count);
    if (version != 1 || !b.has(12, uint64_t(count) * 12)) return false;
    rects.clear();
    rects.reserve(count);
    uint64_t names = 12 + uint64_t(count) * 12;
    for (uint32_t i = 0; i < count; ++i) {
        int16_t x = 0, y = 0;
        uint16_t w = 0, h = 0;
        const uint64_t at = 12 + uint64_t(i) * 12;
        b.get(at + 4, x);
        b.get(at + 6, y);
        b.get(at + 8, w);
        b.get(at + 10, h);
        uint8_t len;
        if (!b.get(names, len) || len > 127 || !b.has(names + 1, len)) return false;
        rects.push_back({std::string(reinterpret_cast<const char*>(b.at(names + 1)), len),
                         Rectf(float(x), float(y), float(w), float(h))});
        names += 1 + len;
    }
    return true;
}

bool SVGA2::parseSprites(const uint8_t* data, size_t size, const SVGA2Header& h,
                         const std::vector<AtlasTexture*>& pages, SVGA2* player,
                         std::vector<std::unique_ptr<SpriteSvga>>& sprites, unsigned int& shapeSoupCount) {
    const Bytes b(data, size);
    if (h.version < 1 || h.version > 3) return false;
    const uint64_t recordSize = h.version == 1 ? 36 : (h.version == 2 ? 44 : 52);
    if (!b.has(kHeaderSize, uint64_t(h.spriteCount) * recordSize)) return false;

    std::vector<ClipEntry> clipTable;
    if (h.version == 1 && h.word22 > 0) {
        uint64_t at = h.word26;
        for (uint32_t j = 0; j < h.word22; ++j) {
            uint32_t word;
            if (!b.get(at, word)) return false;
            ClipEntry e{at + 4, uint16_t(word & 0xffff), 0, uint16_t(word >> 16)};
            e.values = e.verbs + e.verbCount;
            if (!b.has(e.values, uint64_t(e.valueCount) * 4)) return false;
            clipTable.push_back(e);
            at = e.values + uint64_t(e.valueCount) * 4;
        }
    }

    sprites.clear();
    shapeSoupCount = 0;
    for (uint32_t s = 0; s < h.spriteCount; ++s) {
        const uint64_t r = kHeaderSize + s * recordSize;
        uint16_t page = 0, region = 0;
        uint32_t keyLen = 0, keyOff = 0;
        uint32_t counts[6] = {}, offsets[6] = {};  // opacity, transform, layout, clip/mask, shape
        if (h.version == 1) {
            b.get(r, page);
            b.get(r + 2, region);
            b.get(r + 4, counts[0]);
            b.get(r + 8, offsets[0]);
            b.get(r + 12, counts[1]);
            b.get(r + 16, offsets[1]);
            b.get(r + 20, counts[2]);
            b.get(r + 24, offsets[2]);
            b.get(r + 28, counts[3]);
            b.get(r + 32, offsets[3]);
            if (page >= pages.size()) continue;
        } else {
            b.get(r, keyLen);
            b.get(r + 4, keyOff);
            b.get(r + 8, page);
            b.get(r + 10, region);
            for (int k = 0; k < 4; ++k) {
                b.get(r + 12 + 8 * k, counts[k]);
                b.get(r + 16 + 8 * k, offsets[k]);
            }
            if (h.version == 3) {
                b.get(r + 44, counts[4]);
                b.get(r + 48, offsets[4]);
            }
            if (!b.has(keyOff, keyLen)) return false;
        }
        AtlasTexture* atlas = page < pages.size() ? pages[page] : nullptr;
        auto sprite = std::make_unique<SpriteSvga>(atlas, int(page), int(region), player);
        if (h.version != 1) sprite->setImageKey(std::string(reinterpret_cast<const char*>(b.at(keyOff)), keyLen));

        if (counts[0] > 0) {
            if (!b.has(offsets[0], uint64_t(counts[0]) * 8)) return false;
            auto* track = new Animation<float>(counts[0]);
            for (uint32_t k = 0; k < counts[0]; ++k) {
                SVGA2Alpha key{};
                b.get(offsets[0] + k * 8ull, key);
                track->addFrame(key.time, key.alpha);
            }
            sprite->setAlphaAnimation(track);
        }
        if (counts[2] > 0) {
            if (!b.has(offsets[2], uint64_t(counts[2]) * 12)) return false;
            auto* track = new Animation<Rectf>(counts[2]);
            for (uint32_t k = 0; k < counts[2]; ++k) {
                SVGA2Layout key{};
                b.get(offsets[2] + k * 12ull, key);
                track->addFrame(key.time, Rectf(float(key.x), float(key.y), float(key.width), float(key.height)));
            }
            sprite->setLayoutAnimation(track);
        }
        if (counts[1] > 0) {
            if (!b.has(offsets[1], uint64_t(counts[1]) * 28)) return false;
            auto* track = new Animation<Matrix4f>(counts[1]);
            for (uint32_t k = 0; k < counts[1]; ++k) {
                SVGA2Transform key{};
                b.get(offsets[1] + k * 28ull, key);
                track->addFrame(key.time, transformFromSix(key.t));
            }
            sprite->setTransformAnimation(track);
        }
        if (h.version == 1 && counts[3] > 0) {
            if (!b.has(offsets[3], uint64_t(counts[3]) * 6)) return false;
            // Later keys of a frame replace earlier ones; each path is decoded once
            // per sprite and may fill several slots.
            std::map<uint32_t, uint16_t> slots;
            for (uint32_t k = 0; k < counts[3]; ++k) {
                uint32_t frame = 0;
                uint16_t index = 0;
                b.get(offsets[3] + k * 6ull, frame);
                b.get(offsets[3] + k * 6ull + 4, index);
                if (frame >= h.frameCount || index >= clipTable.size()) continue;
                slots[frame] = index;
            }
            auto* clip = new SvgClip(h.frameCount);
            std::map<uint16_t, SvgPath*> decoded;
            for (const auto& [frame, index] : slots) {
                SvgPath*& path = decoded[index];
                if (!path) {
                    const ClipEntry& e = clipTable[index];
                    std::vector<float> values(e.valueCount);
                    if (e.valueCount) memcpy(values.data(), b.at(e.values), size_t(e.valueCount) * 4);
                    path = SvgPath::loadSVGPathV1(b.at(e.verbs), values.data(), e.verbCount, values.size());
                }
                SvgPath* shared = path;
                clip->addFrame(frame, shared);
            }
            sprite->setClipMask(clip);
            sprite->setHasMask(true);
        }
        if (h.version >= 2 && counts[3] > 0) {
            auto* track = new Animation<std::vector<TriangleSoup*>>(std::min<uint32_t>(counts[3], uint32_t(size / 6)));
            sprite->setSoupAnimation(track);  // owns the soups from here on
            uint64_t at = offsets[3];
            for (uint32_t k = 0; k < counts[3]; ++k) {
                SVGA2Soup head;
                if (!b.get(at, head)) return false;
                at += sizeof(head);
                const float t = head.time;
                std::vector<TriangleSoup*> soups;
                for (uint16_t j = 0; j < head.count; ++j) {
                    TriangleSoup* soup = readSoup(b, at, false);
                    if (!soup) {
                        for (TriangleSoup* done : soups) delete done;
                        return false;
                    }
                    soups.push_back(soup);
                }
                if (!track->addFrame(t, soups))
                    for (TriangleSoup* refused : soups) delete refused;
            }
        }
        if (h.version == 3 && counts[4] > 0) {
            auto* track = new Animation<ShapesSoupContainer>(std::min<uint32_t>(counts[4], uint32_t(size / 6)));
            sprite->setShapeAnimation(track);
            uint64_t at = offsets[4];
            int lastWithGeometry = -1;
            unsigned most = 0;
            for (uint32_t g = 0; g < counts[4]; ++g) {
                SVGA2Soup head;
                if (!b.get(at, head)) return false;
                at += sizeof(head);
                const float t = head.time;
                const uint16_t shapeCount = head.count;
                ShapesSoupContainer key;
                key.referenceKey = int(g);
                unsigned soupsInKey = 0;
                auto drop = [&] {
                    for (ShapeSoup* s2 : key.shapes) delete s2;
                };
                for (uint16_t j = 0; j < shapeCount; ++j) {
                    uint16_t type;
                    if (!b.get(at, type)) return drop(), false;
                    at += 2;
                    auto* shape = new ShapeSoup;
                    key.shapes.push_back(shape);
                    shape->type = type;
                    if (type == 3) {
                        key.referenceKey = lastWithGeometry < 0 ? 0 : lastWithGeometry;
                        continue;
                    }
                    if (type == 1) {
                        if (!b.has(at, 20)) return drop(), false;
                        memcpy(shape->fiveValues, b.at(at), 20);
                        at += 20;
                    } else if (type == 2) {
                        if (!b.has(at, 16)) return drop(), false;
                        memcpy(shape->fourValues, b.at(at), 16);
                        at += 16;
                    }
                    if (type <= 2) {
                        uint16_t soupCount;
                        if (!b.get(at, soupCount)) return drop(), false;
                        at += 2;
                        for (uint16_t k = 0; k < soupCount; ++k) {
                            TriangleSoup* soup = readSoup(b, at, true);
                            if (!soup) return drop(), false;
                            shape->triangles.push_back(soup);
                        }
                        soupsInKey += soupCount;
                        lastWithGeometry = int(g);
                    }
                    if (!b.has(at, 80)) return drop(), false;
                    const uint8_t* st = b.at(at);
                    memcpy(shape->styleA, st, 16);
                    memcpy(shape->styleB, st + 16, 16);
                    memcpy(&shape->styleWidth, st + 32, 4);
                    uint16_t c0, c1;
                    memcpy(&c0, st + 36, 2);
                    memcpy(&c1, st + 38, 2);
                    shape->styleCaps[0] = c0;
                    shape->styleCaps[1] = c1;
                    for (int k = 0; k < 4; ++k) {
                        float v;
                        memcpy(&v, st + 40 + 4 * k, 4);
                        v = std::trunc(v);
                        shape->styleWhole[k] =
                            std::isfinite(v) && v >= 0 && v < 4294967296.0f ? float(uint32_t(v)) : 0.0f;
                    }
                    float six[6];
                    memcpy(six, st + 56, 24);
                    shape->transform = transformFromSix(six);
                    at += 80;
                }
                most = std::max(most, soupsInKey);
                if (!track->addFrame(t, key)) drop();
            }
            shapeSoupCount += most;
        }
        sprites.push_back(std::move(sprite));
    }
    return true;
}

bool SVGA2::loadPages(const std::string& path, unsigned count) {
    const size_t dot = path.rfind('.');
    const std::string stem = dot == std::string::npos ? path : path.substr(0, dot);
    for (unsigned i = 0; i < count; ++i) {
        std::string name = stem + std::to_string(i);
        if (name.size() > 511) break;
        ImageLoaderHelper* helper = ImageLoaderHelper::getInstance();
        AtlasTexture* page = helper->loadOsTextureImage(context(), name, 0);
        if (!page) page = helper->loadOsTextureImage(context(), name, 0);
        if (!page) break;
        const Data atlas = GetDataFromFile(name + ".atlas");
        std::vector<SVGA2AtlasRect> rects;
        if (atlas.isNull() || !parseAtlasFile(atlas.getBytes(), atlas.getSize(), rects)) {
            page->decRef();
            break;
        }
        for (const SVGA2AtlasRect& r : rects) page->addRect(r.name, r.pixels);
        pages_.push_back(page);
    }
    return pages_.size() == count;
}

bool SVGA2::load(const char* path, bool timeMode) {
    timeMode_ = timeMode;
    clearAll();
    if (!path) return false;
    renderer_ = std::make_unique<SpriteRenderer>(context());
    renderer_->setIsOldDevice(oldDevice_);
    MemMap file(path);
    void* bytes = nullptr;
    uint32_t length = 0;
    // An animation inside an effect package is no file of its own: it is
    // read whole through the package instead of mapped.
    Data packaged;
    if (file.map(1, 0, &bytes, &length) != 0) {
        packaged = GetDataFromFile(path);
        if (packaged.isNull() || packaged.getSize() > 0xFFFFFFFFull) return false;
        bytes = packaged.getBytes();
        length = static_cast<uint32_t>(packaged.getSize());
    }
    if (length < kHeaderSize) return false;
    const auto* data = static_cast<const uint8_t*>(bytes);
    SVGA2Header h;
    if (!parseHeader(data, length, h)) return false;
    version_ = h.version;
    frameRate_ = h.frameRate;
    frameCount_ = h.frameCount;
    imageWidth_ = contentWidth_ = h.width;
    imageHeight_ = contentHeight_ = h.height;
    lastTime_ = 0;
    shapeSoupCount_ = 0;
    bool ok = loadPages(path, h.pageCount) && parseSprites(data, length, h, pages_, this, sprites_, shapeSoupCount_);
    if (ok) {
        state_ = kInited;
        applyPending();
        // One slot per sprite (picture, mask or clip) plus one per shape soup:
        // the most any frame can take.
        ok = renderer_->initialize(h.spriteCount + shapeSoupCount_);
        if (ok && canvasWidth_ > 0 && canvasHeight_ > 0) svga2ogl();
    }
    if (!ok) {
        clearAll();
        frameCount_ = 0;
    }
    return ok;
}

void SVGA2::applyPending() {
    for (auto& sprite : sprites_) {
        const auto it = pending_.find(sprite->getImageKey());
        if (it != pending_.end()) sprite->getTextureData().path = it->second;
    }
    pending_.clear();
}

bool SVGA2::setImageForSprite(const char* key, const char* path) {
    if (!key || !path) return false;
    if (state_ == kEmpty) {
        pending_.emplace(key, path);
        return true;
    }
    for (auto& sprite : sprites_) {
        if (sprite->getImageKey() != key) continue;
        auto& data = sprite->getTextureData();
        data.path = path;
        if (data.image) data.image->decRef();
        data.image = nullptr;
        return true;
    }
    _LogError("SaffraFilter", "SVGA2::setImageForSprite, imagekey[%s] is not exists!", key);
    return false;
}

void SVGA2::clearImageForSprite(const char* key) {
    if (!key || state_ == kEmpty) return;
    pending_.erase(key);
    for (auto& sprite : sprites_) {
        if (sprite->getImageKey() != key) continue;
        auto& data = sprite->getTextureData();
        data.path.clear();
        if (data.image) data.image->decRef();
        data.image = nullptr;
        return;
    }
}

// ---- placement -----------------------------------------------------------------------

namespace {
bool same(float a, float b) { return a == b; }  // NaN never equals
}  // namespace

void SVGA2::rebuildMatrix() {
    if (renderer_) svga2ogl();
}

void SVGA2::svga2ogl() {
    if (!renderer_) return;
    renderer_->buildSpriteMatrix(contentWidth_, contentHeight_, imageWidth_, imageHeight_, canvasWidth_, canvasHeight_,
                                 offsetX_, offsetY_, rotation_, mirrorX_, mirrorY_, Vec2f(0.5f, 0.5f));
}

void SVGA2::setCanvasSize(int w, int h) {
    if (w < 0 || h < 0) {
        _LogError("SaffraFilter", ">>Error: Illegal Svga CanvasSize!");
        return;
    }
    if (w == canvasWidth_ && h == canvasHeight_) return;
    canvasWidth_ = w;
    canvasHeight_ = h;
    rebuildMatrix();
}

void SVGA2::setImageSize(int w, int h) {
    if (w < 0 || h < 0) {
        _LogError("SaffraFilter", ">>Error: Illegal Svga ImageSize!");
        return;
    }
    if (w == imageWidth_ && h == imageHeight_) return;
    imageWidth_ = w;
    imageHeight_ = h;
    rebuildMatrix();
}

void SVGA2::setOffset(float x, float y) {
    if (same(x, offsetX_) && same(y, offsetY_)) return;
    offsetX_ = x;
    offsetY_ = y;
    rebuildMatrix();
}

void SVGA2::setRotation(float degrees) {
    if (same(degrees, rotation_)) return;
    rotation_ = degrees;
    rebuildMatrix();
}

void SVGA2::setFlipX(bool on) {
    if (on == mirrorX_) return;
    mirrorX_ = on;
    rebuildMatrix();
}

void SVGA2::setFlipY(bool on) {
    if (on == mirrorY_) return;
    mirrorY_ = on;
    rebuildMatrix();
}

void SVGA2::setTranslation(int cw, int ch, int iw, int ih, float ox, float oy, float rotation, bool mx, bool my) {
    if (cw < 0 || ch < 0) {
        _LogError("SaffraFilter", ">>Error: Illegal Svga CanvasSize!");
        return;
    }
    if (iw < 0 || ih < 0) {
        _LogError("SaffraFilter", ">>Error: Illegal Svga ImageSize!");
        return;
    }
    if (cw == canvasWidth_ && ch == canvasHeight_ && iw == imageWidth_ && ih == imageHeight_ && same(ox, offsetX_) &&
        same(oy, offsetY_) && same(rotation, rotation_) && mx == mirrorX_ && my == mirrorY_)
        return;
    canvasWidth_ = cw;
    canvasHeight_ = ch;
    imageWidth_ = iw;
    imageHeight_ = ih;
    offsetX_ = ox;
    offsetY_ = oy;
    rotation_ = rotation;
    mirrorX_ = mx;
    mirrorY_ = my;
    rebuildMatrix();
}

// ---- time ------------------------------------------------------------------------------

unsigned int SVGA2::play(unsigned int start, float speed, int loops) {
    lastTime_ = startTime_ = start;
    speed_ = speed;
    loops_ = loops;
    elapsed_ = 0;
    duration_ = frameRate_ ? float(frameCount_) / float(frameRate_) : 0.0f;
    // A frame rate of 0 plays nothing: no time to play.
    totalPlayTime_ = frameRate_ ? frameCount_ * unsigned(std::max(loops, 1)) * 1000u / frameRate_ : 0u;
    state_ = kPlaying;
    return totalPlayTime_;
}

bool SVGA2::setSpeed(float speed) {
    if (speed < 1 || speed == speed_) return false;
    speed_ = speed;
    return true;
}

void SVGA2::pause(bool on) {
    if (on && state_ == kPlaying) state_ = kPaused;
}

void SVGA2::setAnimatorPlayMode(const _SF_AnimatorPlayMode& mode) {
    if (mode.mode == playMode_) return;
    playMode_ = mode.mode;
    state_ = kInited;
}

bool SVGA2::replay() {
    if (state_ != kPaused && state_ != kPlaying && state_ != kStopped) return false;
    state_ = kInited;
    return true;
}

int SVGA2::updateFrameIndex(float seconds) {
    if (state_ != kPlaying) return 0;
    elapsed_ += seconds * speed_;
    int frame = 0;
    bool last = false;
    if (elapsed_ > duration_) {
        if (playMode_ == 3) {
            last = true;
        } else {
            --loops_;
            if (loops_ > 0) {
                elapsed_ -= duration_;
            } else if (playMode_ != 0) {
                elapsed_ = duration_;
                state_ = kStopped;
            }
        }
    }
    if (last)
        frame = frameCount_ ? int(frameCount_) - 1 : 0;
    else if (frameRate_ && frameCount_)
        frame = int(int64_t(elapsed_ * float(frameRate_)) % int64_t(frameCount_));
    return frame;
}

bool SVGA2::frameForTime(unsigned int t, int& frame) {
    if (state_ != kPaused && state_ != kPlaying) return false;
    if (state_ == kPaused) {
        frame = 0;
        return true;
    }
    frame = updateFrameIndex(float(uint32_t(t - lastTime_)) * 0.001f);
    return true;
}

// ---- drawing ---------------------------------------------------------------------------

void SVGA2::renderFrame(int frame) {
    lastRenderCalls_ = 0;
    if (!renderer_) return;
    constexpr size_t kNone = size_t(-1);
    size_t pending = kNone;
    auto flush = [&] {
        if (pending == kNone) return;
        renderer_->render(pending < pages_.size() ? pages_[pending] : nullptr, nullptr);
        ++lastRenderCalls_;
        pending = kNone;
    };
    for (auto& sprite : sprites_) {
        auto& data = sprite->getTextureData();
        if (!data.path.empty()) {
            flush();
            if (!data.image)
                data.image = ImageLoaderHelper::getInstance()->loadPngTextureImage(context(), data.path, 0);
            if (data.image) {
                sprite->update(renderer_.get(), frame, true, unsigned(data.image->width()),
                               unsigned(data.image->height()));
                renderer_->render(data.image, nullptr);
                ++lastRenderCalls_;
                continue;
            }
        }
        const size_t page = size_t(sprite->getTextureIndex());
        if (pending != kNone && pending != page) flush();
        sprite->update(renderer_.get(), frame, false, 0, 0);
        pending = page;
    }
    flush();
}

void SVGA2::draw(unsigned int value) {
    if (!timeMode_) {
        renderFrame(int(value));
        return;
    }
    int frame = 0;
    const unsigned before = lastTime_;
    if (!frameForTime(value, frame)) return;
    renderFrame(frame);
    if (before - startTime_ >= totalPlayTime_ && playMode_ != 0 && playMode_ != 3) state_ = kStopped;
    lastTime_ = value;
}

void SVGA2::renderSVGA(_SF_Texture* t, unsigned int value) {
    Context* ctx = context();
    if (!ctx || !t || t->width <= 0 || t->height <= 0) return;
    glViewport(0, 0, t->width, t->height);
    Texture* scratch = ctx->getTexture(uint32_t(t->width), uint32_t(t->height));
    if (!scratch) return;
    const _SF_Texture scratchRecord = scratch->toData();
    ctx->bindFBO(&scratchRecord);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    draw(value);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_BLEND);
    ctx->bindFBO(t);
    glViewport(0, 0, t->width, t->height);
    glClear(GL_COLOR_BUFFER_BIT);
    if (blendPass_) {
        blendPass_->use();
        blendPass_->setUniformTexture("uTexture", 0, scratch->textureID(), GL_TEXTURE_2D);
        blendPass_->setUniform4f("uUVScaleOffset", 1, 1, 0, 0);
        ctx->sharedQuadRender()->draw(blendPass_, false);
    }
    ctx->releaseTexture(scratch);
}

_SF_Result SVGA2::apply(_SF_Texture* t, const _SF_Rect& r, int frame) {
    if (frame < 0 || unsigned(frame) >= frameCount_) {
        _LogError("SaffraFilter", "svga current frame is invalid: %d", frame);
        return SF_Result_Failed;
    }
    if (timeMode_) {
        _LogError("SaffraFilter", "svga is Time mod");
        return SF_Result_Failed;
    }
    if (!t) return SF_Result_Failed;
    const int W = t->width, H = t->height;
    setTranslation(W, H, int(r.width * W), int(r.height * H), float(W * r.x), float(H * r.y), rotation_, mirrorX_,
                   mirrorY_);
    renderSVGA(t, unsigned(frame));
    return SF_Result_Success;
}

_SF_Result SVGA2::render(int frame, int width, int height) {
    if (frame < 0 || unsigned(frame) >= frameCount_) {
        _LogError("SaffraFilter", "svga current frame is invalid: %d", frame);
        return SF_Result_Failed;
    }
    const _SF_Rect& r = getRect();
    setTranslation(width, height, int(r.width * width), int(r.height * height), float(width * r.x), float(height * r.y),
                   rotation_, mirrorX_, mirrorY_);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    draw(unsigned(frame));
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_BLEND);
    return SF_Result_Success;
}

}  // namespace SaffraFilter
