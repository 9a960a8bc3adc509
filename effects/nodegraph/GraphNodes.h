#pragma once
// Puts the node-graph filter ("CustomGraphics") and the 15 graph-node
// types into the engine's catalogue (every engine made from now on, and
// the live one). Also registers the image-effect filters, which graphs run
// through filter nodes. Calling it again does nothing.

namespace SaffraFilter {

void RegisterGraphNodes();

}  // namespace SaffraFilter
