#pragma once
// One scene of the legacy 3D scene engine, loaded from a JSON scene text and
// a resource directory: named textures (PNG), the fifty-image texture list
// "ear", named geometries (OBJ), one camera and the scene nodes. Node ids
// are slot numbers; only mesh nodes are listed (drawn, counted, found by
// name). GPU objects live on the engine's device, reached through the
// context.

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "effects/rendertree/saffra3d/Math3D.h"

namespace SaffraFilter {
class Context;
}

namespace Saffra3D {

class Camera;
class Geometry3D;
class SceneNode;

struct Texture {
    uint32_t handle = 0;
    std::string name;
    std::string path;
};

class Scene {
public:
    explicit Scene(SaffraFilter::Context* context);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // False for an empty text or when a texture or geometry section fails;
    // text that is not a JSON object loads as an empty scene.
    bool load(const std::string& text);
    void setResDir(const std::string& dir);
    std::string resDir() const;

    bool addTexture(const std::string& name, const std::string& path);
    bool addTextureList(const std::string& name);
    bool addGeometry(const std::string& name, const std::string& path);
    Texture* findTexture(const std::string& name) const;
    Texture* findTextureinList(const std::string& name, int index) const;
    Geometry3D* findGeometry3d(const std::string& name) const;
    void removeTexture(const std::string& name);
    void removeGeometry(const std::string& name);

    SceneNode* findNode(const char* name) const;
    SceneNode* findNode(unsigned int id) const;
    void addNode(int id);
    void removeNode(int id);
    const CachedPtrList<SceneNode*>& getAllNodes() const;
    const std::list<uint32_t>& getAllNodesIds() const;
    Camera* camera() const;
    const std::string& name() const;

private:
    struct Private;
    std::unique_ptr<Private> d_;
};

}  // namespace Saffra3D
