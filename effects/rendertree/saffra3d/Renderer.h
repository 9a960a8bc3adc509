#pragma once
// Draws a legacy 3D scene through the engine's device and, in the same pass,
// reports where a node shows on screen and whether a touch point hits the
// screen rectangle of its box.

#include <cstdint>
#include <memory>

#include "effects/rendertree/saffra3d/S3D.h"

namespace Saffra3D {

class GLDevice;
class Geometry3D;
class Scene;

// Mode bits of a pass.
enum : uint32_t {
    RENDER_RESET_STATES = 1,
    RENDER_CLEAR_COLOR = 2,
    RENDER_CLEAR_DEPTH = 4,
    RENDER_DEBUG_MARK = 8,
    RENDER_COLOR_WRITES = 16,
};

class Renderer {
public:
    explicit Renderer(GLDevice* device);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Without `op` nothing is drawn and nothing written.
    void render(Scene* scene, uint32_t mode, AROperation* op);
    // Whether the textured and point programs were built.
    bool isReady() const;

private:
    struct Private;
    std::unique_ptr<Private> d_;
};

}  // namespace Saffra3D
