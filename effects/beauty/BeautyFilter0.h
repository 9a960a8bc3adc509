#pragma once
// Beauty filter variant 0: the guided-filter detail layer of the standard
// beauty filter, blurred and blended back by linear light, plus a second
// smoothing term weighted by a blurred 0/1 skin mask ("Param0"), then
// whitening and opacity. NV12 frames read their luma straight from the Y
// plane.

#include <memory>

#include "effects/beauty/DestroyAs.h"
#include "effects/engine/BaseFilter.h"

namespace SaffraFilter {

class Program;

class BeautyFilter0 : public BaseFilter {
public:
    BeautyFilter0();
    static BaseFilter* createBeautyFilter0() { return new BeautyFilter0; }
    static void destroyBeautyFilter0(BaseFilter* f) { DestroyAs<BeautyFilter0>(f); }

    unsigned requiredFrameData() const override { return 0; }
    void initRenderer() override;
    void applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) override;
    void applyYUV(_SF_FrameData* frameData, Texture* y, Texture* uv, Texture* out, Texture* debug) override;

protected:
    // A variant with the same four-step chain: its parameter defaults and
    // the catalogue prefix of its passes ("beauty4" for "beauty4_guide0_pass").
    struct Variant {
        const char* guide0;
        const char* guide1;
        const char* gauss0;
        const char* gauss1;
        float opacity, param0Max, param0;
        // Variant 4 declares its parameters in another order.
        bool variant4Order;
        // The debug picture is a copy pass of the chain, drawn at the frame's
        // size (variant 4), rather than the context's copy into the debug
        // texture at its own size (variant 0).
        bool debugByCopyPass;
    };
    explicit BeautyFilter0(const Variant& variant);
    // The two work textures of a w x h frame, and their return after it:
    // variant 0 borrows them from the context's pool.
    virtual void takeWorkTextures(int w, int h, Texture*& a, Texture*& b);
    virtual void giveBackWorkTextures(Texture* a, Texture* b);

private:
    // The four passes from `luma` (green read as the guide) and `colour`
    // (the frame in RGB) into `out`, through the two work textures.
    void beautify(Texture* luma, Texture* colour, Texture* out, Texture* debug);

    const Variant variant_;
    int opacity_, whiteness_, strength_, gaussSize_, radius_, step_, eps_, skinBlurSize_, param0_, param1_;
    Program* nv12_ = nullptr;
    Program* guided0_ = nullptr;
    Program* guided1_ = nullptr;
    Program* gauss0_ = nullptr;
    Program* gauss1_ = nullptr;
    Program* copy_ = nullptr;
};

}  // namespace SaffraFilter

namespace SaffraFilter {

// Beauty filter variant 4: variant 0's chain, whose detail pass also keeps
// the guided filter's output relative to the luma; the last pass mixes a
// linear-light blend of the detail with one of that layer by the skin mask.
// It keeps its two work textures from frame to frame (made at the first
// frame, made again when the output size changes, released by tearDown).
class BeautyFilter4 : public BeautyFilter0 {
public:
    BeautyFilter4();
    ~BeautyFilter4() override;
    static BaseFilter* createBeautyFilter4() { return new BeautyFilter4; }
    static void destroyBeautyFilter4(BaseFilter* f) { DestroyAs<BeautyFilter4>(f); }
    void tearDown() override;

protected:
    void takeWorkTextures(int w, int h, Texture*& a, Texture*& b) override;
    void giveBackWorkTextures(Texture*, Texture*) override {}

private:
    std::unique_ptr<Texture> a_, b_;
};

}  // namespace SaffraFilter
