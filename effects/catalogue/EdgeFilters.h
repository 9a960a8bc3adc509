#pragma once
// Filters that draw edges or a posterised cartoon look. All but the colour
// Sobel reduce the frame to luminance first and run a 3 x 3 operator on it:
//   RobertsEdgeDetectionFilter  Roberts cross, one-pixel step;
//   SobelEdgeDetectionFilter    Sobel magnitude with a side weight;
//   SobelColorEdgeFilter        Sobel magnitude per colour channel;
//   SketchFilter                dark Sobel strokes on white;
//   ToonFilter                  quantised grey with black outlines;
//   SmoothToonFilter            the toon look over a Gaussian that spares
//                               the pixels outside "blurRadius".

#include <memory>

#include "effects/engine/BaseFilter.h"
#include "effects/catalogue/CatalogueSupport.h"
#include "effects/filters/FilterSupport.h"

namespace SaffraFilter {

SF_SHADER_FILTER(RobertsEdgeDetectionFilter)
SF_SHADER_FILTER(SobelEdgeDetectionFilter)
SF_SHADER_FILTER(SobelColorEdgeFilter)
SF_SHADER_FILTER(SketchFilter)
SF_SHADER_FILTER(ToonFilter)
SF_SHADER_FILTER(SmoothToonFilter)

}  // namespace SaffraFilter
