#pragma once
// One legacy particle system attached to the tracked head: a node placed,
// turned and scaled in head-model space and drawn through the engine
// camera with the face's head pose over a copy of the frame, while the
// mouth is open, while it is closed, or always.

#include <memory>
#include <string>

#include "effects/face/FaceMeshSupport.h"

namespace SaffraFilter {

class ParticleSystemOld;

SF_FACE_MESH_FILTER(FaceParticleFilter, void restartAnimation() override; ParticleSystemOld * particleSystem() const;)

}  // namespace SaffraFilter
