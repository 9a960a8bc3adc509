#pragma once
// The debug picture of the face filters: the frame with a face's 106
// landmarks drawn over it as green points.

#include <memory>

#include "effects/engine/FrameData.h"

namespace SaffraFilter {

class Context;
class Program;
class PointSprite2DRender;
class Texture;

class LandmarkOverlay {
public:
    // Room for `capacity` points.
    explicit LandmarkOverlay(Context* context, int capacity = SF_MAX_FACE_POINTS);
    ~LandmarkOverlay();
    LandmarkOverlay(const LandmarkOverlay&) = delete;
    LandmarkOverlay& operator=(const LandmarkOverlay&) = delete;

    // debug := frame, then the first `count` points of `face` (at most its
    // record's 106) at 2p - 1, `size` pixels.
    void draw(const _SF_FaceFrameData& face, Texture* frame, Texture* debug, float size,
              uint32_t count = SF_MAX_FACE_POINTS);
    // debug := frame, then n points given in clip coordinates (x, y pairs).
    void drawPositions(const float* positions, int n, Texture* frame, Texture* debug, float size);

private:
    Context* context_;
    Program* pass_;
    std::unique_ptr<PointSprite2DRender> points_;
};

}  // namespace SaffraFilter
