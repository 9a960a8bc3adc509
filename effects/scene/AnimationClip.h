#pragma once
// One named animation of a node hierarchy: for every animated node (its path
// below the animated entity) the curves of each channel. The clip owns its
// curves.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "effects/filters/Archive.h"
#include "effects/scene/Object.h"

namespace SaffraFilter {

class Animation;
class AnimationClip;
class AnimationCurve;

enum AnimationCurveType : int32_t {
    PositionX = 0,
    PositionY = 1,
    PositionZ = 2,
    ScaleX = 3,
    ScaleY = 4,
    ScaleZ = 5,
    Rotation = 10,
    BlendShapeWeight = 11,
};

struct AnimationCurveBind {
    std::string name;
    // Owned by the clip; shared so that copies of a bind list stay valid.
    std::shared_ptr<AnimationCurve> curve;
};

using NodeAnimationSet = std::map<std::string, std::map<int32_t, std::vector<AnimationCurveBind>>>;

struct AnimationClipPrivate {
    AnimationClip* owner = nullptr;
    NodeAnimationSet nodes;
    Animation* animation = nullptr;
};

class AnimationClip : public Object, public Archive::Serializable {
public:
    AnimationClip();
    ~AnimationClip() override;

    // Takes ownership of the curve; false for a null curve.
    bool addCurve(const std::string& path, const std::string& bindName, int32_t type, AnimationCurve* curve);
    AnimationCurve* getCurve(const std::string& path, int32_t type) const;
    std::vector<AnimationCurveBind> getCurves(const std::string& path, int32_t type) const;
    float getTimeLength() const;
    static int getFrameRate() { return 12; }
    bool isEmpty() const { return d_->nodes.empty(); }
    void clearCurves();
    void setAnimation(Animation* animation) { d_->animation = animation; }
    Animation* animation() const { return d_->animation; }
    const NodeAnimationSet& getNodeAnimationSet() const { return d_->nodes; }

    int writeObject(Archive& archive) override;
    int readObject(Archive& archive) override;

private:
    std::unique_ptr<AnimationClipPrivate> d_;
};

}  // namespace SaffraFilter
