#pragma once
// Sources of the catalogue passes the 2D renderers and the vector-animation
// players draw with, handed to the catalogue before a pass is first built.

namespace SaffraFilter {

// Idempotent; every renderer that needs one of these passes calls it.
void ProvideRender2dPasses();

}  // namespace SaffraFilter
