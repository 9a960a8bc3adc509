#pragma once
// The shader passes of the catalogue's text stickers.

namespace SaffraFilter {

// Adds the sources of the text quad's passes (plain, row sequence, row
// fade) to the pass catalogue, once per process.
void ProvideCatalogueTextPasses();

}  // namespace SaffraFilter
