#pragma once
// Secondary motion for a bone hierarchy of the scene runtime: every bone
// (and one end point past each leaf) is a particle integrated with Verlet
// steps at a fixed rate, pulled towards its rest pose, held at its bone
// length and pushed by colliders; the bones are then turned to point at
// their child particles. Colliders are spheres or capsules that keep
// particles outside or inside.

#include <cstdint>
#include <vector>

#include "effects/foundation/MathTypes.h"
#include "effects/model/AnimationCurve.h"
#include "effects/scene/Component.h"

namespace SaffraFilter {

class Transform;

class DynamicBoneCollider : public Component {
public:
    DynamicBoneCollider() = default;
    DynamicBoneCollider(const DynamicBoneCollider&) = default;
    ~DynamicBoneCollider() override = default;

    // Moves `position` out of (bound 0) or into (any other bound) the shape.
    void collide(Vec3f& position, float particleRadius);
    static void OutsideSphere(Vec3f& position, float particleRadius, const Vec3f& centre, float radius);
    static void InsideSphere(Vec3f& position, float particleRadius, const Vec3f& centre, float radius);
    static void OutsideCapsule(Vec3f& position, float particleRadius, const Vec3f& c0, const Vec3f& c1, float radius);
    static void InsideCapsule(Vec3f& position, float particleRadius, const Vec3f& c0, const Vec3f& c1, float radius);

    Vec3f center{0, 0, 0};
    float radius = 0.5f;
    float height = 0;
    int32_t direction = 0;
    int32_t bound = 0;
};

class DynamicBone : public Component {
public:
    struct Particle {
        Transform* transform = nullptr;
        int parentIndex = -1;
        float damping = 0, elasticity = 0, stiffness = 0, inert = 0, radius = 0;
        float boneLength = 0;
        Vec3f position{0, 0, 0};
        Vec3f prevPosition{0, 0, 0};
        Vec3f endOffset{0, 0, 0};
        Vec3f initLocalPosition{0, 0, 0};
        Quaternion initLocalRotation{0, 0, 0, 1};
    };

    DynamicBone() = default;
    // Member-wise: the parameters, independent copies of the curves, and the
    // link and particle lists by value (their elements shared).
    DynamicBone(const DynamicBone&) = default;
    ~DynamicBone() override = default;

    void update() override;
    void lateUpdate() override;
    void preUpdate() {}
    void setupParticles();
    void appendParticles(Transform* bone, int parentIndex, float boneLength);
    void checkDistance();
    void initTransforms();
    void updateDynamicBones(float dt);
    void updateParticles1();
    void updateParticles2();
    void applyParticlesToTransforms();
    void resetParticlesPosition();
    void skipUpdateParticles();
    void setWeight(float w);
    float getWeight() const { return weight_; }
    static Vec3f MirrorVector(const Vec3f& v, const Vec3f& axis);

    const std::vector<Particle>& particles() const { return particles_; }
    float accumulatedTime() const { return accumulatedTime_; }
    bool distantDisabled() const { return distantDisabled_; }

    Transform* root = nullptr;
    float updateRate = 30;
    int32_t updateMode = 0;
    float damping = 0.1f;
    AnimationCurve dampingDistrib{Free};
    float elasticity = 0.1f;
    AnimationCurve elasticityDistrib{Free};
    float stiffness = 0.1f;
    AnimationCurve stiffnessDistrib{Free};
    float inert = 0.1f;
    AnimationCurve inertDistrib{Free};
    float radius = 0;
    AnimationCurve radiusDistrib{Free};
    float endLength = 0;
    Vec3f endOffset{0, 0, 0};
    Vec3f gravity{0, 0, 0};
    Vec3f force{0, 0, 0};
    std::vector<DynamicBoneCollider*> colliders;
    std::vector<Transform*> exclusions;
    int32_t freezeAxis = 0;
    bool distantDisable = false;
    Transform* referenceObject = nullptr;
    float distanceToObject = 20;

private:
    // The particle's rest position relative to its parent particle, and the
    // bone length it keeps.
    Vec3f localOf(const Particle& p) const;
    float restLength(const Particle& p, const Particle& p0) const;
    // The stiffness limit: never farther from the rest pose than its share.
    static void limitStiffness(Particle& p, const Vec3f& restPos, float restLen, float s);
    static void keepLength(Particle& p, const Particle& p0, float restLen);

    Vec3f localGravity{0, 0, 0};
    Vec3f objectMove{0, 0, 0};
    Vec3f objectPrevPosition{0, 0, 0};
    float boneTotalLength = 0;
    float objectScale = 1;
    float accumulatedTime_ = 0;
    float weight_ = 1;
    bool distantDisabled_ = false;
    std::vector<Particle> particles_;
    bool particlesReady = false;
};

}  // namespace SaffraFilter
