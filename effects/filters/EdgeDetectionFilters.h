#pragma once
// Edge and corner maps from camera frames:
//   CannyEdgeDetectionFilter            luminance, smoothing, weighted
//                                       gradient, non-maximum suppression,
//                                       weak-pixel inclusion: thin white
//                                       edges on black;
//   DirectionalSobelEdgeDetectionFilter gradient magnitude in red, its
//                                       direction snapped to eight in green
//                                       and blue;
//   LaplacianEdgeDetectionFilter        the luminance Laplacian around 0.5;
//   HarrisCornerDetectionFilter         the Harris response of an input that
//                                       already holds derivative products.
// The two Canny smoothing passes get only their input: their other uniforms
// keep what the context's shared programs hold (a plain copy on fresh ones).

#include "effects/engine/BaseFilter.h"
#include "effects/filters/FilterSupport.h"

namespace SaffraFilter {

class Program;
class Texture;

class CannyEdgeDetectionFilter : public BaseFilter {
public:
    CannyEdgeDetectionFilter();
    SF_FILTER_FACTORY(CannyEdgeDetectionFilter)
    unsigned requiredFrameData() const override { return 0; }
    using BaseFilter::applyRGBA;
    void applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) override;
    void initRenderer() override;

private:
    Program* luminance_ = nullptr;
    Program* gauss0_ = nullptr;
    Program* gauss1_ = nullptr;
    Program* sobel_ = nullptr;
    Program* suppression_ = nullptr;
    Program* inclusion_ = nullptr;
    int edgeStrength_, weightFactor_, texelWidth_, texelHeight_;
};

class DirectionalSobelEdgeDetectionFilter : public BaseFilter {
public:
    DirectionalSobelEdgeDetectionFilter();
    SF_FILTER_FACTORY(DirectionalSobelEdgeDetectionFilter)
    unsigned requiredFrameData() const override { return 0; }
    using BaseFilter::applyRGBA;
    void applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) override;
    void initRenderer() override;

private:
    Program* luminance_ = nullptr;
    Program* sobel_ = nullptr;
    int texelWidth_, texelHeight_;
};

class LaplacianEdgeDetectionFilter : public BaseFilter {
public:
    SF_FILTER_FACTORY(LaplacianEdgeDetectionFilter)
    unsigned requiredFrameData() const override { return 0; }
    using BaseFilter::applyRGBA;
    void applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) override;
    void initRenderer() override;

private:
    Program* luminance_ = nullptr;
    Program* laplacian_ = nullptr;
};

class HarrisCornerDetectionFilter : public BaseFilter {
public:
    HarrisCornerDetectionFilter();
    SF_FILTER_FACTORY(HarrisCornerDetectionFilter)
    unsigned requiredFrameData() const override { return 0; }
    using BaseFilter::applyRGBA;
    void applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) override;
    void initRenderer() override;

private:
    Program* harris_ = nullptr;
    int sensitivity_;
};

// Passes shared with the edge-masked table filters: each draws its input
// into the target at the target's size. W and H are texel steps in
// texture coordinates.
void DrawLuminance(Context* context, Program* pass, Texture* in, Texture* target);
void DrawSobel(Context* context, Program* pass, Texture* in, Texture* target, float w, float h, float strength,
               float weight);
void DrawTexelPass(Context* context, Program* pass, Texture* in, Texture* target, float w, float h);
void DrawSuppression(Context* context, Program* pass, Texture* in, Texture* target, float w, float h);

}  // namespace SaffraFilter
