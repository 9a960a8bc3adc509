#pragma once
// The shader passes of the catalogue's image filters.

namespace SaffraFilter {

// Adds the sources of every pass the catalogue's filters draw with to the
// pass catalogue, with those of the image-effect filters they share (once
// per process).
void ProvideCataloguePasses();

}  // namespace SaffraFilter
