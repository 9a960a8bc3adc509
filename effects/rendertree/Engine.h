#pragma once
// The legacy node engine of a context: nodes in numbered groups (the
// scene), named shared resources, the camera they are drawn through.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "effects/model/Camera.h"
#include "effects/render/Node.h"

namespace SaffraFilter {

class Context;
class FontAtlas;
class MeshLegacy;
class Physics;
class Texture;

class Scene3D {
public:
    Scene3D();
    ~Scene3D();
    Scene3D(const Scene3D&) = delete;
    Scene3D& operator=(const Scene3D&) = delete;

    unsigned createGroup();
    // Takes the node; nothing for a missing group, a null node or a node the
    // group holds already (the caller keeps it then).
    void addNode(Node* node, unsigned group);
    void removeNode(Node* node, unsigned group);
    void removeAllNodes(unsigned group);
    void removeGroup(unsigned group);
    void update(float elapsed, unsigned group);
    // Visible opaque nodes, then visible transparent ones.
    void render(Context* context, unsigned group);
    const std::vector<Node*>* nodes(unsigned group) const;

private:
    std::map<unsigned, std::vector<Node*>> groups_;
};

class Resource {
public:
    explicit Resource(Context* context) : context_(context) {}
    ~Resource();
    Resource(const Resource&) = delete;
    Resource& operator=(const Resource&) = delete;

    // Take the object unless the name is registered already (false; the
    // caller keeps it).
    bool addTexture(const std::string& name, Texture* texture);
    bool addMesh(const std::string& name, MeshLegacy* mesh);
    bool addFont(const std::string& name, FontAtlas* font);
    Texture* getTexture(const std::string& name) const;
    MeshLegacy* getMesh(const std::string& name) const;
    FontAtlas* getFont(const std::string& name) const;

private:
    Context* context_;
    std::map<std::string, Texture*> textures_;
    std::map<std::string, MeshLegacy*> meshes_;
    std::map<std::string, FontAtlas*> fonts_;
};

class Engine {
public:
    explicit Engine(Context* context) : context_(context) {}
    ~Engine() { exit(); }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    void init();
    void exit();
    // The physics module, made and initialised on first call.
    Physics* physics();
    Camera* camera() { return camera_; }
    Scene3D* scene() { return scene_; }
    Resource* resource() { return resource_; }
    void render(Context* context, float elapsed, unsigned group);
    void render(Context* context, Node* node, float elapsed);

    // The fixed projection of a new engine: 60° vertical, 9:16, 1 to 200,
    // flipped vertically.
    static Matrix4f DefaultProjection();

private:
    Context* context_;
    Scene3D* scene_ = nullptr;
    Physics* physics_ = nullptr;
    Camera* camera_ = nullptr;
    Resource* resource_ = nullptr;
};

}  // namespace SaffraFilter
