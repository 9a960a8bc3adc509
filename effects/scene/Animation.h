#pragma once
// The component that plays animation clips on its entity and the entity's
// descendants: clips owned by name, a list of playing states (playing,
// fading in, fading out) advanced with the world time, and the blended pose
// written into local transforms and blend-shape weights.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "effects/scene/Component.h"

namespace SaffraFilter {

class Animation;
class AnimationClip;
class Transform;

enum AnimationPlayMode : int32_t { Once = 0, Loop = 1, PingPong = 2, Clamp = 3 };
// What getPlayState answers (scripts see "SF_AnimationPlayState_..." globals).
enum AnimationPlayState : int32_t { Stopped = 0, Playing = 1, Paused = 2 };

struct AnimationClipState {
    AnimationClip* clip = nullptr;
    int32_t fade = 0;
    float fadeLength = 0;
    float startTime = 0;
    float weight = 1;
    float time = 0;
    bool finished = false;
    float pendingTime = -1;
};

struct AnimationPrivate {
    Animation* owner = nullptr;
    std::map<std::string, std::unique_ptr<AnimationClip>> clips;
    std::vector<std::string> clipNames;
    std::map<std::string, Transform*> bones;
    bool playing = false;
    bool paused = false;
    bool bonesReady = false;
    AnimationPlayMode playMode = Loop;
    std::vector<AnimationClipState> states;
};

class Animation : public Component {
public:
    Animation();
    Animation(const Animation&) = delete;
    ~Animation() override;

    // Takes ownership; a different clip stored under the name is destroyed.
    bool addClip(const std::string& name, AnimationClip* clip);
    static bool MoveClip(const std::string& name, Animation* from, Animation* to);
    AnimationClip* getClip(const std::string& name) const;
    // An entry counts whatever it holds, as the count and the name list do.
    bool hasClip(const std::string& name) const { return d_->clips.count(name) != 0; }
    int getClipCount() const { return int(d_->clips.size()); }
    // Empty for an index outside the list.
    std::string getClipName(int index) const;

    void setPlayMode(AnimationPlayMode mode) { d_->playMode = mode; }
    AnimationPlayMode playMode() const { return d_->playMode; }
    void play(const std::string& name);
    void crossFade(const std::string& name, float fadeLength);
    void stop(const std::string& name = std::string());
    void pause(const std::string& name = std::string());
    void setTime(float time);
    // An AnimationPlayState: 0 stopped, 1 playing, 2 paused.
    int getPlayState() const;

    void initBones();
    void update() override;
    void sampleStates();
    const std::vector<AnimationClipState>& states() const { return d_->states; }

private:
    bool resumeIfPausedOn(AnimationClip* clip, float now);

    std::unique_ptr<AnimationPrivate> d_;
};

}  // namespace SaffraFilter
