#include "effects/rendertree/saffra3d/Scene.h"

#include <rapidjson/document.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "effects/foundation/Log.h"
#include "effects/foundation/PngIO.h"
#include "effects/model/ObjShapes.h"
#include "effects/render/Context.h"
#include "effects/rendertree/saffra3d/Camera.h"
#include "effects/rendertree/saffra3d/Engine.h"
#include "effects/rendertree/saffra3d/GLDevice.h"
#include "effects/rendertree/saffra3d/Geometry3D.h"
#include "effects/rendertree/saffra3d/SceneNode.h"
#include "effects/foundation/ResourcePath.h"

namespace Saffra3D {

namespace {

using Value = rapidjson::Value;

// A path from the scene text names a file of the resource directory: one
// that ".." steps or links lead out of is not read. No path at all names the
// directory itself.
bool readable(const std::string& dir, const std::string& path) {
    return path.empty() || SaffraFilter::IsResourcePathInside(dir + path, dir);
}

std::string stringMember(const Value& entry, const char* key, bool& present) {
    present = false;
    if (!entry.IsObject()) return {};
    auto it = entry.FindMember(key);
    if (it == entry.MemberEnd()) return {};
    present = true;
    return it->value.IsString() ? std::string(it->value.GetString(), it->value.GetStringLength()) : std::string();
}

std::string stringMember(const Value& entry, const char* key) {
    bool present = false;
    return stringMember(entry, key, present);
}

// Up to `count` numbers into `out`; pieces that do not read leave their slot.
void readFloats(const std::vector<std::string>& pieces, float* out, size_t count) {
    for (size_t k = 0; k < pieces.size() && k < count; ++k) std::sscanf(pieces[k].c_str(), "%f", &out[k]);
}

template <typename T>
void readEnum(const Value& entry, const char* key, const std::map<std::string, uint32_t>& names, T& field) {
    bool present = false;
    const std::string value = stringMember(entry, key, present);
    if (!present) return;
    auto it = names.find(value);
    if (it != names.end()) field = T(it->second);
}

void readBool(const Value& entry, const char* key, bool& field) {
    bool present = false;
    const std::string value = stringMember(entry, key, present);
    if (present) field = value == "true";
}

}  // namespace

struct Scene::Private {
    Scene* owner = nullptr;
    SaffraFilter::Context* context = nullptr;
    std::string resDir;
    std::map<std::string, Texture*> textures;
    std::map<std::string, Geometry3D*> geometries;
    Camera camera;
    CachedPtrList<SceneNode*> nodes;
    std::list<uint32_t> listed;
    std::map<std::string, std::vector<Texture*>> textureLists;
    std::string name;

    GLDevice* device() const { return context ? context->s3dEngine()->device() : nullptr; }

    void destroyTexture(Texture* t) {
        if (!t) return;
        if (GLDevice* d = device()) d->destroyTexture(t->handle);
        delete t;
    }

    Texture* loadTexture(const std::string& name, const std::string& path, const char* operation) {
        const std::string full = resDir + path;
        int width = 0, height = 0;
        SaffraFilter::PngBeginFailure failure;
        uint8_t* pixels =
            readable(resDir, path) ? SaffraFilter::LoadPngFromFile(full, width, height, &failure) : nullptr;
        // The scene names a file that libpng could not even open as a PNG.
        if (failure.code != 0)
            SaffraFilter::_LogError("SaffraFilter", "read png image error :%d, error msg :%s", failure.code,
                                    failure.message.c_str());
        if (!pixels) {
            SaffraFilter::_LogError("SaffraFilter", "read the img fail. return null");
            width = height = 0;
        }
        SaffraFilter::_LogInfo("SaffraFilter", "%s, %s, %d, path:%s, wxh (%d, %d)", "Scene.cpp", operation, __LINE__,
                               full.c_str(), width, height);
        auto* t = new Texture;
        t->name = name;
        t->path = full;
        if (GLDevice* d = device()) t->handle = d->createTexture(GL_TEXTURE_2D, width, height, TF_RGBA, pixels);
        SaffraFilter::FreePngMemory(pixels);
        return t;
    }

    bool loadTextures(const Value& list) {
        if (!list.IsArray()) return true;
        for (const Value& entry : list.GetArray()) {
            const std::string textureName = stringMember(entry, "name");
            const bool ok = textureName == "ear" ? owner->addTextureList(textureName)
                                                 : owner->addTexture(textureName, stringMember(entry, "path"));
            if (!ok) return false;
        }
        return true;
    }

    bool loadGeometries(const Value& list) {
        if (!list.IsArray()) return true;
        for (const Value& entry : list.GetArray())
            if (!owner->addGeometry(stringMember(entry, "name"), stringMember(entry, "path"))) return false;
        return true;
    }

    void loadCamera(const Value& list) {
        if (!list.IsArray()) return;
        for (const Value& entry : list.GetArray()) {
            for (const char* key : {"proj_mat", "view_mat"}) {
                bool present = false;
                const std::string text = stringMember(entry, key, present);
                if (!present) continue;
                // Elements the entry does not give are those of the identity.
                Matrix4f m;
                readFloats(SplitString(text, ','), m.m, 16);
                if (std::strcmp(key, "proj_mat") == 0)
                    camera.setProjectionMatrix(m.m);
                else
                    camera.setViewMatrix(m.m);
            }
        }
    }

    void loadNodeList(const Value& list) {
        static const std::map<std::string, uint32_t> kCull = {{"BACK", 0}, {"FRONT", 1}, {"NONE", 2}};
        static const std::map<std::string, uint32_t> kBlend = {
            {"ZERO", 0}, {"ONE", 1}, {"SRC_ALPHA", 2}, {"INV_SRC_ALPHA", 3}, {"DEST_COLOR", 4}};
        static const std::map<std::string, uint32_t> kDepth = {{"LESS_EQUAL", 0}, {"LESS", 1},          {"EQUAL", 2},
                                                               {"GREATER", 3},    {"GREATER_EQUAL", 4}, {"ALWAYS", 5}};
        static const std::map<std::string, uint32_t> kTechnique = {{"default", 0}, {"phong", 1}, {"Particle", 2}};
        if (!list.IsArray()) return;
        for (const Value& entry : list.GetArray()) {
            const std::string type = stringMember(entry, "type");
            SceneNode* node = nullptr;
            if (type == "mesh") {
                auto* mesh = new MeshNode;
                mesh->name = stringMember(entry, "name");
                mesh->geometryName = stringMember(entry, "geometry");
                mesh->textureName = stringMember(entry, "texture");
                readBool(entry, "colorwritemask", mesh->colorWriteMask);
                readBool(entry, "scissortest", mesh->scissorTest);
                readBool(entry, "mulisampling", mesh->multisampling);
                readBool(entry, "alphatocoverage", mesh->alphaToCoverage);
                readEnum(entry, "cullmode", kCull, mesh->cullMode);
                readBool(entry, "blendmode", mesh->blending);
                readEnum(entry, "srcblendfunc", kBlend, mesh->sourceFactor);
                readEnum(entry, "destblendfunc", kBlend, mesh->destinationFactor);
                readBool(entry, "depthmask", mesh->depthWrites);
                readBool(entry, "depthtest", mesh->depthTest);
                readEnum(entry, "depthfunc", kDepth, mesh->depthFunc);
                readEnum(entry, "technique", kTechnique, mesh->technique);
                const std::vector<std::string> pieces = SplitString(stringMember(entry, "transform"), ',');
                if (pieces.size() == 9) {
                    float v[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
                    readFloats(pieces, v, 9);
                    const Vec3f t{v[0], v[1], v[2]}, r{v[3], v[4], v[5]}, s{v[6], v[7], v[8]};
                    mesh->setTransform(&t, &r, &s);
                } else {
                    Matrix4f m;
                    if (pieces.size() == 16) readFloats(pieces, m.m, 16);
                    mesh->setTransform(m);
                }
                node = mesh;
            } else if (type == "facemask") {
                node = new FaceMaskNode;
            } else if (type == "particle") {
                node = new ParticleNode;
            } else {
                continue;
            }
            node->id = nodes.add(node);
            if (node->type() == 0) listed.push_back(node->id);
        }
    }
};

Scene::Scene(SaffraFilter::Context* context) : d_(std::make_unique<Private>()) {
    d_->owner = this;
    d_->context = context;
}

Scene::~Scene() {
    for (auto& [key, t] : d_->textures) d_->destroyTexture(t);
    d_->textures.clear();
    for (auto& [key, list] : d_->textureLists)
        for (Texture* t : list) d_->destroyTexture(t);
    d_->textureLists.clear();
    for (auto& [key, g] : d_->geometries) delete g;
    d_->geometries.clear();
    // Every node the scene made goes with it, listed or not.
    for (SceneNode* node : d_->nodes.slots()) delete node;
    d_->listed.clear();
}

bool Scene::load(const std::string& text) {
    if (text.empty()) return false;
    rapidjson::Document doc;
    // Iterative parsing: a deeply nested text cannot exhaust the stack.
    doc.Parse<rapidjson::kParseIterativeFlag>(text.c_str(), text.size());
    if (doc.HasParseError() || !doc.IsObject() || doc.MemberCount() == 0) return true;
    static const Value kEmpty(rapidjson::kArrayType);
    for (auto it = doc.MemberBegin(); it != doc.MemberEnd(); ++it) {
        const std::string key(it->name.GetString(), it->name.GetStringLength());
        const Value& value = it->value.IsArray() ? it->value : kEmpty;
        if (key == "name") {
            d_->name = it->value.IsString() ? std::string(it->value.GetString(), it->value.GetStringLength()) : "";
        } else if (key == "textures") {
            if (!d_->loadTextures(value)) return false;
        } else if (key == "geometries") {
            if (!d_->loadGeometries(value)) return false;
        } else if (key == "camera") {
            d_->loadCamera(value);
        } else if (key == "nodes") {
            d_->loadNodeList(value);
        }
    }
    return true;
}

void Scene::setResDir(const std::string& dir) { d_->resDir = dir; }
std::string Scene::resDir() const { return d_->resDir; }

bool Scene::addTexture(const std::string& name, const std::string& path) {
    Texture* t = d_->loadTexture(name, path, "addTexture");
    auto [it, fresh] = d_->textures.emplace(name, t);
    if (!fresh) {
        d_->destroyTexture(it->second);
        it->second = t;
    }
    return true;
}

bool Scene::addTextureList(const std::string& name) {
    std::vector<Texture*> list;
    for (int i = 0; i < 50; ++i)
        list.push_back(d_->loadTexture(name, "ear_" + stringify<int>(i) + ".png", "addTextureList"));
    auto [it, fresh] = d_->textureLists.emplace(name, list);
    if (!fresh) {
        for (Texture* t : it->second) d_->destroyTexture(t);
        it->second = std::move(list);
    }
    return true;
}

bool Scene::addGeometry(const std::string& name, const std::string& path) {
    if (!readable(d_->resDir, path)) return false;
    std::ifstream file(d_->resDir + path, std::ios::binary);
    if (!file) return false;
    std::vector<SaffraFilter::ObjShape> shapes;
    std::string warn, err;
    if (!SaffraFilter::LoadObjShapes(shapes, nullptr, warn, err, file, nullptr, true)) return false;
    auto* geometry = new Geometry3D(d_->context);
    for (const SaffraFilter::ObjShape& s : shapes) {
        const uint32_t vertexCount = uint32_t(s.positions.size() / 3);
        std::vector<Vec3f> positions(vertexCount), normals;
        std::vector<Vec2f> texcoords;
        std::vector<Vec3us> triangles;
        for (uint32_t v = 0; v < vertexCount; ++v) {
            positions[v] = {s.positions[3 * v], s.positions[3 * v + 1], s.positions[3 * v + 2]};
            geometry->boxMin = {std::min(geometry->boxMin.x, positions[v].x),
                                std::min(geometry->boxMin.y, positions[v].y),
                                std::min(geometry->boxMin.z, positions[v].z)};
            geometry->boxMax = {std::max(geometry->boxMax.x, positions[v].x),
                                std::max(geometry->boxMax.y, positions[v].y),
                                std::max(geometry->boxMax.z, positions[v].z)};
        }
        if (s.normals.size() >= 3 && s.normals.size() >= size_t(vertexCount) * 3) {
            normals.resize(vertexCount);
            for (uint32_t v = 0; v < vertexCount; ++v)
                normals[v] = {s.normals[3 * v], s.normals[3 * v + 1], s.normals[3 * v + 2]};
        }
        if (s.texcoords.size() >= 2 && s.texcoords.size() >= size_t(vertexCount) * 2) {
            texcoords.resize(vertexCount);
            for (uint32_t v = 0; v < vertexCount; ++v)
                texcoords[v] = {s.texcoords[2 * v], 1.0f - s.texcoords[2 * v + 1]};
        }
        const uint32_t triangleCount = uint32_t(s.indices.size() / 3);
        if (s.indices.size() >= 3) {
            triangles.resize(triangleCount);
            for (uint32_t t = 0; t < triangleCount; ++t)
                triangles[t] = {s.indices[3 * t], s.indices[3 * t + 1], s.indices[3 * t + 2]};
        }
        geometry->addMeshData(positions.data(), normals.empty() ? nullptr : normals.data(),
                              texcoords.empty() ? nullptr : texcoords.data(), nullptr,
                              triangles.empty() ? nullptr : triangles.data(), vertexCount, triangleCount);
    }
    auto [it, fresh] = d_->geometries.emplace(name, geometry);
    if (!fresh) {
        delete it->second;
        it->second = geometry;
    }
    return true;
}

Texture* Scene::findTexture(const std::string& name) const {
    auto it = d_->textures.find(name);
    return it == d_->textures.end() ? nullptr : it->second;
}

Texture* Scene::findTextureinList(const std::string& name, int index) const {
    auto it = d_->textureLists.find(name);
    if (it == d_->textureLists.end() || index < 0 || size_t(index) >= it->second.size()) return nullptr;
    return it->second[size_t(index)];
}

Geometry3D* Scene::findGeometry3d(const std::string& name) const {
    auto it = d_->geometries.find(name);
    return it == d_->geometries.end() ? nullptr : it->second;
}

void Scene::removeTexture(const std::string& name) {
    auto it = d_->textures.find(name);
    if (it == d_->textures.end()) return;
    d_->destroyTexture(it->second);
    d_->textures.erase(it);
}

void Scene::removeGeometry(const std::string& name) {
    auto it = d_->geometries.find(name);
    if (it == d_->geometries.end()) return;
    delete it->second;
    d_->geometries.erase(it);
}

SceneNode* Scene::findNode(const char* name) const {
    if (!name) return nullptr;
    for (uint32_t id : d_->listed) {
        SceneNode* node = d_->nodes.get(id);
        if (node && node->name == name) return node;
    }
    return nullptr;
}

SceneNode* Scene::findNode(unsigned int id) const {
    if (id == 0 || d_->listed.empty() || d_->listed.back() < id) return nullptr;
    return d_->nodes.get(id);
}

void Scene::addNode(int id) {
    for (uint32_t listed : d_->listed)
        if (listed == uint32_t(id)) return;
    d_->listed.push_back(uint32_t(id));
    d_->listed.sort();
}

void Scene::removeNode(int id) {
    for (auto it = d_->listed.begin(); it != d_->listed.end(); ++it)
        if (*it == uint32_t(id)) {
            d_->listed.erase(it);
            return;
        }
}

const CachedPtrList<SceneNode*>& Scene::getAllNodes() const { return d_->nodes; }
const std::list<uint32_t>& Scene::getAllNodesIds() const { return d_->listed; }
Camera* Scene::camera() const { return &d_->camera; }
const std::string& Scene::name() const { return d_->name; }

}  // namespace Saffra3D
