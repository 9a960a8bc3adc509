#pragma once
// Simple objects of the legacy node engine's scene: a textured cube, a
// textured sphere (or a resource mesh), a circle outline, a line segment,
// the edges of a box and a textured resource mesh. Textures and meshes are
// looked up by name in the engine's resources at every draw.

#include <string>
#include <vector>

#include "effects/render/Node.h"
#include "platform/opengl/GL.h"

namespace SaffraFilter {

class MeshLegacy;

class Box : public Node {
public:
    Box(float size, Context* context);
    ~Box() override;
    void render(Context* context) override;

private:
    float size_;
    int triangleCount_ = 12;
    GLuint vertexBuffer_ = 0;
};

class Ball : public Node {
public:
    explicit Ball(Context* context);
    Ball(float radius, Context* context);
    Ball(const std::string& meshName, const std::string& textureName, Context* context);
    ~Ball() override;
    int genSphere(int slices, float radius);
    void copy(Ball* other);
    void render(Context* context) override;

private:
    GLuint positions_ = 0, normals_ = 0, texCoords_ = 0, indices_ = 0;
    int indexCount_ = 0;
    bool isCopy_ = false;
    std::string meshName_, textureName_;
};

class Circle : public Node {
public:
    Circle(float radius, const Vec3f& centre, Context* context);
    ~Circle() override;
    void setRadius(float radius, const Vec3f& centre);
    void render(Context* context) override;
    int floatCount() const { return floatCount_; }

private:
    GLuint vertexBuffer_ = 0;
    int floatCount_ = 0;
    float radius_ = 0;
    Vec3f centre_{0, 0, 0};
};

class Line : public Node {
public:
    Line(const Vec3f& from, const Vec3f& to, Context* context);
    ~Line() override;
    void setPoint(const Vec3f& from, const Vec3f& to);
    void render(Context* context) override;
    void render(Context* context, const Matrix4f& matrix);
    bool built() const { return vertexBuffer_ != 0; }

private:
    GLuint vertexBuffer_ = 0;
    Vec3f from_{0, 0, 0}, to_{0, 0, 0};
};

class BBox : public Node {
public:
    BBox(const BoundingBox& box, Context* context);
    ~BBox() override;
    void setBBox(const BoundingBox& box);
    void render(Context* context) override;

private:
    std::vector<Line*> lines_;
};

class Model : public Node {
public:
    Model(const std::string& meshName, const std::string& textureName, Context* context);
    ~Model() override = default;
    using Node::update;
    void update(const std::string& meshName, const std::string& textureName);
    MeshLegacy* getMesh() const;
    void render(Context* context) override;

private:
    std::string meshName_, textureName_;
};

}  // namespace SaffraFilter
