#include "effects/beauty/GridWarpFilter.h"

#include "effects/beauty/LandmarkOverlay.h"
#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/render/Texture.h"
#include "effects/render/TexturePool.h"

namespace SaffraFilter {

// The grid's arrays live as long as the filter; only their GL buffers
// follow the renderer's life.
GridWarpFilter::GridWarpFilter(const char* pass, int columns, int rows)
    : passName_(pass), grid_(std::make_unique<GridMesh>()) {
    grid_->setSize(columns, rows);
}

GridWarpFilter::~GridWarpFilter() = default;

void GridWarpFilter::initRenderer() {
    warp_ = context()->shaderPass(passName_);
    overlay_ = std::make_unique<LandmarkOverlay>(context());
    grid_->createRender();
}

void GridWarpFilter::tearDown() {
    overlay_.reset();
    grid_->releaseRender();
    BaseFaceFilter::tearDown();
}

void GridWarpFilter::applySingleFace(uint32_t, const _SF_FaceFrameData& face, Texture* in, Texture* out,
                                     Texture* debug) {
    if (!beginFace(out)) return;
    Program* pass = warpOn() ? warpPass() : nullptr;
    if (pass == nullptr) {
        copyThrough(in, out, debug);
        if (overlayWhileCopying()) drawOverlay(face, in, debug);
        return;
    }
    // The target is cleared before the mesh is drawn: a frame that is its own
    // output is warped from a copy.
    Texture* copy = nullptr;
    Texture* source = in;
    if (in->textureID() == out->textureID()) {
        copy = context()->texturePool()->getUnoccupiedTexture(out->width(), out->height(), GL_RGBA, GL_LINEAR,
                                                              GL_CLAMP_TO_EDGE, false);
        context()->copyTexture(in, copy);
        source = copy;
    }
    drawWarp(*pass, source, out, face);
    drawOverlay(face, source, debug);
    if (copy) context()->texturePool()->releaseTextureOccupied(copy);
}

void GridWarpFilter::drawWarp(Program& pass, Texture* source, Texture* target, const _SF_FaceFrameData& face) {
    const int w = target->width(), h = target->height();
    target->bindFBO(context()->sharedFrameBufferID());
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    pass.use();
    pass.setUniformTexture(inputSampler(), 0, source->textureID(), GL_TEXTURE_2D);
    setWarpUniforms(pass, face, w, h);
    int k = 0, l = 0;
    GridMesh::fit(gridColumns(), w, h, &k, &l);
    grid_->resize(k, l);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    grid_->draw(&pass);
}

void GridWarpFilter::drawOverlay(const _SF_FaceFrameData& face, Texture* in, Texture* debug) {
    if (isDebug() && debug && overlay_) overlay_->draw(face, in, debug, 5.0f, overlayPointCount(face));
}

}  // namespace SaffraFilter
