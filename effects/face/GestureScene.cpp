#include "effects/face/GestureScene.h"

#include <algorithm>
#include <cstring>

#include "effects/catalogue/CatalogueSupport.h"
#include "effects/engine/Effect.h"
#include "effects/face/FaceMeshSupport.h"
#include "effects/filters/Archive.h"
#include "effects/filters/FilterSupport.h"
#include "effects/foundation/Data.h"
#include "effects/foundation/Log.h"
#include "effects/foundation/Utils.h"
#include "effects/model/Camera.h"
#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/render/Texture.h"
#include "effects/rendertree/Engine.h"
#include "effects/rendertree/Mesh2dRender.h"

namespace SaffraFilter {

namespace {

const char* const kDefaultLabels[kGestureLabels] = {"0_gesture.png", "1_gesture.png", "2_gesture.png",
                                                    "3_gesture.png", "4_gesture.png", "5_gesture.png"};

// x, y in [0, 1] to device space, z from -1 (near) to 100 (far).
const float kProjection[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, -0.019802f, 0, -1, -1, -0.980198f, 1};

void DefaultLabels(GestureSceneExtData& e) {
    e.pngPathCount = kGestureLabels;
    for (uint32_t i = 0; i < kGestureLabels; ++i) CopyText(e.pngPathArr[i], kDefaultLabels[i]);
}

}  // namespace

GesturePattern::GesturePattern() { projection_.set(kProjection); }
GesturePattern::~GesturePattern() { release(); }

void GesturePattern::release() {
    quad_.reset();
    if (buffer_ != 0) glDeleteBuffers(1, &buffer_);
    buffer_ = 0;
    for (Texture*& t : textures_) ReleaseTexture(t);
    textures_.clear();
}

void GesturePattern::setImages(const std::vector<std::string>& paths) {
    if (loaded()) return;
    paths_.assign(paths.begin(), paths.begin() + std::min<size_t>(paths.size(), kGestureLabels));
}

void GesturePattern::loadTexture(Context* c) {
    if (loaded() || paths_.empty()) return;
    for (const std::string& p : paths_)
        textures_.push_back(
            c->loadTextureFromFile(p.c_str(), GL_TEXTURE_2D, GL_LINEAR, GL_CLAMP_TO_EDGE, false, false));
    if (textures_[0] == nullptr) {
        _LogError("SaffraFilter", "gesture texture load failed.");
        for (Texture*& t : textures_) ReleaseTexture(t);
        textures_.clear();
        return;
    }
    if (!quad_) {
        const float w = static_cast<float>(textures_[0]->width()), h = static_cast<float>(textures_[0]->height());
        const Vec2f pos[4] = {Vec2f(0, 0), Vec2f(0, h), Vec2f(w, h), Vec2f(w, 0)};
        const Vec2f uv[4] = {Vec2f(0, 0), Vec2f(0, 1), Vec2f(1, 1), Vec2f(1, 0)};
        const Vec3us tris[2] = {Vec3us(0, 3, 2), Vec3us(0, 2, 1)};
        quad_ = std::make_unique<Mesh2dRender>(pos, uv, 4, tris, 2);
    }
}

void GesturePattern::draw(Context* c) {
    const uint32_t n = std::min<uint32_t>(gestures_.gestureCount, SF_MAX_GESTURES);
    if (n == 0) return;
    loadTexture(c);
    // The engine camera keeps this projection afterwards.
    c->engine3d()->camera()->setProjectionMatrix(kProjection);
    const Texture* first = loaded() ? textures_[0] : nullptr;
    const float lw = first != nullptr && first->height() > 0
                         ? 0.13f * static_cast<float>(first->width()) / static_cast<float>(first->height())
                         : 0.13f;
    for (uint32_t i = 0; i < n; ++i) {
        const _SF_GestureFrameData& g = gestures_.gestureArr[i];
        const float x0 = g.x - g.width / 2, y0 = g.y - g.height / 2, x1 = g.x + g.width / 2, y1 = g.y + g.height / 2;
        const Vec3f bound[4] = {Vec3f(x0, y0, 0), Vec3f(x0, y1, 0), Vec3f(x1, y1, 0), Vec3f(x1, y0, 0)};
        drawBound(c, bound);
        const Vec2f label[4] = {Vec2f(2 * x0 - 1, 2 * y0 - 1), Vec2f(2 * x0 - 1, 2 * (y0 + 0.11f) - 1),
                                Vec2f(2 * (x0 + lw) - 1, 2 * (y0 + 0.11f) - 1), Vec2f(2 * (x0 + lw) - 1, 2 * y0 - 1)};
        drawTexture(c, static_cast<int>(g.type), label);
    }
}

void GesturePattern::drawBound(Context* c, const Vec3f corners[4]) const {
    Program* lines = c->shaderPass("lines_pass");
    if (lines == nullptr) return;
    float v[24];
    for (int k = 0; k < 4; ++k) {
        const float p[6] = {corners[k].x, corners[k].y, corners[k].z, 1, 0, 0};
        memcpy(&v[6 * k], p, sizeof p);
    }
    if (buffer_ == 0) glGenBuffers(1, &buffer_);
    glBindBuffer(GL_ARRAY_BUFFER, buffer_);
    glBufferData(GL_ARRAY_BUFFER, sizeof v, v, GL_STREAM_DRAW);
    Camera* camera = c->engine3d()->camera();
    const Matrix4f mvp = camera->getProjMat() * camera->getViewMat();
    lines->use();
    lines->setUniformMatrix4fv("uMVP", 1, false, mvp.m);
    glLineWidth(2.0f);
    lines->setVertexAttribPointer("aPosition", 3, GL_FLOAT, false, 24, reinterpret_cast<const void*>(0));
    lines->setVertexAttribPointer("aColor", 3, GL_FLOAT, false, 24, reinterpret_cast<const void*>(12));
    glDrawArrays(GL_LINE_LOOP, 0, 4);
    lines->disableVertexAttrib("aPosition");
    lines->disableVertexAttrib("aColor");
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void GesturePattern::drawTexture(Context* c, int image, const Vec2f corners[4]) const {
    if (!loaded() || !quad_) return;
    const int count = static_cast<int>(textures_.size());
    const int index = image >= 0 && image < count ? image : image == 22 ? 1 : 0;
    if (index >= count || textures_[index] == nullptr) return;
    Program* copy = c->sharedCopyPass();
    quad_->updateSubPositions(corners, 4);
    copy->use();
    BindTexture(copy, "uTexture0", 0, textures_[index]);
    quad_->draw(copy, false);
}

class GestureScenePrivate {
public:
    GestureScenePrivate() {
        memset(&ext, 0, sizeof ext);
        ext.boxscore = ext.nmsthresthold = 0.5f;
    }
    GestureSceneExtData ext;
    GesturePattern pattern;
};

GestureScene::GestureScene() : d_(new GestureScenePrivate) {}
GestureScene::~GestureScene() = default;

void GestureScene::setExtData(const void* data) {
    if (data == nullptr) return;
    memcpy(&d_->ext, data, sizeof d_->ext);
    d_->ext.pngPathCount = std::min(d_->ext.pngPathCount, kGestureLabels);
}

// The caller reads the record into one of its own type: it goes out whole.
void GestureScene::extData(void* buffer, uint32_t) {
    if (buffer == nullptr) return;
    CopyOutWhole(buffer, d_->ext);
}

std::string GestureScene::writeObject() const {
    Archive a;
    a.parse(BaseScene::writeObject());
    GestureSceneExtData& e = d_->ext;
    a.writeFloat("boxscore", Finite(e.boxscore));
    a.writeFloat("nmsthresthold", Finite(e.nmsthresthold));
    if (e.pngPathCount == 0) DefaultLabels(e);
    a.writeUInt32("pngPathCount", e.pngPathCount);
    a.writePathArray("pngPathArr", e.pngPathArr, e.pngPathCount);
    return a.toString(false);
}

int GestureScene::readObject(const std::string& json) {
    const int result = BaseScene::readObject(json);
    if (result != 0) return result;
    Archive a;
    if (a.parse(json) != 0) return result;
    GestureSceneExtData& e = d_->ext;
    e.boxscore = a.readFloat("boxscore", 0.5f);
    e.nmsthresthold = a.readFloat("nmsthresthold", 0.5f);
    e.pngPathCount = std::min(a.readUInt32("pngPathCount", 0), kGestureLabels);
    if (e.pngPathCount == 0) DefaultLabels(e);
    if (a.hasKey("pngPathArr")) a.readPathArray("pngPathArr", e.pngPathArr, e.pngPathCount);
    return result;
}

_SF_Result GestureScene::applyRGBA(_SF_Texture* in, _SF_Texture* out, _SF_Texture*, _SF_FrameData* frameData) {
    Context* c = context();
    if (c == nullptr || in == nullptr || out == nullptr) return SF_Result_InvalidInput;
    GestureSceneExtData& e = d_->ext;
    if (e.boxscore <= 0 && e.nmsthresthold <= 0) {
        if (in->textureID != out->textureID) c->copyTexture(in, out);
        return SF_Result_Success;
    }
    if (frameData == nullptr || frameData->gestureDataArr.gestureCount == 0) {
        c->copyTexture(in, out);
        return SF_Result_Success;
    }
    if (!d_->pattern.loaded()) {
        if (e.pngPathCount == 0) DefaultLabels(e);
        std::vector<std::string> paths;
        const std::string dir = effect() != nullptr ? effect()->resDir() : "";
        for (uint32_t i = 0; i < e.pngPathCount; ++i) {
            std::string full;
            PathJoin(full, dir, FieldText(e.pngPathArr[i]));
            paths.push_back(full);
        }
        d_->pattern.setImages(paths);
    }
    d_->pattern.setGestures(frameData->gestureDataArr);
    c->copyTexture(in, out);
    c->bindFBO(out);
    glViewport(0, 0, out->width, out->height);
    d_->pattern.draw(c);
    return SF_Result_Success;
}

}  // namespace SaffraFilter
