#pragma once
// The legacy 3D scene engine of one effects context: its scenes under
// 1-based scene indices, the one GL device they all use and the renderer,
// both made on first need. The context makes the engine on first use
// (Context::s3dEngine) and destroys it with itself or its cache clearing.

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "effects/rendertree/saffra3d/Math3D.h"

namespace SaffraFilter {
class Context;
}

namespace Saffra3D {

class GLDevice;
class Renderer;
class Scene;

constexpr uint32_t kNoScene = 0xFFFFFFFFu;

class Engine {
public:
    explicit Engine(SaffraFilter::Context* context);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    void init() {}
    // The new scene's index, or kNoScene when its text cannot be loaded.
    uint32_t createScene(const std::string& text, const std::string& resDir);
    Scene* findScene(uint32_t index) const;
    void removeScene(uint32_t index);
    GLDevice* device();
    Renderer* renderer();

private:
    struct Private;
    std::unique_ptr<Private> d_;
};

}  // namespace Saffra3D
