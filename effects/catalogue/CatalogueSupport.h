#pragma once
// What the catalogue's filters share beyond the image-effect filters'
// helpers: sampling steps kept at one or more, the separable box blur,
// owned textures dropped once, and ext-data blocks copied in and out
// within their bounds.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>

#include "effects/filters/BlendFilter.h"  // BlendPassName, shared with the image filters

namespace SaffraFilter {

class Context;
class Program;
class Texture;

// A filter class of the plain shader form: no frame data, no ext data, its
// passes fetched by initRenderer, its private record behind d_.
#define SF_SHADER_FILTER(Class)                                                                       \
    class Class##Private;                                                                             \
    class Class : public BaseFilter {                                                                 \
    public:                                                                                           \
        Class();                                                                                      \
        ~Class() override;                                                                            \
        SF_FILTER_FACTORY(Class)                                                                      \
        unsigned requiredFrameData() const override { return 0; }                                     \
        using BaseFilter::applyRGBA;                                                                  \
        void applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) override; \
        void initRenderer() override;                                                                 \
                                                                                                      \
    private:                                                                                          \
        std::unique_ptr<Class##Private> d_;                                                           \
    };

// When one of the passes could not be built: copies in to out and says
// so, for the filter to stop there.
bool CopiedForMissingPass(Context* context, Texture* in, Texture* out, std::initializer_list<Program*> passes);
// A texture of the context holding a copy of the host's w x h RGBA texture
// `id` (the host may delete its own once the copy is made).
Texture* CopyOfHostTexture(Context* context, unsigned id, uint32_t w, uint32_t h);

// A sampling step from a float parameter: truncated, at least 1, and the
// int maximum for one past the int range.
int StepOf(float value);
// A float parameter truncated toward zero to an int; one past the int range
// is the nearest end of it, and one that is no number 0.
int TruncatedInt(float value);

// "boxblur_pass" across (in -> across) and then down (across -> target)
// with radius and step in texels of width x height. Both rounds draw with
// the viewport and blending the caller set (BeginFrame).
void BoxBlur(Context* context, Program* pass, Texture* in, Texture* across, Texture* target, int width, int height,
             int radius, int step);

// Draws pass twice, in -> mid and mid -> out, with the source bound to
// sampler on unit 0; round(i) sets the other uniforms of round i (0, 1).
// The viewport and blending are the caller's (BeginFrame, once a frame).
void TwoRounds(Context* context, Program* pass, const char* sampler, Texture* in, Texture* mid, Texture* out,
               const std::function<void(int)>& round);

// The divisor of a filter's clock from an interval parameter. Any value
// divides as it is (parameters are not held to their range); only 0, whose
// quotient is no number and would fill the frame with it, and NaN count as
// one millisecond.
inline float TimeInterval(float interval) { return interval == 0.0f || std::isnan(interval) ? 1.0f : interval; }

// Drops the filter's reference of a texture it loaded and forgets it.
void ReleaseTexture(Texture*& texture);

// A value for a JSON text: numbers it cannot hold (from blocks hosts
// filled) become 0, so descriptions stay readable.
inline float Finite(float v) { return std::isfinite(v) ? v : 0.0f; }

// Copies a block to a caller's buffer, never more than the buffer holds.
template <typename Block>
void CopyOut(void* buffer, unsigned size, const Block& block) {
    if (buffer != nullptr) memcpy(buffer, &block, size < sizeof block ? size : sizeof block);
}

// Copies a block out whole: the callers read it into a record of its own
// type, so the size they name is not needed.
template <typename Block>
void CopyOutWhole(void* buffer, const Block& block) {
    if (buffer != nullptr) memcpy(buffer, &block, sizeof block);
}

}  // namespace SaffraFilter
