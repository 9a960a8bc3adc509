#pragma once
// Face reshaping by fifteen local deformations of a regular grid (thin,
// small and squashed face, eyebrow height and rotation, big eyes, eye
// spacing, thin and long nose, mouth size and position, chin, eye
// rotation, nose bridge, cheek lift), each with its own intensity. The
// geometry is computed per face on the CPU into uniform arrays; the
// vertex stage moves every grid vertex. When the single pass cannot be
// built, three passes run the stages in thirds.

#include <array>
#include <memory>
#include <vector>

#include "effects/beauty/DestroyAs.h"
#include "effects/beauty/GridMesh.h"
#include "effects/engine/BaseFaceFilter.h"

namespace SaffraFilter {

class Program;
class LandmarkOverlay;

class I18nFaceLiftingFilter : public BaseFaceFilter {
public:
    // What the passes receive for one face.
    struct Uniforms {
        float aspect = 0;
        std::array<Vec2f, 106> facePoints{};
        // Room for either filter of the family; each uses its own counts.
        std::array<Vec2f, 23> moveVectors{};
        std::array<float, 17> radii{};
        std::array<float, 15> intensities{};
        Vec2f mouthCenter, leftForehead, rightForehead;
        float cosValue = 0, sinValue = 0;
    };

    I18nFaceLiftingFilter();
    ~I18nFaceLiftingFilter() override;
    static BaseFilter* createI18nFaceLiftingFilter() { return new I18nFaceLiftingFilter; }
    static void destroyI18nFaceLiftingFilter(BaseFilter* f) { DestroyAs<I18nFaceLiftingFilter>(f); }

    void initRenderer() override;
    void tearDown() override;
    void applySingleFace(uint32_t face, const _SF_FaceFrameData& data, Texture* in, Texture* out,
                         Texture* debug) override;
    // Refills the uniform block from the face and the current parameters;
    // slots of inactive stages keep their previous values.
    const Uniforms& updateUniforms(const _SF_FaceFrameData& face, int width, int height);
    const GridMesh* grid() const { return grid_.get(); }
    bool usesSeparatePasses() const { return separate_; }

    // Scales v to at most length r (shorter than 1e-4: unchanged).
    static Vec2f clampLen(const Vec2f& v, float r);

protected:
    // A member of the family: its passes (single, then the three separate
    // ones), its uniform counts, and its parameter table.
    struct Family {
        const char* passes[4];
        int moveVectors, radii, intensities;
        // Whether falling back to the separate passes is a warning or only
        // information.
        bool warnSeparate;
        // Whether the passes take the two forehead points (only the single
        // pass and the first separate pass do, and the second separate pass
        // then takes no mouth centre either).
        bool foreheads;
    };
    I18nFaceLiftingFilter(const Family& family, const struct ParamSpec* params, int count);
    // The landmark frame values every member shares: points, eye distance,
    // mouth centre, face axis. Returns the eye distance.
    float updateFrameValues(const _SF_FaceFrameData& face, int width, int height);
    float value(int parameter) const;
    // Fills the uniform block stage by stage from the frame values and the
    // eye distance d.
    virtual void updateFaceLiftingPassParam(float d);
    // Sets a stage's intensity slot from its parameter: the parameter's value
    // when the stage acts (above 0 for one-sided stages, non-zero for the
    // others), else 0. True when it acts.
    bool updateIntensity(int slot, int parameter, bool oneSided);
    // One step per stage: when the stage acts, its radii and move vectors.
    // Thin face is the same in every member of the family (parameters 1 to 4).
    void updateThinFaceParam(float d);
    Uniforms u_;

private:
    void updateSmallFaceParam(float d);
    void updateSquashedFaceParam(float d);
    void updateHighLowEyeBrowParam(float d);
    void updateRotateEyeBrowParam(float d);
    void updateBigEyeParam(float d);
    void updateEyeOffsetParam(float d);
    void updatethinNoseParam(float d);
    void updatelongNoseParam(float d);
    void updatemouthParam(float d);
    void updatemouthMoveParam(float d);
    void updatechinParam(float d);
    void updateRotateEyeParam(float d);
    void updatethinNoseBridgeParam(float d);
    void updateLiftCheekParam(float d);

    // part: -1 for the single pass, else the separate pass's number.
    void setUniforms(Program& pass, Texture* source, int part);

    Family family_;
    std::vector<int> params_;
    bool separate_ = false;
    Program* single_ = nullptr;
    Program* error_ = nullptr;
    Program* parts_[3] = {};
    std::unique_ptr<GridMesh> grid_;
    std::unique_ptr<LandmarkOverlay> overlay_;
};

}  // namespace SaffraFilter
