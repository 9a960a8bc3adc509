#pragma once
// Plays an SVGA animation and renders its current frame into a texture of
// its own: the overlay sticker filters each own one as their SVGA frame
// source, feed it a record, call applyRGBA once a frame and draw its
// texture themselves. Made alone from the catalogue it renders its texture
// and leaves the output alone.

#include <cstdint>
#include <memory>
#include <string>

#include "effects/engine/BaseFilter.h"
#include "effects/filters/FilterSupport.h"

namespace SaffraFilter {

// Ext data (308 bytes).
struct FixedStickersSVGAExtData {
    int32_t fixedFrames;
    int32_t fixedFrameIdx;
    int32_t imageWidth;
    int32_t imageHeight;
    float portraitOffset[2];
    float landscapeOffset[2];
    int32_t blendMode;
    int32_t playMode;
    float opacity;
    uint32_t timeInterval;
    int32_t triggers;
    char svgaFile[256];
};
static_assert(sizeof(FixedStickersSVGAExtData) == 308, "the SVGA frame source block is 308 bytes");

class FixedStickersSVGAFilterPrivate;

class FixedStickersSVGAFilter : public BaseFilter {
public:
    FixedStickersSVGAFilter();
    ~FixedStickersSVGAFilter() override;
    SF_FILTER_FACTORY(FixedStickersSVGAFilter)
    unsigned requiredFrameData() const override { return 0; }
    using BaseFilter::applyRGBA;
    void applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) override;
    void setExtData(const void* data) override;
    void extData(void* buffer, unsigned size) override;
    int setSVGAFromFile(const char* path, const char* resDir) override;
    void initRenderer() override {}
    void tearDown() override;
    void onApplyParams() override;
    std::string writeObject(bool pretty) const override;
    int readObject(const std::string& json) override;

    Texture* getSvgaTexture() const;
    unsigned getSvgaTextureId() const;
    void setTimeInterval(unsigned ms);
    // Kept for owners; nothing is composited into the output either way.
    void setSvgaTextureBlendEnabled(bool on);
    // The frame the last applyRGBA rendered.
    int currentFrame() const;

private:
    std::unique_ptr<FixedStickersSVGAFilterPrivate> d_;
};

}  // namespace SaffraFilter
