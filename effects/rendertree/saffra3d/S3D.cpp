#include "effects/rendertree/saffra3d/S3D.h"

#include <cstring>
#include <exception>

#include "effects/foundation/Log.h"
#include "effects/render/Context.h"
#include "effects/rendertree/saffra3d/Camera.h"
#include "effects/rendertree/saffra3d/Engine.h"
#include "effects/rendertree/saffra3d/Geometry3D.h"
#include "effects/rendertree/saffra3d/Renderer.h"
#include "effects/rendertree/saffra3d/Scene.h"
#include "effects/rendertree/saffra3d/SceneNode.h"

using namespace Saffra3D;

namespace {

// Nothing thrown inside (an allocation failing, say) crosses the C boundary:
// it becomes a failure.
template <typename F>
int guarded(F&& f) {
    try {
        return f();
    } catch (const std::exception& e) {
        SaffraFilter::_LogError("SaffraFilter", "S3D call failed: %s", e.what());
    } catch (...) {
        SaffraFilter::_LogError("SaffraFilter", "S3D call failed");
    }
    return 1;
}

Scene* sceneOf(SaffraFilter::Context* ctx, unsigned index) {
    return ctx ? ctx->s3dEngine()->findScene(index) : nullptr;
}

SceneNode* nodeOf(SaffraFilter::Context* ctx, unsigned index, int id) {
    Scene* scene = sceneOf(ctx, index);
    return scene && id > 0 ? scene->findNode(unsigned(id)) : nullptr;
}

}  // namespace

extern "C" {

int S3D_LoadScene(SaffraFilter::Context* ctx, const char* text, const char* resDir, int* sceneIndex) {
    if (!sceneIndex) return 1;
    return guarded([&] {
        *sceneIndex = -1;
        if (!ctx) return 1;
        *sceneIndex = int(ctx->s3dEngine()->createScene(text ? text : "", resDir ? resDir : ""));
        return 0;
    });
}

int S3D_ReleaseScene(SaffraFilter::Context* ctx, unsigned sceneIndex) {
    if (!ctx) return 0;
    return guarded([&] {
        ctx->s3dEngine()->removeScene(sceneIndex);
        return 0;
    });
}

int S3D_GetNodeCount(SaffraFilter::Context* ctx, unsigned sceneIndex, unsigned int* count) {
    if (!count) return 1;
    return guarded([&] {
        Scene* scene = sceneOf(ctx, sceneIndex);
        if (!scene) return 1;
        *count = unsigned(scene->getAllNodesIds().size());
        return 0;
    });
}

int S3D_GetNodeList(SaffraFilter::Context* ctx, unsigned sceneIndex, S3D_NodeInfo* nodes, unsigned capacity) {
    return guarded([&] {
        Scene* scene = sceneOf(ctx, sceneIndex);
        if (!scene) return 1;
        const auto& slots = scene->getAllNodes().slots();
        if (capacity < slots.size() || (!nodes && !slots.empty())) return 1;
        for (size_t k = 0; k < slots.size(); ++k) {
            S3D_NodeInfo& info = nodes[k];
            std::memset(info.name, 0, sizeof info.name);
            info.id = int32_t(k + 1);
            if (slots[k]) std::strncpy(info.name, slots[k]->name.c_str(), sizeof info.name - 1);
        }
        return 0;
    });
}

int S3D_FindNode(SaffraFilter::Context* ctx, unsigned sceneIndex, const char* name, int* nodeId) {
    return guarded([&] {
        Scene* scene = sceneOf(ctx, sceneIndex);
        if (!nodeId || !scene) return 0;
        SceneNode* node = scene->findNode(name);
        // -1 says "no such node" rather than leaving the caller's value.
        *nodeId = node ? int(node->id) : -1;
        return 0;
    });
}

int S3D_RemoveSceneNode(SaffraFilter::Context* ctx, unsigned sceneIndex, int nodeId) {
    if (sceneIndex == 0 || nodeId <= 0) return 1;
    return guarded([&] {
        Scene* scene = sceneOf(ctx, sceneIndex);
        if (!scene) return 1;
        scene->removeNode(nodeId);
        return 0;
    });
}

int S3D_SetNodeTransform(SaffraFilter::Context* ctx, unsigned sceneIndex, int nodeId, float tx, float ty, float tz,
                         float rx, float ry, float rz, float sx, float sy, float sz) {
    return guarded([&] {
        SceneNode* node = nodeOf(ctx, sceneIndex, nodeId);
        if (!node) return 1;
        const Vec3f t{tx, ty, tz}, r{rx, ry, rz}, s{sx, sy, sz};
        node->setTransform(&t, &r, &s);
        return 0;
    });
}

int S3D_SetNodeTransformMatrix(SaffraFilter::Context* ctx, unsigned sceneIndex, int nodeId, const float* matrix) {
    return guarded([&] {
        SceneNode* node = nodeOf(ctx, sceneIndex, nodeId);
        if (!node || !matrix) return 1;
        Matrix4f m;
        std::memcpy(m.m, matrix, sizeof m.m);
        node->setTransform(m);
        return 0;
    });
}

int S3D_GetNodeTransform(SaffraFilter::Context* ctx, unsigned sceneIndex, int nodeId, float* tx, float* ty, float* tz,
                         float* rx, float* ry, float* rz, float* sx, float* sy, float* sz) {
    return guarded([&] {
        SceneNode* node = nodeOf(ctx, sceneIndex, nodeId);
        if (!node) return 1;
        Vec3f t, r, s;
        node->getTransform(t, r, s);
        float* out[9] = {tx, ty, tz, rx, ry, rz, sx, sy, sz};
        const float values[9] = {t.x, t.y, t.z, r.x, r.y, r.z, s.x, s.y, s.z};
        for (int k = 0; k < 9; ++k)
            if (out[k]) *out[k] = values[k];
        return 0;
    });
}

int S3D_GetNodeTransformMatrix(SaffraFilter::Context* ctx, unsigned sceneIndex, int nodeId, float* matrix) {
    return guarded([&] {
        SceneNode* node = nodeOf(ctx, sceneIndex, nodeId);
        if (!node) return 1;
        if (matrix) std::memcpy(matrix, node->getTransMatrix()->m, 16 * sizeof(float));
        return 0;
    });
}

int S3D_GetNodeBoundingBox(SaffraFilter::Context* ctx, unsigned sceneIndex, int nodeId, float* minimum,
                           float* maximum) {
    return guarded([&] {
        Scene* scene = sceneOf(ctx, sceneIndex);
        SceneNode* node = nodeOf(ctx, sceneIndex, nodeId);
        if (!node || node->type() != 0) return 1;
        Geometry3D* geometry = scene->findGeometry3d(static_cast<MeshNode*>(node)->geometryName);
        if (!geometry) return 1;
        const float lo[3] = {geometry->boxMin.x, geometry->boxMin.y, geometry->boxMin.z};
        const float hi[3] = {geometry->boxMax.x, geometry->boxMax.y, geometry->boxMax.z};
        if (minimum) std::memcpy(minimum, lo, sizeof lo);
        if (maximum) std::memcpy(maximum, hi, sizeof hi);
        return 0;
    });
}

int S3D_Render(SaffraFilter::Context* ctx, unsigned sceneIndex, unsigned mode, AROperation* op) {
    return guarded([&] {
        Scene* scene = sceneOf(ctx, sceneIndex);
        if (!scene) return 1;
        ctx->s3dEngine()->renderer()->render(scene, mode, op);
        return 0;
    });
}

int S3D_SetViewport(SaffraFilter::Context* ctx, unsigned sceneIndex, unsigned x, unsigned y, unsigned width,
                    unsigned height) {
    return guarded([&] {
        Scene* scene = sceneOf(ctx, sceneIndex);
        if (!scene) return 1;
        scene->camera()->setViewport(x, y, width, height);
        return 0;
    });
}

int S3D_SetLookAt(SaffraFilter::Context* ctx, unsigned sceneIndex, float ex, float ey, float ez, float tx, float ty,
                  float tz, float ux, float uy, float uz) {
    return guarded([&] {
        Scene* scene = sceneOf(ctx, sceneIndex);
        if (!scene) return 1;
        scene->camera()->setLookAt(ex, ey, ez, tx, ty, tz, ux, uy, uz);
        return 0;
    });
}

int S3D_SetPerspective(SaffraFilter::Context* ctx, unsigned sceneIndex, float fovy, float aspect, float near,
                       float far) {
    return guarded([&] {
        Scene* scene = sceneOf(ctx, sceneIndex);
        if (!scene) return 1;
        scene->camera()->setPerspective(fovy, aspect, near, far);
        return 0;
    });
}

int S3D_SetCameraMatrix(SaffraFilter::Context* ctx, unsigned sceneIndex, const float* view, const float* projection) {
    return guarded([&] {
        Scene* scene = sceneOf(ctx, sceneIndex);
        if (!scene) return 1;
        if (view) scene->camera()->setViewMatrix(view);
        if (projection) scene->camera()->setProjectionMatrix(projection);
        return 0;
    });
}

int S3D_GetCameraMatrix(SaffraFilter::Context* ctx, unsigned sceneIndex, float* view, float* projection) {
    return guarded([&] {
        Scene* scene = sceneOf(ctx, sceneIndex);
        if (!scene) return 1;
        if (view) std::memcpy(view, scene->camera()->viewMat()->m, 16 * sizeof(float));
        if (projection) std::memcpy(projection, scene->camera()->projMat()->m, 16 * sizeof(float));
        return 0;
    });
}

}  // extern "C"
