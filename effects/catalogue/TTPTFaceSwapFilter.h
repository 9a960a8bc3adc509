#pragma once
// Puts the face of a still image onto each tracked face: the image's
// landmarks are aligned onto the tracked ones by a similarity transform,
// the image is drawn as a mesh between the tracked and the aligned
// landmarks, its colour moved towards the frame's in L*a*b* (lightness by
// the difference of mean skin colours measured on the CPU) and blended in
// through a mask image. The image comes from a file or, by message, from
// a GL texture of the host.

#include <cstdint>
#include <memory>
#include <string>

#include "effects/engine/BaseFaceFilter.h"

namespace SaffraFilter {

class Texture;

// Ext data (6164 bytes).
struct TTPTFaceSwapExtData {
    char facePath[1024];
    float faceTextureCoords[212];
    uint32_t faceTextureCoordsCount;
    char maskPath[1024];
    float maskTextureCoords[212];
    uint32_t maskTextureCoordsCount;
    uint16_t faceIndices[600];
    uint32_t faceIndicesCount;
    uint16_t maskIndices[600];
    uint32_t maskIndicesCount;
    int32_t faceLandmarkMode;
};
static_assert(sizeof(TTPTFaceSwapExtData) == 6164, "the colour-matched swap block is 6164 bytes");

// Mean skin colour difference (destination minus face layer, normalised
// Lab) over the pixels whose mask blue is above 50, read back through the
// framebuffer. Textures of different sizes are measured over the part
// they share. True unless the layer or the mask is missing.
bool CalculateMeanSkinColor(Texture* faceLayer, Texture* destination, Texture* mask, unsigned framebuffer,
                            int bytesPerPixel, float* dL, float* da, float* db);

class TTPTFaceSwapFilterPrivate;

class TTPTFaceSwapFilter : public BaseFaceFilter {
public:
    TTPTFaceSwapFilter();
    ~TTPTFaceSwapFilter() override;
    static BaseFilter* createTTPTFaceSwapFilter() { return new TTPTFaceSwapFilter; }
    static void destroyTTPTFaceSwapFilter(BaseFilter* filter);
    void initRenderer() override;
    void onApplyParams() override;
    void tearDown() override;
    void setExtData(const void* data) override;
    void extData(void* buffer, unsigned size) override;
    std::string writeObject(bool pretty) const override;
    int readObject(const std::string& json) override;
    int onReceiveMessage(const char* message, char* reply, unsigned replySize) override;
    void applySingleFace(uint32_t face, const _SF_FaceFrameData& data, Texture* in, Texture* out,
                         Texture* debug) override;

private:
    std::unique_ptr<TTPTFaceSwapFilterPrivate> d_;
};

}  // namespace SaffraFilter
