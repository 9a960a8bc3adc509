#pragma once
// The vertex stage of the international face-lifting passes, with the
// stages a pass runs chosen by FIRST and LAST (0 to 14: the single pass).

#include <string>

namespace SaffraFilter {

// The vertex stage of the international face-lifting passes and of the
// optimised filter's; FIRST and LAST (defined before it) choose the stages.
std::string I18nFaceLiftingVertex();
std::string FaceLiftingOptVertex();

}  // namespace SaffraFilter
