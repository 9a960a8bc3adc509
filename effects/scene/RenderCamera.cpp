#include "effects/scene/RenderCamera.h"

#include <cmath>
#include <cstring>

#include "effects/render/Texture.h"
#include "effects/scene/Entity.h"
#include "effects/scene/Renderer.h"
#include "effects/scene/Transform.h"
#include "effects/scene/World.h"

namespace SaffraFilter {

RenderCamera::RenderCamera() : world_(World::Current()) {
    if (world_) world_->addCamera(this);
}

RenderCamera::~RenderCamera() {
    if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
    if (world_) world_->removeCamera(this);
}

void RenderCamera::setOrthographic(bool on) {
    if (on == orthographic_) return;
    orthographic_ = on;
    dirty_ = true;
}

namespace {
bool changeFloat(float& stored, float value) {
    if (SceneNearlyEqual(stored, value)) return false;
    stored = value;
    return true;
}
}  // namespace

void RenderCamera::setOrthographicSize(float size) { dirty_ |= changeFloat(orthographicSize_, size); }
void RenderCamera::setFieldOfView(float degrees) { dirty_ |= changeFloat(fieldOfView_, degrees); }
void RenderCamera::setClipNear(float near) { dirty_ |= changeFloat(clipNear_, near); }
void RenderCamera::setClipFar(float far) { dirty_ |= changeFloat(clipFar_, far); }

void RenderCamera::setViewportRect(float x, float y, float width, float height) {
    viewport_[0] = x;
    viewport_[1] = y;
    viewport_[2] = width;
    viewport_[3] = height;
    dirty_ = true;
}

void RenderCamera::setDepth(int depth) {
    if (depth == depth_) return;
    depth_ = depth;
    if (world_) world_->sortCameras();
}

void RenderCamera::SortCameras() {
    if (World* w = World::Current()) w->sortCameras();
}

void RenderCamera::setTargetSize(int width, int height) {
    if (width == targetWidth_ && height == targetHeight_) return;
    targetWidth_ = width;
    targetHeight_ = height;
    dirty_ = true;
}

void RenderCamera::setRenderTarget(Texture* colour, Texture* depth) {
    colourTarget_ = colour;
    depthTarget_ = depth;
    if (colour) setTargetSize(colour->width(), colour->height());
    if (depth) setTargetSize(depth->width(), depth->height());
}

void RenderCamera::setLeftHandSpace(bool on) {
    leftHandSpace_ = on;
    dirty_ = true;
}

void RenderCamera::setViewMatrixExternal(const float* m) {
    std::memcpy(externalView_.m, m, sizeof(externalView_.m));
    useExternal_ = true;
    dirty_ = true;
}

void RenderCamera::setProjectionMatrixExternal(const float* m) {
    std::memcpy(externalProjection_.m, m, sizeof(externalProjection_.m));
    useExternal_ = true;
    dirty_ = true;
}

const Matrix4f& RenderCamera::getViewMatrix() {
    updateMatrix();
    return view_;
}

const Matrix4f& RenderCamera::getProjectionMatrix() {
    updateMatrix();
    return projection_;
}

const Matrix4f& RenderCamera::getViewProjectionMatrix() {
    updateMatrix();
    return viewProjection_;
}

void RenderCamera::updateMatrix() {
    if (!dirty_) return;
    dirty_ = false;
    if (useExternal_) {
        view_ = externalView_;
        projection_ = externalProjection_;
    } else {
        Vec3f p{0, 0, 0};
        Quaternion q = Quaternion::identity();
        if (Transform* t = getTransform()) {
            p = t->getPosition();
            q = t->getRotation();
        }
        Vec3f forward = q * Vec3f{0, 0, 1};
        Vec3f up = q * Vec3f{0, 1, 0};
        if (leftHandSpace_) {
            p.x = -p.x;
            forward.x = -forward.x;
            up.x = -up.x;
        }
        Matrix4f look;
        Matrix4f::LookAt(look, p.x, p.y, p.z, p.x + forward.x, p.y + forward.y, p.z + forward.z, up.x, up.y, up.z);
        Matrix4f mirror;
        mirror.m[0] = -1;
        view_ = look * mirror;

        // The aspect is the drawn area's: a camera must be given a target
        // size before it draws (until then its viewport is empty too).
        const float w = float(targetWidth_) * viewport_[2];
        const float h = float(targetHeight_) * viewport_[3];
        const float near = clipNear_, far = clipFar_;
        Matrix4f proj;
        proj.setZero();
        if (orthographic_) {
            const float height = 2 * orthographicSize_;
            const float width = w * height / h;
            const float right = width / 2, left = -width / 2;
            proj.m[0] = 2 / (right - left);
            proj.m[5] = 2 / height;
            proj.m[10] = -2 / (far - near);
            proj.m[12] = -(right + left) / (right - left);
            proj.m[13] = 0;
            proj.m[14] = -(far + near) / (far - near);
            proj.m[15] = 1;
        } else {
            const float top = near * std::tan(fieldOfView_ / 360.0f * 3.1415927f);
            const float right = (w / h) * top;
            proj.m[0] = 2 * near / (2 * right);
            proj.m[5] = 2 * near / (2 * top);
            proj.m[8] = 0;
            proj.m[9] = 0;
            proj.m[10] = -(far + near) / (far - near);
            proj.m[11] = -1;
            proj.m[14] = -2 * far * near / (far - near);
        }
        Matrix4f flip;
        flip.m[5] = -1;
        projection_ = flip * proj;
    }
    viewProjection_ = projection_ * view_;
}

void RenderCamera::bindTarget() {
    if (!colourTarget_ && !depthTarget_) return;
    if (!framebuffer_) glGenFramebuffers(1, &framebuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    if (colourTarget_) colourTarget_->bindFBO(framebuffer_);
    if (depthTarget_) depthTarget_->bindFBO(framebuffer_);
}

void RenderCamera::viewport() {
    glViewport(int(viewport_[0] * float(targetWidth_)), int(viewport_[1] * float(targetHeight_)),
               int(float(targetWidth_) * viewport_[2]), int(float(targetHeight_) * viewport_[3]));
}

void RenderCamera::clearTarget() {
    if (clearFlags_ == 0 || clearFlags_ == 1) {
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthMask(GL_TRUE);
        glClearColor(clearColor_.r, clearColor_.g, clearColor_.b, clearColor_.a);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    } else if (clearFlags_ == 2) {
        glDepthMask(GL_TRUE);
        glClearDepth(1.0);
        glClear(GL_DEPTH_BUFFER_BIT);
    }
}

void RenderCamera::render() {
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    bindTarget();
    viewport();
    clearTarget();
    Renderer::Render(this);
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
}

void RenderCamera::Render(World* world) {
    // Without a world nothing is drawn, and writes are left enabled all the same.
    if (World* w = world ? world : World::Current()) {
        const std::vector<RenderCamera*> cameras = w->cameras();
        for (RenderCamera* c : cameras) {
            Entity* e = c->getEntity();
            if (e && e->isActiveInTree()) c->render();
        }
    }
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
}

}  // namespace SaffraFilter
