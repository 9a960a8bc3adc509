#pragma once
// Filters that animate over the filter clock:
//   ShakeFilter        a zoom pulse with the colour channels split apart;
//   RandomShakeFilter  the pulse at full zoom with a random jump;
//   VibrationFilter    a sine wobble of the whole picture;
//   PhantomFilter      the frame over the mean of its last 15 (or 7) captures;
//   SoulTrailFilter    the frame over the oldest of its last ten captures;
//   SoulBlendFilter    one held frame fading out between captures;
//   SoulObeFilter      a growing, fading copy of the frame over itself.
// Periods divide by the context's play speed; a speed that is not positive
// or periods that are not finite leave the animation at its start.

#include <memory>

#include "effects/catalogue/CatalogueSupport.h"
#include "effects/engine/BaseFilter.h"
#include "effects/filters/FilterSupport.h"

namespace SaffraFilter {

// A filter with state of its own over time: a restart and a tear-down.
#define SF_TIMED_FILTER(Class)                                                                        \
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
        void onApplyParams() override;                                                                \
        void restartAnimation() override;                                                             \
        void tearDown() override;                                                                     \
                                                                                                      \
    private:                                                                                          \
        std::unique_ptr<Class##Private> d_;                                                           \
    };

SF_TIMED_FILTER(ShakeFilter)
SF_TIMED_FILTER(RandomShakeFilter)
SF_TIMED_FILTER(PhantomFilter)
SF_TIMED_FILTER(SoulTrailFilter)
SF_TIMED_FILTER(SoulBlendFilter)
SF_TIMED_FILTER(SoulObeFilter)
#undef SF_TIMED_FILTER

SF_SHADER_FILTER(VibrationFilter)

}  // namespace SaffraFilter
