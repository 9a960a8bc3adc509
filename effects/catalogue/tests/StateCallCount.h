#pragma once
// Counts a shader filter's frame-wide GL state calls: glViewport and
// glDisable(GL_BLEND). The test program's own definitions of the two count
// while a count runs and hand every call on to the GL library.

#include <functional>
#include <vector>

#include "effects/catalogue/tests/CatalogueTestSupport.h"

namespace catalogue_test {

struct StateCalls {
    int viewports = 0;
    int blendOffs = 0;
};

// The calls `draw` makes.
StateCalls CountStateCalls(const std::function<void()>& draw);

// The filter's calls in the second of two frames it draws on its own (the
// first fetches programs and loads resources) from `in`, without a debug
// texture; `drawn` receives that frame's output.
StateCalls CountFrame(SaffraFilter::Context* context, SaffraFilter::BaseFilter* filter, const Image& in,
                      _SF_FrameData* frame, Image* drawn);

}  // namespace catalogue_test
