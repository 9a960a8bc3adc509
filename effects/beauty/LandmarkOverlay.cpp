#include "effects/beauty/LandmarkOverlay.h"

#include <algorithm>
#include <vector>

#include "effects/render/Context.h"
#include "effects/render/PlaneRender.h"
#include "effects/render/Program.h"
#include "effects/render/Texture.h"

namespace SaffraFilter {

LandmarkOverlay::LandmarkOverlay(Context* context, int capacity)
    : context_(context), pass_(context->shaderPass("pointdraw_pass")) {
    const std::vector<float> origin(2 * size_t(std::max(capacity, 1)), 0.0f);
    points_ = std::make_unique<PointSprite2DRender>(origin.data(), std::max(capacity, 1));
}

LandmarkOverlay::~LandmarkOverlay() = default;

void LandmarkOverlay::draw(const _SF_FaceFrameData& face, Texture* frame, Texture* debug, float size, uint32_t count) {
    float p[2 * SF_MAX_FACE_POINTS];
    for (uint32_t i = 0; i < 2 * SF_MAX_FACE_POINTS; ++i) p[i] = 2 * face.facePoints[i] - 1;
    drawPositions(p, static_cast<int>(std::min(count, SF_MAX_FACE_POINTS)), frame, debug, size);
}

void LandmarkOverlay::drawPositions(const float* positions, int n, Texture* frame, Texture* debug, float size) {
    context_->copyTexture(frame, debug);
    if (pass_ == nullptr || n <= 0) return;
    n = std::min(n, points_->getVerNum());
    points_->updatePoints(positions, n);
    debug->bindFBO(context_->sharedFrameBufferID());
    glViewport(0, 0, debug->width(), debug->height());
    pass_->use();
    pass_->setUniform1f("uPointSize", size);
    pass_->setUniform4f("uColor", 0, 1, 0, 1);
    points_->draw(pass_, n);
}

}  // namespace SaffraFilter
