#pragma once
// The clip player of a legacy model: clips by name, every animated bone name
// bound to the transform of the model node of that name, and the posing of
// those bones from one clip at one time. The caller does the timing.

#include <map>
#include <string>
#include <vector>

#include "effects/model/MeshData.h"

namespace SaffraFilter {

class AnimationLegacy;
class NodeTransform;
class RendererNode;

struct AnimationLegacyPrivate {
    AnimationLegacy* owner = nullptr;
    std::map<std::string, Animation3DData*> clips;  // owned
    std::map<std::string, NodeTransform*> bones;    // not owned; null without a node of that name
};

class AnimationLegacy {
public:
    AnimationLegacy();
    ~AnimationLegacy();
    AnimationLegacy(const AnimationLegacy&) = delete;
    AnimationLegacy& operator=(const AnimationLegacy&) = delete;

    // Takes the record unless the name is taken already (then false, and the
    // caller keeps it).
    bool addClip(const std::string& name, Animation3DData* data);
    void initBones(const std::vector<RendererNode*>& nodes);
    std::vector<std::string> getClips() const;
    bool hasClip(const std::string& name) const;
    Animation3DData* getClip(const std::string& name) const;
    void updateBones(const std::string& name, float time);

private:
    AnimationLegacyPrivate* d_;
};

}  // namespace SaffraFilter
