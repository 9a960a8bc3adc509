#pragma once
// Puts the mini-games and their physics filters into the engine's
// catalogue: every engine made from now on (and the live one) creates them
// by their catalogue names. Calling it again does nothing.

namespace SaffraFilter {

void RegisterGameFilters();

}  // namespace SaffraFilter
