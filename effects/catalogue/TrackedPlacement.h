#pragma once
// The pixel space the tracked stickers are drawn in, and how a layer drawn
// there joins the frame. The space has its origin at the output's centre
// and y up, one unit a pixel; the tracked pose brings the caller's camera
// matrix into it.

#include <cstdint>
#include <functional>

#include "effects/foundation/MathTypes.h"

namespace SaffraFilter {

class Context;
class Program;
class Texture;

// Orthographic over W x H pixels about the centre, depth -200 .. 200. The
// half height is H / 2 rounded down unless exactHalf (then an odd height
// keeps its half pixel), and the half width follows it at the output's
// aspect.
Matrix4f StickerProjection(int W, int H, bool exactHalf = false);
// The caller's camera matrix (a tracked point in device units, y down)
// moved so that its origin lands at that point of the pixel space (of the
// same halves as the projection).
Matrix4f StickerTrackedPose(const float cameraMat[16], int W, int H, bool exactHalf = false);
// The base point of a location mode 0 .. 8 (corners, centre, edge
// middles); other modes are the centre.
void StickerLocationBase(uint32_t mode, int W, int H, float& x, float& y);
// Translations given in a design frame (both sizes set) scaled to W x H.
void StickerDesignTranslation(int32_t designWidth, int32_t designHeight, int W, int H, float& tx, float& ty);
// A translation (x, y) moved to the base point of a location mode, scaled
// from its design frame first when one is set.
void StickerPlaceAtLocation(uint32_t mode, int32_t designWidth, int32_t designHeight, int W, int H, float& x, float& y);
// A turn of a radians about the axis facing the viewer.
Matrix4f StickerTurn(float a);

// Puts a layer over the frame into out. Plain: in copied to out and the
// layer drawn straight onto it with alpha blending (the output's alpha
// blended too with useAlpha, else kept). Otherwise the layer is drawn into
// a cleared pooled texture (with alpha blending when layerBlending) and
// blendPass composites it over in with opacity; without a blend pass in is
// copied. An output that is the input is blended from a copy. `draw` sets
// the viewport it draws with; blending is switched off once.
void DrawStickerLayer(Context* context, Texture* in, Texture* out, bool plain, Program* blendPass, float opacity,
                      bool useAlpha, bool layerBlending, const std::function<void(Texture* target)>& draw);

}  // namespace SaffraFilter
