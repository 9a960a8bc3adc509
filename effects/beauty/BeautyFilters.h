#pragma once
// The beauty, makeup and face-reshaping filters of the catalogue. A
// program that wants them calls RegisterBeautyFilters() once: every engine
// made from then on (and the one alive) registers them under their
// catalogue names, and the catalogue gets the GLSL of their passes.

namespace SaffraFilter {

void RegisterBeautyFilters();
// The GLSL of the passes only (RegisterBeautyFilters does this too).
void ProvideBeautyPasses();

}  // namespace SaffraFilter
