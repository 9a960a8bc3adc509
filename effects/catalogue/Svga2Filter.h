#pragma once
// Plays one vector-animation movie of the binary atlas form over the
// frame: placed on a canvas of the output's size by image size, offset,
// rotation and flips, advanced by the wall clock at a chosen speed and
// loop count, drawn into a layer and laid over the frame plainly or
// through one of the twenty blend passes.

#include <cstdint>
#include <memory>
#include <string>

#include "effects/catalogue/CatalogueSupport.h"
#include "effects/engine/BaseFilter.h"
#include "effects/filters/FilterSupport.h"

// Ext data (280 bytes); the fields bear the names of their description keys.
struct _SF_Svga2FilterExtData {
    char svgaFile[256];
    int32_t blendMode;  // 0 plain, 1 .. 19 a blend pass
    float opacity;
    int32_t animatorPlayMode;
    int32_t loops;
    int32_t bIsVerticalFlip;
    int32_t bIsHorizontalFlip;
};
static_assert(sizeof(_SF_Svga2FilterExtData) == 280, "the movie filter block is 280 bytes");

namespace SaffraFilter {

class SVGA2;
class Svga2FilterPrivate;

class Svga2Filter : public BaseFilter {
public:
    Svga2Filter();
    ~Svga2Filter() override;
    SF_FILTER_FACTORY(Svga2Filter)
    unsigned requiredFrameData() const override { return 0; }
    bool isAllowSameInputOutput() const override { return true; }
    void restartAnimation() override {}
    using BaseFilter::applyRGBA;
    void applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) override;
    void initRenderer() override {}
    void onApplyParams() override;
    void tearDown() override;
    int setSVGAFromFile(const char* path, const char* resDir) override;
    void setExtData(const void* data) override;
    void extData(void* buffer, unsigned size) override;
    std::string writeObject(bool pretty) const override;
    int readObject(const std::string& json) override;
    SVGA2* movie() const;

private:
    std::unique_ptr<Svga2FilterPrivate> d_;
};

}  // namespace SaffraFilter
