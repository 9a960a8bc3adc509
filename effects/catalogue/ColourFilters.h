#pragma once
// Filters that change colours or add texture to the frame:
//   MaskLookUpTableFilter  a colour table (512 x 512 or 64 x 64) applied
//                          through a mask image;
//   MattingBlendFilter     an image sequence shown behind the person, cut
//                          out by the matte the frame record brings (soft
//                          along the matte, or a hard cut with a white
//                          outline);
//   NoiseTVFilter          analogue-TV tape noise at half resolution, or a
//                          CRT look with scan lines, from a noise image;
//   NV12toRGBFilter        NV12 frames to RGBA (BT.709, full range);
//   RandNoiseFilter        grey grain that changes with the filter clock;
//   SelectiveColorFilter   cyan, magenta, yellow and black adjustments per
//                          colour range (reds .. blues, whites, neutrals,
//                          blacks);
//   VignetteFilter         the edges faded towards a colour.

#include <cstdint>
#include <memory>
#include <string>

#include "effects/catalogue/CatalogueSupport.h"
#include "effects/engine/BaseFilter.h"
#include "effects/filters/FilterSupport.h"

namespace SaffraFilter {

struct MaskLookUpTableExtData {
    char lutPath[1024];
    char maskPath[1024];
};
static_assert(sizeof(MaskLookUpTableExtData) == 2048, "the masked table block is 2048 bytes");

struct NoiseTVExtData {
    char noisePngPath[1024];
    uint32_t noiseMode;  // 0 TV, anything else CRT
};
static_assert(sizeof(NoiseTVExtData) == 1028, "the noise block is 1028 bytes");

struct _SF_MattingBlendFilterExtData {
    char pngPathArr[80][1024];
    uint32_t pngPathArrCount;  // held to 80
    float opacity;
    uint32_t timeInterval;  // ms per frame; 0 is taken as 1
    int32_t isMirror;
};
static_assert(sizeof(_SF_MattingBlendFilterExtData) == 81936, "the matting blend block is 81936 bytes");

// Nine entries of cyan, magenta, yellow and black, then the absolute flag.
struct SelectiveColorExtData {
    float entries[9][4];
    int32_t isAbsolute;
};
static_assert(sizeof(SelectiveColorExtData) == 148, "the selective colour block is 148 bytes");

// A filter of the shader form with a block of ext data, resources reloaded
// in onApplyParams and keys of its own in "ext_data".
#define SF_RESOURCE_FILTER(Class)                                                                     \
    class Class##Private;                                                                             \
    class Class : public BaseFilter {                                                                 \
    public:                                                                                           \
        Class();                                                                                      \
        ~Class() override;                                                                            \
        SF_FILTER_FACTORY(Class)                                                                      \
        unsigned requiredFrameData() const override { return 0; }                                     \
        using BaseFilter::applyRGBA;                                                                  \
        void applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) override; \
        void initRenderer() override;                                                                 \
        void onApplyParams() override;                                                                \
        void tearDown() override;                                                                     \
        void setExtData(const void* data) override;                                                   \
        void extData(void* buffer, unsigned size) override;                                           \
        std::string writeObject(bool pretty) const override;                                          \
        int readObject(const std::string& json) override;                                             \
                                                                                                      \
    private:                                                                                          \
        std::unique_ptr<Class##Private> d_;                                                           \
    };

SF_RESOURCE_FILTER(MaskLookUpTableFilter)
SF_RESOURCE_FILTER(MattingBlendFilter)
SF_RESOURCE_FILTER(NoiseTVFilter)
#undef SF_RESOURCE_FILTER

SF_SHADER_FILTER(RandNoiseFilter)
SF_SHADER_FILTER(VignetteFilter)

class NV12toRGBFilterPrivate;
class NV12toRGBFilter : public BaseFilter {
public:
    NV12toRGBFilter();
    ~NV12toRGBFilter() override;
    SF_FILTER_FACTORY(NV12toRGBFilter)
    unsigned requiredFrameData() const override { return 0; }
    using BaseFilter::applyYUV;
    void applyYUV(_SF_FrameData* frameData, Texture* y, Texture* uv, Texture* out, Texture* debug) override;
    void initRenderer() override {}

private:
    std::unique_ptr<NV12toRGBFilterPrivate> d_;
};

class SelectiveColorFilterPrivate;
class SelectiveColorFilter : public BaseFilter {
public:
    SelectiveColorFilter();
    ~SelectiveColorFilter() override;
    SF_FILTER_FACTORY(SelectiveColorFilter)
    unsigned requiredFrameData() const override { return 0; }
    using BaseFilter::applyRGBA;
    void applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) override;
    void initRenderer() override;
    void onApplyParams() override;
    void setExtData(const void* data) override;

private:
    std::unique_ptr<SelectiveColorFilterPrivate> d_;
};

}  // namespace SaffraFilter
