#pragma once
// A small augmented-reality scene over the camera picture: the nodes of a
// legacy 3D scene file spin and drift in front of the tracked camera, each
// with a flare of particles, and a tap catches the node it lands on. The
// frame data carries the camera pose and the tap in, and the node on
// screen and whether the tap caught it back out; a caught node leaves the
// scene.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "effects/engine/BaseFilter.h"
#include "effects/filters/FilterSupport.h"

namespace SaffraFilter {

class Ar3DFilterPrivate;

// Ext data: a mode (1 loads the scene, anything else only unloads), the
// scene file and the folder it and its resources are in (ending with a
// separator).
struct Ar3DExtData {
    int32_t mode;
    char sceneFile[1024];
    char resourceDir[1024];
};
static_assert(sizeof(Ar3DExtData) == 2052, "the AR scene block is 2052 bytes");

struct Ar3DNodeRecord {
    uint32_t id = 0;
    Vec3f position{0, 0, 0};
    Vec3f rotation{0, 0, 0};  // degrees
    Vec3f scale{1, 1, 1};
    Matrix4f matrix;
};

// x and y both in [-1, 1] (normalised device coordinates).
bool ptInScreen(const Vec3f& p);

class Ar3DFilter : public BaseFilter {
public:
    Ar3DFilter();
    Ar3DFilter(const std::string& sceneFile, const std::string& resourceDir);
    ~Ar3DFilter() override;
    SF_FILTER_FACTORY(Ar3DFilter)
    bool isAllowSameInputOutput() const override { return false; }
    // The camera pose and the tap come with every frame; nothing is asked of
    // the tracker.
    unsigned requiredFrameData() const override { return 0; }
    using BaseFilter::applyRGBA;
    void applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) override;
    void setExtData(const void* data) override;
    void rmvNode(uint32_t, uint32_t) override {}
    void setRdmNode(uint32_t) override {}
    void initRenderer() override;
    void tearDown() override;
    void onApplyParams() override {}

    bool loadScene();
    void setCurrentNode(const std::string& name);
    const std::string& currentNode() const;
    int sceneId() const;
    const std::map<std::string, Ar3DNodeRecord>& nodesMap() const;
    uint32_t getNodeId(const std::string& name) const;
    // a + r * 2^-31 * (b - a) for a fresh 31-bit random r.
    float randomFloatBetween(float a, float b);
    // The frame's camera, the projection, and every node's spin and drift.
    void updateMVMatrix(const _SF_FrameData* frameData);
    // The particle systems by node id (for inspection).
    size_t particleSystemCount() const;
    // Live particles of the system of a node id, 0 for an id without one.
    size_t liveParticles(uint32_t nodeId) const;

    // The particles step on the process's processor time (microseconds);
    // tests put their own clock here, an empty function restores it.
    static void setProcessorClock(std::function<uint64_t()> clock);
    static uint64_t processorClock();

private:
    std::unique_ptr<Ar3DFilterPrivate> d_;
};

}  // namespace SaffraFilter
