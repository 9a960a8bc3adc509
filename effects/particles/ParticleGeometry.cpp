// Particles into geometry: one matrix per particle by render mode (camera
// facing, stretched along the velocity, horizontal, vertical, mesh), quad
// and mesh-copy vertices, 16-bit index patterns, instance records, and the
// grow-only GL buffers of a system.
#include <cmath>
#include <cstring>
#include <vector>

#include "effects/foundation/Utils.h"
#include "effects/particles/ParticleSystemData.h"
#include "platform/opengl/GL.h"

namespace SaffraFilter {

namespace {

const Vec3f kCorners[4] = {Vec3f(-0.5f, 0.5f, 0.5f), Vec3f(-0.5f, -0.5f, -0.5f), Vec3f(0.5f, -0.5f, -0.5f),
                           Vec3f(0.5f, 0.5f, 0.5f)};
const Vec2f kStretchedUV[4] = {Vec2f(0, 1), Vec2f(1, 1), Vec2f(1, 0), Vec2f(0, 0)};
const Vec2f kQuadUV[4] = {Vec2f(0, 0), Vec2f(0, 1), Vec2f(1, 1), Vec2f(1, 0)};

Vec3f unitOrZero(const Vec3f& v) {
    const float len = v.length();
    return len < 1e-6f ? Vec3f(0, 0, 0) : v * (1.0f / len);
}

Quaternion axisRotation(int axis, float angle, bool table) {
    const float s = table ? table_sinf(angle / 2) : std::sin(angle / 2);
    const float c = table ? table_cosf(angle / 2) : std::cos(angle / 2);
    return Quaternion(axis == 0 ? s : 0, axis == 1 ? s : 0, axis == 2 ? s : 0, c);
}

// Qy(ry) * Qx(rx) * Qz(rz): Z first, then X, then Y.
Quaternion eulerOf(const Vec3f& r, bool table) {
    return axisRotation(1, r.y, table) * axisRotation(0, r.x, table) * axisRotation(2, r.z, table);
}

}  // namespace

}  // namespace SaffraFilter

// The shared geometry, once per class.
#define PARTICLE_SYSTEM ParticleSystemData
namespace SaffraFilter {
#include "effects/particles/ParticleGeometrySteps.h"
}  // namespace SaffraFilter
#undef PARTICLE_SYSTEM
#define PARTICLE_SYSTEM ParticleSystemDataLegacy
namespace SaffraFilter {
#include "effects/particles/ParticleGeometrySteps.h"
}  // namespace SaffraFilter
#undef PARTICLE_SYSTEM

namespace SaffraFilter {

void ParticleSystemDataLegacy::UpdateInstanceStaticBuffer() {
    if (vertexBuffer && indexBuffer) return;
    std::vector<Vertex> quad;
    std::vector<uint16_t> indices;
    if (renderMode == 4) {
        const MeshView mesh = particleMesh();
        const std::vector<Vec3f>& meshPositions = mesh.positions;
        const std::vector<Vec2f>& meshUVs = mesh.uvs;
        const std::vector<Color>& meshColors = mesh.colors;
        const std::vector<uint16_t>& meshIndices = mesh.indices;
        // The sub-mesh itself, white where it has no colours; triangles naming
        // a vertex it does not have are left out.
        for (size_t j = 0; j < meshPositions.size() && j < 65536; ++j) {
            const Vec3f& v = meshPositions[j];
            const Vec2f uv = j < meshUVs.size() ? meshUVs[j] : Vec2f(0, 0);
            const Color c = j < meshColors.size() ? meshColors[j] : Color(1, 1, 1, 1);
            quad.push_back(Vertex{v.x, v.y, v.z, c.r, c.g, c.b, c.a, uv.x, uv.y});
        }
        for (size_t k = 0; k + 2 < meshIndices.size(); k += 3)
            if (meshIndices[k] < quad.size() && meshIndices[k + 1] < quad.size() && meshIndices[k + 2] < quad.size())
                indices.insert(indices.end(), {meshIndices[k], meshIndices[k + 1], meshIndices[k + 2]});
    } else {
        const bool stretched = renderMode == 1;
        for (int k = 0; k < 4; ++k) {
            const Vec2f t = stretched ? kStretchedUV[k] : kQuadUV[k];
            quad.push_back(Vertex{kCorners[k].x, kCorners[k].y, kCorners[k].z, 1, 1, 1, 1, t.x, t.y});
        }
        indices = {0, 1, 2, 0, 2, 3};
    }
    if (quad.empty() || indices.empty()) return;
    if (!vertexBuffer) {
        glGenBuffers(1, &vertexBuffer);
        glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
        vertexBufferSize = int32_t(quad.size() * sizeof(Vertex));
        glBufferData(GL_ARRAY_BUFFER, vertexBufferSize, quad.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    if (!indexBuffer) {
        GLint previous = 0;
        glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &previous);
        glGenBuffers(1, &indexBuffer);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
        indexBufferSize = int32_t(indices.size() * sizeof(uint16_t));
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, indexBufferSize, indices.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, GLuint(previous));
    }
}

void ParticleSystemDataLegacy::UpdateInstanceDynamicBuffer() {
    const int32_t bytes = particles.size() * int32_t(sizeof(VertexInstance));
    if (bytes <= 0) return;
    if (instanceBufferSize < bytes) {
        instanceBufferSize = bytes;
        if (!instanceBuffer) glGenBuffers(1, &instanceBuffer);
        glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer);
        glBufferData(GL_ARRAY_BUFFER, bytes, nullptr, GL_DYNAMIC_DRAW);
    }
    if (vertexData.size() < size_t(bytes)) vertexData.resize(size_t(bytes));
    FillInstanceBuffer(reinterpret_cast<VertexInstance*>(vertexData.data()));
    glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer);
    glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, vertexData.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

}  // namespace SaffraFilter
