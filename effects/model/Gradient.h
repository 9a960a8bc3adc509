#pragma once
// A colour ramp over 0…1 from colour keys and alpha keys: blended linearly
// between keys (mode 0) or held at the key that ends the interval (mode 1),
// white between keys while unset (-1, as made); outside the keys the nearest
// key holds. Keys stay in the order given. The
// particle systems fill it from their files.

#include <vector>

#include "effects/foundation/MathTypes.h"

namespace SaffraFilter {

class MemoryStream;

class Gradient {
public:
    struct GradientRGB {
        float time = 0;
        float red = 1, green = 1, blue = 1;
    };
    struct GradientAlpha {
        float time = 0;
        float alpha = 1;
    };

    void setMode(int mode) { mode_ = mode; }
    int mode() const { return mode_; }
    // The colour's alpha is not kept: transparency comes from the alpha keys.
    void addKeyColor(float time, const Color& color) { colorKeys_.push_back({time, color.r, color.g, color.b}); }
    void addKeyAlpha(float time, float alpha) { alphaKeys_.push_back({time, alpha}); }
    const std::vector<GradientRGB>& colorKeys() const { return colorKeys_; }
    const std::vector<GradientAlpha>& alphaKeys() const { return alphaKeys_; }
    // Appends the keys of one binary record (mode, counted colour keys of five
    // floats, counted alpha keys of two); a record that ends early keeps the
    // keys read so far.
    void readFrom(MemoryStream& stream);
    // Colour keys give r, g, b; alpha keys give a. No keys: white, opaque.
    Color evaluate(float time) const;
    // a + (b - a) * clamp(t, 0, 1); the result's time is t.
    static GradientRGB doLerp(const GradientRGB& a, const GradientRGB& b, float t);
    static GradientAlpha doLerp(const GradientAlpha& a, const GradientAlpha& b, float t);

private:
    // Neither blend nor fixed until someone sets it: between its end keys an
    // unset gradient gives opaque white.
    int mode_ = -1;
    std::vector<GradientRGB> colorKeys_;
    std::vector<GradientAlpha> alphaKeys_;
};

}  // namespace SaffraFilter
