#pragma once
// Puts one given face onto every tracked face: a face image whose 106
// landmarks are known as texture coordinates (from a file, or a GL texture
// the host hands over by message) is warped over the landmark mesh and
// merged with the seamless region blend inside a second warped image, the
// blend mask, so it keeps its detail under the frame's local colour.

#include <cstdint>
#include <memory>
#include <string>

#include "effects/face/FaceMeshSupport.h"

namespace SaffraFilter {

// Ext data (6164 bytes).
struct FaceSwapExtData {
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
static_assert(sizeof(FaceSwapExtData) == 6164, "the face swap block is 6164 bytes");

SF_FACE_MESH_FILTER(FaceSwapFilter,
                    int onReceiveMessage(const char* message, char* reply, unsigned replySize) override;)

}  // namespace SaffraFilter
