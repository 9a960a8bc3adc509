#pragma once
// What the still and the animated facial masks share: the landmark mesh
// and the weight-map mesh (over the 106 or 68 landmarks and the projected
// forehead), the weight map and the blur textures, the passes, and the
// per-face draw of a mask image through a blend pass or the seamless
// blend; the mesh fields of their records, filled, described and read.

#include <cstdint>
#include <memory>

#include "effects/face/FaceMeshSupport.h"

namespace SaffraFilter {

class LandmarkOverlay;

class FacialMaskDraw {
public:
    FacialMaskDraw();
    ~FacialMaskDraw();
    FacialMaskDraw(const FacialMaskDraw&) = delete;
    FacialMaskDraw& operator=(const FacialMaskDraw&) = delete;

    void initRenderer(Context* context);
    // The blend pass of a mode 0..19; any other mode keeps the one chosen
    // before. Taken at the start of every face, drawn or not.
    void selectBlend(Context* context, int32_t mode);
    // Both meshes from a record's fields.
    template <typename Ext>
    void refreshMeshes(const Ext& e) {
        RefreshMesh(mask_, vertices_, kVertices, e.textureCoords, e.textureCoordsCount, 222, e.indices, e.indicesCount,
                    600);
        RefreshMesh(weightMap_, vertices_, kVertices, e.weightMapTextureCoords, e.weightMapTextureCoordsCount, 222,
                    e.weightMapIndices, e.weightMapIndicesCount, 600);
    }
    // The weight map of a seamless record (one loaded for an earlier
    // seamless record stays loaded otherwise).
    void reloadWeight(BaseFilter& filter, bool seamless, const std::string& path);
    // The landmark overlay is made again for another landmark mode.
    void resetPoints();
    void release();

    struct Look {
        int32_t blendMode;
        bool seamless;
        int landmarkMode;  // 106 or 68
        float blendOpacity, seamlessOpacity;
    };
    // One face: `image` warped over the face mesh and mixed into `out`.
    void drawFace(BaseFilter& filter, const _SF_FaceFrameData& face, Texture* image, Texture* in, Texture* out,
                  Texture* debug, const Look& look);

    // The built-in 106 + 5 layouts and landmark mode 106.
    template <typename Ext>
    static void FillDefaults(Ext& e) {
        FillLayout(MaskLayout(), e.textureCoords, e.textureCoordsCount, e.indices, e.indicesCount);
        FillLayout(WeightMapLayout(), e.weightMapTextureCoords, e.weightMapTextureCoordsCount, e.weightMapIndices,
                   e.weightMapIndicesCount);
        e.landmarkMode = 106;
    }
    template <typename Ext>
    static void WriteMesh(Archive& a, const Ext& e) {
        WriteCoords(a, "textureCoordsCount", "textureCoords", e.textureCoords, e.textureCoordsCount, 222);
        WriteIndices(a, "indicesCount", "indices", e.indices, e.indicesCount, 600);
        WriteCoords(a, "weightMapTextureCoordsCount", "weightMapTextureCoords", e.weightMapTextureCoords,
                    e.weightMapTextureCoordsCount, 222);
        WriteIndices(a, "weightMapIndicesCount", "weightMapIndices", e.weightMapIndices, e.weightMapIndicesCount, 600);
        a.writeInt32("blendMode", e.blendMode);
        a.writeBool("isSeamlessBlend", e.isSeamlessBlend == 1);
        a.writeInt32("landmarkMode", e.landmarkMode);
    }
    template <typename Ext>
    static void ReadMesh(const Archive& a, Ext& e) {
        e.textureCoordsCount = ReadCoords(a, "textureCoordsCount", "textureCoords", e.textureCoords);
        e.indicesCount = ReadIndices(a, "indicesCount", "indices", e.indices);
        // A weight layout left out keeps the one held before.
        if (a.readUInt32("weightMapTextureCoordsCount", 0) != 0)
            e.weightMapTextureCoordsCount =
                ReadCoords(a, "weightMapTextureCoordsCount", "weightMapTextureCoords", e.weightMapTextureCoords);
        if (a.readUInt32("weightMapIndicesCount", 0) != 0)
            e.weightMapIndicesCount = ReadIndices(a, "weightMapIndicesCount", "weightMapIndices", e.weightMapIndices);
        e.blendMode = a.readInt32("blendMode", 0);
        e.isSeamlessBlend = a.readBool("isSeamlessBlend", false) ? 1 : 0;
        e.landmarkMode = static_cast<int32_t>(a.readUInt32("landmarkMode", 68));
    }
    // The record's mode as it stands (106 or 68 in practice); one that would
    // put the forehead beyond the 111-vertex array is taken as 106.
    static int LandmarkMode(int32_t mode) { return mode >= 0 && mode <= kFaceLandmarks ? mode : kFaceLandmarks; }

private:
    static constexpr int kVertices = kFaceLandmarks + kForeheadPoints;
    Program* blend_ = nullptr;
    Program* maskBlur_ = nullptr;
    Program* maskBlend_ = nullptr;
    std::unique_ptr<LandmarkOverlay> points_;
    std::unique_ptr<Mesh2dRender> mask_, weightMap_;
    Texture* weightTexture_ = nullptr;
    Texture* blurredMask_ = nullptr;
    Texture* blurredCamera_ = nullptr;
    Vec2f vertices_[kVertices] = {};
};

}  // namespace SaffraFilter
