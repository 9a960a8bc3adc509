#include "effects/beauty/BeautyFaceUFilter.h"

#include "effects/beauty/PassDraw.h"
#include "effects/foundation/Log.h"
#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/render/Texture.h"
#include "effects/render/TexturePool.h"

namespace SaffraFilter {

BeautyFaceUFilter::BeautyFaceUFilter() {
    strength_ = insertParamf("Strength", 0, 1, 0.79f, 0.79f);
    xa_ = insertParamf("uXa", 0, 1400, 720, 720);
    ya_ = insertParamf("uYa", 0, 2048, 1280, 1280);
}

void BeautyFaceUFilter::initRenderer() {
    level_ = context()->config()->deviceLevel;
    if (level_ == SF_DeviceLevel_0) {
        high_ = context()->shaderPass("beauty10_stage0_pass");
        _LogDebug("SaffraFilter", "GLSL, The Device Level is High.");
    } else if (level_ == SF_DeviceLevel_1) {
        normal_ = context()->shaderPass("beauty10_stage0_device_low_pass");
        _LogDebug("SaffraFilter", "GLSL, The Device Level is Normal.");
    } else {
        _LogDebug("SaffraFilter", "GLSL, The Device Level is Low.");
    }
}

void BeautyFaceUFilter::applyRGBA_DeviceLevel_0(_SF_FrameData*, Texture* in, Texture* out) {
    // A reference size of 0 would make the ring step infinite: the default
    // size stands in for it.
    const float xa = paramf(xa_)->val > 0 ? paramf(xa_)->val : paramf(xa_)->def;
    const float ya = paramf(ya_)->val > 0 ? paramf(ya_)->val : paramf(ya_)->def;
    DrawPass(context(), high_, out, [&](Program& p) {
        p.setUniformTexture("uTexture0", 0, in->textureID(), GL_TEXTURE_2D);
        p.setUniform1f("uXa", xa);
        p.setUniform1f("uYa", ya);
    });
}

void BeautyFaceUFilter::applyRGBA_DeviceLevel_1(_SF_FrameData*, Texture* in, Texture* out) {
    DrawPass(context(), normal_, out, [&](Program& p) {
        p.setUniformTexture("uTexture0", 0, in->textureID(), GL_TEXTURE_2D);
        p.setUniform1f("texelWidth", 3.0f / static_cast<float>(in->width()));
        p.setUniform1f("texelHeight", 3.0f / static_cast<float>(in->height()));
    });
}

void BeautyFaceUFilter::applyRGBA_DeviceLevel_2(_SF_FrameData*, Texture* in, Texture* out) {
    context()->copyTexture(in, out);
}

void BeautyFaceUFilter::applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture*) {
    prepare();
    const int w = out->width(), h = out->height();
    if (w <= 0 || h <= 0) return;
    const bool filtered = (level_ == SF_DeviceLevel_0 && high_) || (level_ == SF_DeviceLevel_1 && normal_);
    // The passes sample the frame around each texel: a frame that is its
    // own output is read from a copy.
    TexturePool* pool = context()->texturePool();
    Texture* copy = nullptr;
    if (filtered && in->textureID() == out->textureID()) {
        copy = pool->getUnoccupiedTexture(w, h, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
        context()->copyTexture(in, copy);
        in = copy;
    }
    glViewport(0, 0, w, h);
    context()->prepareFullScreenDraw();
    if (level_ == SF_DeviceLevel_0 && high_)
        applyRGBA_DeviceLevel_0(frameData, in, out);
    else if (level_ == SF_DeviceLevel_1 && normal_)
        applyRGBA_DeviceLevel_1(frameData, in, out);
    else
        applyRGBA_DeviceLevel_2(frameData, in, out);
    if (copy) pool->releaseTextureOccupied(copy);
}

}  // namespace SaffraFilter
