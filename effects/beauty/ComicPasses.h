#pragma once
// The vertex stages of the caricature styles; they draw with the plain
// copy as their fragment stage.

namespace SaffraFilter {

extern const char kComicStyle1Vertex[];
extern const char kComicStyle2Vertex[];
// Style 2 split in two: the first half and the second half of its moves.
extern const char kComicStyle2Sep0Vertex[];
extern const char kComicStyle2Sep1Vertex[];
extern const char kComicStyle34Vertex[];

}  // namespace SaffraFilter
