#pragma once
// What the filters that place one legacy particle system in a tracked
// space share (the head of the face particles, the camera's world of the
// AR particles): the placement parameters and the node's turn, the stored
// particle setting taken within the record's fields, the particle texture
// from the engine's cache, and the frame drawn over a copy of the input.

#include <memory>
#include <string>

#include "effects/engine/BaseFilter.h"
#include "effects/foundation/MathTypes.h"
#include "effects/particles/ParticleParams.h"

namespace SaffraFilter {

class ParticleSystemOld;
class Texture;

// The node's turn: about z first, then x, then y (degrees).
Quaternion ParticleNodeRotation(float xDegrees, float yDegrees, float zDegrees);

class ParticleAttachment {
public:
    ParticleAttachment();
    ~ParticleAttachment();
    ParticleAttachment(const ParticleAttachment&) = delete;
    ParticleAttachment& operator=(const ParticleAttachment&) = delete;

    // "translate_x/y/z", "rotate_x/y/z" and "scale".
    void insertParams(BaseFilter& filter);
    // The setting's id, second word, counted values (at most 20) and text;
    // with id 0 also the trigger settings.
    void store(const _SF_ParticleFilterExtraData& record);
    // The context and the renderer's texture.
    void attach(BaseFilter& filter);
    // Placement from the parameters, then the stored setting (id 12: the
    // texture named by its text).
    void apply(BaseFilter& filter);
    // The input copied to the output and the system advanced and drawn
    // there with the engine camera as it is set; in debug mode again into
    // `debug` with its debug drawing.
    void render(BaseFilter& filter, Texture* in, Texture* out, Texture* debug);
    void restart();
    void release();

    ParticleSystemOld* system() const { return system_.get(); }
    _SF_ParticleFilterExtraData& record() { return ext_; }

private:
    void useTexture(BaseFilter& filter, const std::string& name);
    _SF_ParticleFilterExtraData ext_;
    std::unique_ptr<ParticleSystemOld> system_;
    int params_[7] = {};
};

}  // namespace SaffraFilter
