#pragma once
// Exchanges the faces of the first two tracked people: each face is cut out
// along its 106 landmarks, drawn onto the other face's landmarks, given the
// other face's low-frequency colour by a masked blur difference, and
// blended in through a feathered mask image.

#include <cstdint>
#include <memory>
#include <string>

#include "effects/engine/BaseFaceFilter.h"

namespace SaffraFilter {

// Ext data (3080 bytes).
struct MultiFaceSwapExtData {
    char maskPath[1024];
    float maskTextureCoords[212];
    uint32_t maskTextureCoordsCount;  // floats
    uint16_t maskIndices[600];
    uint32_t maskIndicesCount;
};
static_assert(sizeof(MultiFaceSwapExtData) == 3080, "the face swap block is 3080 bytes");

class MultiFaceSwapFilterPrivate;

class MultiFaceSwapFilter : public BaseFaceFilter {
public:
    MultiFaceSwapFilter();
    ~MultiFaceSwapFilter() override;
    static BaseFilter* createMultiFaceSwapFilter() { return new MultiFaceSwapFilter; }
    static void destroyMultiFaceSwapFilter(BaseFilter* filter);
    void initRenderer() override;
    void onApplyParams() override;
    void tearDown() override;
    void setExtData(const void* data) override;
    void extData(void* buffer, unsigned size) override;
    std::string writeObject(bool pretty) const override;
    int readObject(const std::string& json) override;
    void applySingleFace(uint32_t face, const _SF_FaceFrameData& data, Texture* in, Texture* out,
                         Texture* debug) override;
    void applyMultiFace(const _SF_FaceFrameDataArr& faces, Texture* in, Texture* out, Texture* debug) override;

private:
    std::unique_ptr<MultiFaceSwapFilterPrivate> d_;
};

}  // namespace SaffraFilter
