#pragma once
// Puts the catalogue's shader image filters (blur and glow, edge and
// cartoon, colour and noise, mirror and distortion, shake and ghost, paint,
// face reshaping), the viewports scene and its animator and the
// pose-matching game into the engine's catalogue: every engine made
// from now on (and the live one) creates them by their catalogue names.
// Programs that use the engine call this once at start-up; calling it
// again does nothing.

namespace SaffraFilter {

void RegisterCatalogueFilters();

}  // namespace SaffraFilter
