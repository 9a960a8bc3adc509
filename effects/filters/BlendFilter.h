#pragma once
// BlendFilter ("BlendFilter"): a still image blended over the frame in one
// of the engine's 20 blend modes, weighted by the image's alpha and
// "Intensity", flipped horizontally when the engine's mirror state equals
// the record's mirror flag.

#include <cstdint>
#include <string>

#include "effects/engine/BaseFilter.h"
#include "effects/filters/FilterSupport.h"

namespace SaffraFilter {

class Program;
class Texture;

// The blend passes by mode number (0 normal .. 19 lighten colour); null for
// a number outside 0..19.
const char* BlendPassName(int32_t mode);
constexpr int32_t kBlendModeCount = 20;

struct BlendFilterRecord {
    char blendImagePath[1024];
    int32_t blendMode;
    int32_t isMirror;
};
static_assert(sizeof(BlendFilterRecord) == 1032, "the blend record is 1032 bytes");

class BlendFilter;
struct BlendFilterPrivate {
    // A mode outside 0..19 keeps the pass chosen before.
    void dynamicInitRender();

    BlendFilter* owner = nullptr;
    Program* program = nullptr;
    Texture* image = nullptr;
    BlendFilterRecord record{};
    int intensity = 0;
    bool pathChanged = true;
};

class BlendFilter : public BaseFilter {
public:
    BlendFilter();
    ~BlendFilter() override;
    SF_FILTER_FACTORY(BlendFilter)

    unsigned requiredFrameData() const override { return 0; }
    using BaseFilter::applyRGBA;
    void applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) override;
    void setExtData(const void* data) override;
    void extData(void* buffer, unsigned size) override;
    void initRenderer() override {}
    void tearDown() override;
    void onApplyParams() override;
    std::string writeObject(bool pretty) const override;
    int readObject(const std::string& json) override;

    Program* currentProgram() const { return d_.program; }

private:
    BlendFilterPrivate d_;
};

}  // namespace SaffraFilter
