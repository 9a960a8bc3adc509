#pragma once
// Replaces the pupils of each tracked face with two images: each drawn as
// a small square on its pupil landmark turned with the eye line, kept to
// the eyes by a mask image laid on 20 eye landmarks, and blended into the
// frame with one of nine blend modes. A closed eye is left as it is.

#include <cstdint>
#include <memory>
#include <string>

#include "effects/engine/BaseFaceFilter.h"

namespace SaffraFilter {

// Ext data (4200 bytes).
struct PupilSwapExtData {
    char leftPupilPath[1024];
    char rightPupilPath[1024];
    char maskPath[1024];
    float maskTextureCoords[212];
    uint32_t maskTextureCoordsCount;  // floats
    uint16_t maskIndices[132];
    uint32_t maskIndicesCount;
    uint32_t blendMode;  // 0 .. 8
    int32_t faceLandmarkMode;
};
static_assert(sizeof(PupilSwapExtData) == 4200, "the pupil block is 4200 bytes");

class PupilSwapFilterPrivate;

class PupilSwapFilter : public BaseFaceFilter {
public:
    PupilSwapFilter();
    ~PupilSwapFilter() override;
    static BaseFilter* createPupilSwapFilter() { return new PupilSwapFilter; }
    static void destroyPupilSwapFilter(BaseFilter* filter);
    void initRenderer() override;
    void onApplyParams() override;
    void tearDown() override;
    void setExtData(const void* data) override;
    void extData(void* buffer, unsigned size) override;
    std::string writeObject(bool pretty) const override;
    int readObject(const std::string& json) override;
    void applySingleFace(uint32_t face, const _SF_FaceFrameData& data, Texture* in, Texture* out,
                         Texture* debug) override;

private:
    std::unique_ptr<PupilSwapFilterPrivate> d_;
};

}  // namespace SaffraFilter
