#pragma once
// Makeup ("BeautyMakeupFilter"): regions of each face recoloured through a
// 64 x 64 colour lookup table, limited by a mask image warped onto the face
// through a triangle mesh over 68 of its landmarks.
// "BeautyMakeupFilter0" lays its mesh over all landmarks plus an outline
// over the forehead and under the jaw placed by the head pose, and lets the
// first triangle drawn over a pixel keep it where the mesh folds.
//
// The look (table, mask, the mesh's mask coordinates and triangles) comes
// from a document's "ext_data" or from the caller's extension record; both
// come from outside, so every count is cut to the record and every
// triangle must name vertices the mesh has.

#include <memory>

#include "effects/beauty/DestroyAs.h"
#include "effects/engine/BaseFaceFilter.h"
#include "effects/engine/FrameData.h"

namespace SaffraFilter {

class Program;
class RenderBuffer;

struct BeautyMakeupFilterExtData {
    char lutPath[1024];
    char maskPath[1024];
    float textureCoords[212];
    uint32_t textureCoordsCount;
    uint16_t indices[600];
    uint32_t indicesCount;
};

struct BeautyMakeupFilter0ExtData {
    char lutPath[1024];
    char maskPath[1024];
    float textureCoords[240];
    uint32_t textureCoordsCount;
    uint16_t indices[600];
    uint32_t indicesCount;
};

class BeautyMakeupFilter : public BaseFaceFilter {
public:
    // Landmark of each of the 68 mesh vertices on a 106-point face.
    static const uint8_t kSelection[68];
    // The look as held: room for either record.
    using Look = BeautyMakeupFilter0ExtData;

    BeautyMakeupFilter();
    ~BeautyMakeupFilter() override;
    static BaseFilter* createBeautyMakeupFilter() { return new BeautyMakeupFilter; }
    static void destroyBeautyMakeupFilter(BaseFilter* f) { DestroyAs<BeautyMakeupFilter>(f); }

    void setExtData(const void* data) override;
    void extData(void* buffer, unsigned size) override;
    std::string writeObject(bool pretty) const override;
    int readObject(const std::string& json) override;
    void initRenderer() override;
    void onApplyParams() override;
    void tearDown() override;
    void applySingleFace(uint32_t face, const _SF_FaceFrameData& data, Texture* in, Texture* out,
                         Texture* debug) override;
    const Look& look() const { return look_; }

protected:
    // `outline`: the variant with the head-pose outline and the depth test.
    explicit BeautyMakeupFilter(bool outline);

private:
    class Mesh;
    uint32_t coordRoom() const { return outline_ ? 240 : 212; }
    // Vertices 106 to 119 from the outline and the face's head pose.
    void projectOutline(const _SF_HeadPose& pose);
    void drawMask(Texture* mask);
    // The outline variant's depth buffer: created at the first frame, given
    // new storage when the output's size changes.
    void UpdateTexture(int width, int height);
    // Terminates the paths, cuts the counts to the record and drops
    // triangles that name vertices the mesh does not have.
    void sanitize();
    void releaseTextures();

    int intensity_;
    const bool outline_;
    Look look_{};
    bool reload_ = true;
    Program* lut_ = nullptr;
    Texture* lutTexture_ = nullptr;
    Texture* maskTexture_ = nullptr;
    float positions_[2 * 120] = {};
    std::unique_ptr<Mesh> mesh_;
    RenderBuffer* depth_ = nullptr;
};

class BeautyMakeupFilter0 : public BeautyMakeupFilter {
public:
    // Model-space points (x, y, z) of the outline: five over the forehead,
    // nine under the jaw.
    static const float kOutline[14][3];

    BeautyMakeupFilter0() : BeautyMakeupFilter(true) {}
    static BaseFilter* createBeautyMakeupFilter0() { return new BeautyMakeupFilter0; }
    static void destroyBeautyMakeupFilter0(BaseFilter* f) { DestroyAs<BeautyMakeupFilter0>(f); }
};

}  // namespace SaffraFilter
