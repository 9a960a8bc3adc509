#pragma once
// The whole catalogue of the effects engine: every filter, scene, animator,
// game and graph node that effect packages may name, from every effects
// library. The program calls it before it makes its first effects context,
// so that the engine starts with the catalogue complete.

namespace SaffraFilter {

// Adds every library's catalogue provider (once; later calls change nothing).
void RegisterEngineCatalogue();

}  // namespace SaffraFilter
