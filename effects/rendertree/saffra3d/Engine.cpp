#include "effects/rendertree/saffra3d/Engine.h"

#include "effects/render/Context.h"
#include "effects/rendertree/saffra3d/GLDevice.h"
#include "effects/rendertree/saffra3d/Renderer.h"
#include "effects/rendertree/saffra3d/Scene.h"

namespace Saffra3D {

struct Engine::Private {
    Engine* owner = nullptr;
    SaffraFilter::Context* context = nullptr;
    std::unique_ptr<GLDevice> device;
    CachedPtrList<Scene*> scenes;
    std::list<uint32_t> listed;
    std::unique_ptr<Renderer> renderer;
};

Engine::Engine(SaffraFilter::Context* context) : d_(std::make_unique<Private>()) {
    d_->owner = this;
    d_->context = context;
}

Engine::~Engine() {
    for (uint32_t index : d_->listed) {
        delete d_->scenes.get(index);
        d_->scenes.remove(index);
    }
    d_->listed.clear();
    d_->renderer.reset();
    d_->device.reset();
}

uint32_t Engine::createScene(const std::string& text, const std::string& resDir) {
    auto scene = std::make_unique<Scene>(d_->context);
    scene->setResDir(resDir);
    if (!scene->load(text)) return kNoScene;
    const uint32_t index = d_->scenes.add(scene.release());
    d_->listed.push_back(index);
    return index;
}

Scene* Engine::findScene(uint32_t index) const { return d_->scenes.get(index); }

void Engine::removeScene(uint32_t index) {
    Scene* scene = d_->scenes.get(index);
    if (!scene) return;
    delete scene;
    d_->scenes.remove(index);
    d_->listed.remove(index);
}

GLDevice* Engine::device() {
    if (!d_->device) d_->device = std::make_unique<GLDevice>();
    return d_->device.get();
}

Renderer* Engine::renderer() {
    if (!d_->renderer) d_->renderer = std::make_unique<Renderer>(device());
    return d_->renderer.get();
}

}  // namespace Saffra3D

namespace SaffraFilter {

Saffra3D::Engine* Context::s3dEngine() {
    if (!s3dEngine_) {
        auto* engine = new Saffra3D::Engine(this);
        engine->init();
        s3dEngine_ = {engine, [](Saffra3D::Engine* e) { delete e; }};
    }
    return s3dEngine_.get();
}

}  // namespace SaffraFilter
