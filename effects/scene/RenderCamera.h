#pragma once
// The component that looks at its world from its entity's transform: a
// projection, a viewport in target-relative units, a drawing order, a culling
// mask over entity layers, clear settings and an optional render target.

#include <string>

#include "effects/foundation/MathTypes.h"
#include "effects/scene/Component.h"
#include "platform/opengl/GL.h"

namespace SaffraFilter {

class Texture;
class World;

class RenderCamera : public Component {
public:
    RenderCamera();
    RenderCamera(const RenderCamera&) = delete;
    ~RenderCamera() override;

    void onTransformDirty() override { dirty_ = true; }

    int getClearFlags() const { return clearFlags_; }
    void setClearFlags(int flags) { clearFlags_ = flags; }
    const Color& getClearColor() const { return clearColor_; }
    void setClearColor(const Color& c) { clearColor_ = c; }
    int getCullingMask() const { return cullingMask_; }
    void setCullingMask(int mask) { cullingMask_ = mask; }
    void setOrthographic(bool on);
    void setOrthographicSize(float size);
    void setFieldOfView(float degrees);
    void setClipNear(float near);
    void setClipFar(float far);
    void setViewportRect(float x, float y, float width, float height);
    int getDepth() const { return depth_; }
    void setDepth(int depth);
    int getTargetWidth() const { return targetWidth_; }
    int getTargetHeight() const { return targetHeight_; }
    void setTargetSize(int width, int height);
    void setRenderTarget(Texture* colour, Texture* depth);
    const std::string& getReplacementShader() const { return replacementShader_; }
    void setReplacementShader(const std::string& name) { replacementShader_ = name; }
    void setLeftHandSpace(bool on);
    void setViewMatrixExternal(const float* m);
    void setProjectionMatrixExternal(const float* m);
    bool isDirty() const { return dirty_; }

    const Matrix4f& getViewMatrix();
    const Matrix4f& getProjectionMatrix();
    const Matrix4f& getViewProjectionMatrix();

    // Every camera of the world (the current one when null), in depth order.
    static void Render(World* world = nullptr);
    static void SortCameras();
    void render();
    void updateMatrix();
    void bindTarget();
    void viewport();
    void clearTarget();

    World* world() const { return world_; }
    void detachWorld() { world_ = nullptr; }

private:
    int clearFlags_ = 3;
    Color clearColor_{1, 1, 1, 1};
    int cullingMask_ = -1;
    bool orthographic_ = false;
    float orthographicSize_ = 1.0f;
    float fieldOfView_ = 45.0f;
    float clipNear_ = 0.3f;
    float clipFar_ = 1000.0f;
    float viewport_[4] = {0, 0, 1, 1};
    int depth_ = 0;
    int targetWidth_ = 0;
    int targetHeight_ = 0;
    bool dirty_ = true;
    Matrix4f view_, projection_, viewProjection_;
    Matrix4f externalView_, externalProjection_;
    bool useExternal_ = false;
    GLuint framebuffer_ = 0;
    Texture* colourTarget_ = nullptr;
    Texture* depthTarget_ = nullptr;
    std::string replacementShader_;
    bool leftHandSpace_ = false;
    World* world_;
};

}  // namespace SaffraFilter
