#pragma once
// Beauty filters 7 and 8 (NV12 frames; RGBA frames pass unchanged): a
// chroma skin and lip map kept over time, a guided filter on the luma
// weighted by it, and each variant's own last steps.

#include <memory>

#include "effects/beauty/DestroyAs.h"
#include "effects/engine/BaseFilter.h"

namespace SaffraFilter {

class Program;

class SkinMapBeauty : public BaseFilter {
public:
    ~SkinMapBeauty() override;
    unsigned requiredFrameData() const override { return 0; }
    void initRenderer() override;
    void tearDown() override;
    void applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) override;
    void applyYUV(_SF_FrameData* frameData, Texture* y, Texture* uv, Texture* out, Texture* debug) override;
    // The map as it stands after the last frame (null before the first).
    Texture* skinMap() const { return skin_[current_].get(); }

protected:
    struct Frame {
        Texture *y, *uv, *rgb, *out, *debug;
        int width, height;
    };
    // workTextures: the persistent work textures the variant draws into (at most 3).
    SkinMapBeauty(const char* const* passes, int passCount, int workTextures);
    Program* pass(int index) const { return passes_[index]; }
    float value(int parameter) const { return paramf(parameter)->val; }
    Texture* work(int index) const { return work_[index].get(); }
    // The first guided step into work texture 0.
    void guided0(const Frame& f, float radius, float step);
    // The inputs both variants' second guided pass reads.
    void guided1Inputs(Program& pass, const Frame& f, float radius, float step, float eps, int strength);
    // The variant's steps after the first guided pass.
    virtual void finish(const Frame& f) = 0;

private:
    const char* const* names_;
    int passCount_;
    int workCount_;
    Program* passes_[8] = {};
    Program* skinInit_ = nullptr;
    Program* skinUpdate_ = nullptr;
    Program* guided0_ = nullptr;
    std::unique_ptr<Texture> work_[3];
    std::unique_ptr<Texture> skin_[2];
    int current_ = 0;
};

class BeautyFilter7 : public SkinMapBeauty {
public:
    BeautyFilter7();
    static BaseFilter* createBeautyFilter7() { return new BeautyFilter7; }
    static void destroyBeautyFilter7(BaseFilter* f) { DestroyAs<BeautyFilter7>(f); }

protected:
    void finish(const Frame& f) override;

private:
    int params_[8];
};

class BeautyFilter8 : public SkinMapBeauty {
public:
    BeautyFilter8();
    static BaseFilter* createBeautyFilter8() { return new BeautyFilter8; }
    static void destroyBeautyFilter8(BaseFilter* f) { DestroyAs<BeautyFilter8>(f); }

protected:
    void finish(const Frame& f) override;

private:
    int params_[8];
};

}  // namespace SaffraFilter
