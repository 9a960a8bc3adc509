#pragma once
// Puts the image-effect filters into the engine's catalogue: every engine
// made from now on (and the live one) creates them by their catalogue
// names. Programs that use the engine call this once at start-up; calling
// it again does nothing.

namespace SaffraFilter {

void RegisterImageEffectFilters();

}  // namespace SaffraFilter
