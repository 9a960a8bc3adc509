#pragma once
// The abstract component that draws geometry with materials (one material
// per submesh). It sits on its world's renderer list from construction to
// destruction; the subclasses supply vertex and index buffers.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "effects/scene/Component.h"

namespace SaffraFilter {

class Material;
class Program;
class RenderCamera;
class World;

class Renderer : public Component {
public:
    struct VertexBuffer {
        uint32_t buffer = 0;
        std::string name;
        int32_t size = 0;
        uint32_t type = 0;
        int32_t stride = 0;
        int32_t offset = 0;
        uint32_t divisor = 0;
    };
    struct IndexBuffer {
        uint32_t buffer = 0;
        uint32_t mode = 0;
        int32_t count = 0;
        uint32_t type = 0;
        int32_t offset = 0;
    };

    Renderer();
    Renderer(const Renderer&) = delete;
    ~Renderer() override;

    void clone(Object* other) override;

    virtual void fillVertexBuffer(int submesh, std::vector<VertexBuffer>& out) = 0;
    virtual void fillIndexBuffer(int submesh, IndexBuffer& out) = 0;
    virtual bool isDrawInstanced() { return false; }
    virtual int getInstanceCount() { return 0; }
    virtual void applyProgram(Program*) {}

    int getQueue() const;
    std::shared_ptr<Material> getSharedMaterial() const;
    void setSharedMaterial(const std::shared_ptr<Material>& material);
    void setSharedMaterials(const std::vector<std::shared_ptr<Material>>& materials);
    const std::vector<std::shared_ptr<Material>>& sharedMaterials() const { return materials_; }
    Material* getMaterial() const;
    std::vector<Material*> getMaterials() const;

    // Every renderer of the camera's world, opaque queues first.
    static void Render(RenderCamera* camera);
    void render(RenderCamera* camera, int index);
    // Pass -1 draws every pass of the material's shader.
    void drawInCamera(RenderCamera* camera, Material* material, int submesh, int pass);

    World* world() const { return world_; }
    void detachWorld() { world_ = nullptr; }

protected:
    void markWorldForSorting();

private:
    std::vector<std::shared_ptr<Material>> materials_;
    World* world_;
};

}  // namespace SaffraFilter
