#pragma once
// The container and clock of one scene: its entities (ordered by id), the
// cameras and renderers that draw them, the scene time, default textures,
// the shader cache and the resource directory.
//
// The world that scene calls act on is one for the process (World::Bind); every
// entity, renderer and camera also remembers the world it was made in and
// takes itself off that world's lists, so destroying one world never leaves
// another with pointers into it.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace SaffraFilter {

class Context;
class Entity;
class Renderer;
class RenderCamera;
class Shader;
class Texture;

class World {
public:
    // A world for ctx, made current, with its "white", "black" and "bump"
    // textures. A world made without a context still holds them (the texture
    // reports that it has no context when it is filled), so materials always
    // find a texture to fall back on.
    static World* Create(Context* ctx);
    static void Destroy(World* w);
    static void Bind(World* w);
    static World* Current();

    explicit World(Context* ctx);
    virtual ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    Context* context() const { return context_; }

    void addEntity(Entity* e);
    void removeEntity(Entity* e);

    void update() { updateWithTime(-1); }
    void updateWithTime(float t);
    void updateTime(float t);
    float time() const { return time_; }
    float deltaTime() const { return deltaTime_; }

    void render();
    void sortRenderers();
    void setRenderersNeedSorting() { renderersNeedSorting_ = true; }

    Texture* getDefaultTexture(const std::string& name);
    void initDefaultTextures();
    void clearDefaultTextures();

    // Lists kept by the renderers and cameras themselves.
    void addRenderer(Renderer* r);
    void removeRenderer(Renderer* r);
    const std::vector<Renderer*>& renderers() const { return renderers_; }
    void addCamera(RenderCamera* c);
    void removeCamera(RenderCamera* c);
    void sortCameras();
    const std::vector<RenderCamera*>& cameras() const { return cameras_; }

    std::map<std::string, std::shared_ptr<Shader>>& shaderCache() { return shaders_; }
    const std::string& resourceDir() const { return resourceDir_; }
    void setResourceDir(const std::string& dir);

    const std::map<int, Entity*>& entities() const { return entities_; }
    size_t pendingEntityCount() const { return pendingAdd_.size(); }

private:
    // The bound world: one for the process. A world and what it holds are
    // driven by one thread at a time (the engine's calls are serialised).
    static World* _currentWorld;

    Context* context_;
    std::map<int, Entity*> entities_;
    std::vector<Entity*> pendingAdd_;
    std::vector<Entity*> pendingRemove_;
    std::map<std::string, Texture*> defaultTextures_;
    std::vector<RenderCamera*> cameras_;
    std::vector<Renderer*> renderers_;
    bool renderersNeedSorting_ = true;
    std::map<std::string, std::shared_ptr<Shader>> shaders_;
    std::string resourceDir_;
    int64_t startTime_;
    float time_ = 0;
    float deltaTime_ = 0;
};

class Resources {
public:
    // The current world's resource directory, stored with '/' separators.
    static void SetResourceDir(const char* dir);
    // Empty without a current world.
    static const char* GetResourceDir();
    // Builds the glTF document at the resource directory joined with `path`
    // into the current world; the root entity, or null. Defined by the glTF
    // loader.
    static Entity* LoadGLTF(const char* path);
};

}  // namespace SaffraFilter
