#pragma once
// The flat interface of the legacy 3D scene: load a scene text into a
// context's legacy 3D engine, list, find, move and remove its nodes, read
// their boxes, set the camera and render with a touch record. Results are 0
// for success and 1 for failure. Matrices are 16 floats in column-major
// order; angles are in degrees. Runs on the caller's thread with the
// context's GL context current.

#include <cstdint>

namespace SaffraFilter {
class Context;
}

extern "C" {

// A touch point in (normalised device coordinates) and the placement of the
// last node found in view out.
struct AROperation {
    uint8_t touched;  // in: test the touch point; always 0 after a pass
    uint8_t hit;      // out: 1 when the touch hit a node
    float x;          // in: touch point; out: projected centre of the node
    float y;
    int32_t nodeId;  // out: id of the last node found in view
};

struct S3D_NodeInfo {
    char name[256];
    int32_t id;
};

int S3D_LoadScene(SaffraFilter::Context* ctx, const char* sceneText, const char* resDir, int* sceneIndex);
int S3D_ReleaseScene(SaffraFilter::Context* ctx, unsigned sceneIndex);
int S3D_GetNodeCount(SaffraFilter::Context* ctx, unsigned sceneIndex, unsigned int* count);
int S3D_GetNodeList(SaffraFilter::Context* ctx, unsigned sceneIndex, S3D_NodeInfo* nodes, unsigned capacity);
int S3D_FindNode(SaffraFilter::Context* ctx, unsigned sceneIndex, const char* name, int* nodeId);
int S3D_RemoveSceneNode(SaffraFilter::Context* ctx, unsigned sceneIndex, int nodeId);
int S3D_SetNodeTransform(SaffraFilter::Context* ctx, unsigned sceneIndex, int nodeId, float tx, float ty, float tz,
                         float rx, float ry, float rz, float sx, float sy, float sz);
int S3D_SetNodeTransformMatrix(SaffraFilter::Context* ctx, unsigned sceneIndex, int nodeId, const float* matrix);
int S3D_GetNodeTransform(SaffraFilter::Context* ctx, unsigned sceneIndex, int nodeId, float* tx, float* ty, float* tz,
                         float* rx, float* ry, float* rz, float* sx, float* sy, float* sz);
int S3D_GetNodeTransformMatrix(SaffraFilter::Context* ctx, unsigned sceneIndex, int nodeId, float* matrix);
int S3D_GetNodeBoundingBox(SaffraFilter::Context* ctx, unsigned sceneIndex, int nodeId, float* minimum, float* maximum);
int S3D_Render(SaffraFilter::Context* ctx, unsigned sceneIndex, unsigned mode, AROperation* op);
int S3D_SetViewport(SaffraFilter::Context* ctx, unsigned sceneIndex, unsigned x, unsigned y, unsigned width,
                    unsigned height);
int S3D_SetLookAt(SaffraFilter::Context* ctx, unsigned sceneIndex, float eyeX, float eyeY, float eyeZ, float targetX,
                  float targetY, float targetZ, float upX, float upY, float upZ);
int S3D_SetPerspective(SaffraFilter::Context* ctx, unsigned sceneIndex, float fovy, float aspect, float near,
                       float far);
int S3D_SetCameraMatrix(SaffraFilter::Context* ctx, unsigned sceneIndex, const float* view, const float* projection);
int S3D_GetCameraMatrix(SaffraFilter::Context* ctx, unsigned sceneIndex, float* view, float* projection);

}  // extern "C"
