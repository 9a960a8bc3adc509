#include "effects/physics/DynamicBone.h"

#include <algorithm>
#include <cmath>

#include "effects/scene/Entity.h"
#include "effects/scene/Transform.h"

namespace SaffraFilter {

namespace {

float clamp01(float v) { return std::max(0.0f, std::min(1.0f, v)); }

// Moves `position` to distance `R` from `c` along its own direction when
// `move` says so for its squared distance.
template <typename Test>
void pushTo(Vec3f& position, const Vec3f& c, float R, Test move) {
    const Vec3f d = position - c;
    const float dd = d.dot(d);
    if (move(dd, R * R)) position = c + d * (R / std::sqrt(dd));
}

// Pushes along the segment's normal to distance `R` from the nearest point.
template <typename Test>
void pushToCapsule(Vec3f& position, const Vec3f& c0, const Vec3f& c1, float R, Test move) {
    const Vec3f seg = c1 - c0, d = position - c0;
    const float t = seg.dot(d), ss = seg.dot(seg);
    if (t <= 0) {
        pushTo(position, c0, R, move);
    } else if (t >= ss) {
        pushTo(position, c1, R, move);
    } else if (ss > 0) {
        const Vec3f q = d - seg * (t / ss);
        const float qq = q.dot(q);
        if (move(qq, R * R)) {
            const float len = std::sqrt(qq);
            position = position + q * ((R - len) / len);
        }
    }
}

bool outside(float dd, float RR) { return dd > 0 && dd < RR; }
bool inside(float dd, float RR) { return dd > RR; }

// The bone's matrix moved to where its particle is.
Matrix4f placedAt(const Matrix4f& bone, const Vec3f& at) {
    Matrix4f m = bone;
    m.m[12] = at.x;
    m.m[13] = at.y;
    m.m[14] = at.z;
    return m;
}

}  // namespace

// ---- collider ----

void DynamicBoneCollider::OutsideSphere(Vec3f& position, float particleRadius, const Vec3f& centre, float r) {
    pushTo(position, centre, r + particleRadius, outside);
}

void DynamicBoneCollider::InsideSphere(Vec3f& position, float particleRadius, const Vec3f& centre, float r) {
    pushTo(position, centre, r - particleRadius, inside);
}

void DynamicBoneCollider::OutsideCapsule(Vec3f& position, float particleRadius, const Vec3f& c0, const Vec3f& c1,
                                         float r) {
    pushToCapsule(position, c0, c1, r + particleRadius, outside);
}

void DynamicBoneCollider::InsideCapsule(Vec3f& position, float particleRadius, const Vec3f& c0, const Vec3f& c1,
                                        float r) {
    pushToCapsule(position, c0, c1, r - particleRadius, inside);
}

void DynamicBoneCollider::collide(Vec3f& position, float particleRadius) {
    Transform* t = getTransform();
    if (!t) return;
    const Matrix4f& M = t->getLocalToWorldMatrix();
    const float r = std::fabs(M.m[0]) * radius;
    const float h = height * 0.5f - radius;
    if (h <= 0) {
        const Vec3f c = M.multiplyPoint3x4(center);
        if (bound == 0)
            OutsideSphere(position, particleRadius, c, r);
        else
            InsideSphere(position, particleRadius, c, r);
        return;
    }
    Vec3f c0 = center, c1 = center;
    switch (direction) {
        case 0:
            c0.x -= h, c1.x += h;
            break;
        case 1:
            c0.y -= h, c1.y += h;
            break;
        case 2:
            c0.z -= h, c1.z += h;
            break;
        default:
            break;
    }
    c0 = M.multiplyPoint3x4(c0);
    c1 = M.multiplyPoint3x4(c1);
    if (bound == 0)
        OutsideCapsule(position, particleRadius, c0, c1, r);
    else
        InsideCapsule(position, particleRadius, c0, c1, r);
}

// ---- bone chain ----

Vec3f DynamicBone::MirrorVector(const Vec3f& v, const Vec3f& axis) { return v - axis * (2 * v.dot(axis)); }

void DynamicBone::update() {
    if (particlesReady) return;
    particlesReady = true;
    setupParticles();
}

void DynamicBone::setupParticles() {
    particles_.clear();
    if (!root) return;
    localGravity = root->getWorldToLocalMatrix().multiplyDirection(gravity);
    Transform* self = getTransform();
    objectScale = self ? std::fabs(self->getLocalToWorldMatrix().m[0]) : 1.0f;
    objectPrevPosition = self ? self->getPosition() : Vec3f(0, 0, 0);
    objectMove = {0, 0, 0};
    boneTotalLength = 0;
    appendParticles(root, -1, 0);
    for (Particle& p : particles_) {
        p.damping = damping;
        p.elasticity = elasticity;
        p.stiffness = stiffness;
        p.inert = inert;
        p.radius = radius;
        if (boneTotalLength > 0) {
            const float t = p.boneLength / boneTotalLength;
            const std::pair<const AnimationCurve*, float*> scaled[] = {{&dampingDistrib, &p.damping},
                                                                       {&elasticityDistrib, &p.elasticity},
                                                                       {&stiffnessDistrib, &p.stiffness},
                                                                       {&inertDistrib, &p.inert},
                                                                       {&radiusDistrib, &p.radius}};
            for (const auto& [curve, value] : scaled)
                if (!curve->keys().empty()) *value *= curve->evaluate(t);
        }
        p.damping = clamp01(p.damping);
        p.elasticity = clamp01(p.elasticity);
        p.stiffness = clamp01(p.stiffness);
        p.inert = clamp01(p.inert);
        p.radius = std::max(p.radius, 0.0f);
    }
}

void DynamicBone::appendParticles(Transform* bone, int parentIndex, float boneLength) {
    Particle p;
    p.transform = bone;
    p.parentIndex = parentIndex;
    if (bone) {
        p.position = p.prevPosition = bone->getPosition();
        p.initLocalPosition = bone->getLocalPosition();
        p.initLocalRotation = bone->getLocalRotation();
    } else if (parentIndex >= 0) {
        Transform* pb = particles_[size_t(parentIndex)].transform;
        if (endLength > 0) {
            if (Transform* ppb = pb->getParent())
                p.endOffset = pb->getWorldToLocalMatrix().multiplyPoint3x4(pb->getPosition() * 2 - ppb->getPosition()) *
                              endLength;
            else
                p.endOffset = {endLength, 0, 0};
        } else {
            Transform* self = getTransform();
            const Vec3f offset = self ? self->getLocalToWorldMatrix().multiplyDirection(endOffset) : endOffset;
            p.endOffset = pb->getWorldToLocalMatrix().multiplyPoint3x4(offset + pb->getPosition());
        }
        p.position = p.prevPosition = pb->getLocalToWorldMatrix().multiplyPoint3x4(p.endOffset);
    }
    if (parentIndex >= 0) {
        Transform* pb = particles_[size_t(parentIndex)].transform;
        boneLength += (pb->getPosition() - p.position).length();
        p.boneLength = boneLength;
        boneTotalLength = std::max(boneTotalLength, boneLength);
    }
    const int index = int(particles_.size());
    particles_.push_back(p);
    if (!bone) return;
    if (bone->getChildCount() > 0) {
        // A copy: the recursion does not change the hierarchy, but the list is
        // the transform's own.
        const std::vector<Transform*> children = bone->children();
        for (Transform* child : children)
            if (std::find(exclusions.begin(), exclusions.end(), child) == exclusions.end())
                appendParticles(child, index, boneLength);
    } else if (endLength > 0 || endOffset.length() > 0.0001f) {
        appendParticles(nullptr, index, boneLength);
    }
}

void DynamicBone::checkDistance() {
    if (!distantDisable || !referenceObject) return;
    Transform* self = getTransform();
    if (!self) return;
    const Vec3f d = referenceObject->getPosition() - self->getPosition();
    const bool far = d.dot(d) > distanceToObject * distanceToObject;
    if (far == distantDisabled_) return;
    if (!far) resetParticlesPosition();
    distantDisabled_ = far;
}

void DynamicBone::initTransforms() {
    for (const Particle& p : particles_) {
        if (!p.transform) continue;
        p.transform->setLocalPosition(p.initLocalPosition);
        p.transform->setLocalRotation(p.initLocalRotation);
    }
}

void DynamicBone::lateUpdate() {
    checkDistance();
    if (weight_ <= 0 || (distantDisable && distantDisabled_)) return;
    initTransforms();
    updateDynamicBones(TimeManager::GetDeltaTime());
}

void DynamicBone::updateDynamicBones(float dt) {
    if (!root) return;
    Transform* self = getTransform();
    if (self) {
        objectScale = std::fabs(self->getLocalToWorldMatrix().m[0]);
        objectMove = self->getPosition() - objectPrevPosition;
        objectPrevPosition = self->getPosition();
    }
    int steps = 1;
    if (updateRate > 0) {
        const float interval = 1.0f / updateRate;
        accumulatedTime_ += dt;
        steps = 0;
        while (steps < 3 && accumulatedTime_ >= interval) {
            accumulatedTime_ -= interval;
            ++steps;
        }
        if (steps == 3) accumulatedTime_ = 0;  // a slow frame: the rest is dropped
    }
    for (int i = 0; i < steps; ++i) {
        updateParticles1();
        updateParticles2();
        objectMove = {0, 0, 0};
    }
    applyParticlesToTransforms();
}

void DynamicBone::updateParticles1() {
    const Vec3f g = gravity;
    const Vec3f gdir = g.length() < 1e-6f ? Vec3f(0, 0, 0) : g.normalized();
    const Vec3f rf = root->getLocalToWorldMatrix().multiplyDirection(localGravity);
    const Vec3f pf = gdir * std::max(gdir.dot(rf), 0.0f);
    const Vec3f F = (g - pf + force) * objectScale;
    for (Particle& p : particles_) {
        if (p.parentIndex < 0) {
            p.prevPosition = p.position;
            p.position = p.transform->getPosition();
            continue;
        }
        const Vec3f v = p.position - p.prevPosition;
        const Vec3f rmove = objectMove * p.inert;
        p.prevPosition = p.position + rmove;
        p.position = p.position + v * (1 - p.damping) + F + rmove;
    }
}

Vec3f DynamicBone::localOf(const Particle& p) const {
    return p.transform ? p.transform->getLocalPosition() : p.endOffset;
}

float DynamicBone::restLength(const Particle& p, const Particle& p0) const {
    if (p.transform) return (p0.transform->getPosition() - p.transform->getPosition()).length();
    return p0.transform->getLocalToWorldMatrix().multiplyDirection(p.endOffset).length();
}

void DynamicBone::limitStiffness(Particle& p, const Vec3f& restPos, float restLen, float s) {
    const Vec3f d = restPos - p.position;
    const float len = d.length();
    const float maxLen = restLen * (1 - s) * 2;
    if (len > maxLen) p.position = p.position + d * ((len - maxLen) / len);
}

void DynamicBone::keepLength(Particle& p, const Particle& p0, float restLen) {
    const Vec3f dd = p0.position - p.position;
    const float len = dd.length();
    if (len > 0) p.position = p.position + dd * ((len - restLen) / len);
}

void DynamicBone::updateParticles2() {
    for (size_t i = 1; i < particles_.size(); ++i) {
        Particle& p = particles_[i];
        const Particle& p0 = particles_[size_t(p.parentIndex)];
        const float restLen = restLength(p, p0);
        const float s = 1 + (p.stiffness - 1) * weight_;
        if (s > 0 || p.elasticity > 0) {
            const Vec3f restPos =
                placedAt(p0.transform->getLocalToWorldMatrix(), p0.position).multiplyPoint3x4(localOf(p));
            p.position = p.position + (restPos - p.position) * p.elasticity;
            if (s > 0) limitStiffness(p, restPos, restLen, s);
        }
        for (DynamicBoneCollider* c : colliders) {
            if (!c || !c->getEntity() || !c->getEntity()->isActiveInTree()) continue;
            c->collide(p.position, p.radius * objectScale);
        }
        keepLength(p, p0, restLen);
    }
}

void DynamicBone::applyParticlesToTransforms() {
    for (size_t i = 1; i < particles_.size(); ++i) {
        Particle& p = particles_[i];
        const Particle& p0 = particles_[size_t(p.parentIndex)];
        if (p0.transform->getChildCount() <= 1) {
            const Vec3f u = p0.transform->getLocalToWorldMatrix().multiplyDirection(localOf(p));
            const Vec3f w = p.position - p0.position;
            const Quaternion rot = Quaternion::FromToRotation(u, w);
            p0.transform->setRotation(rot * p0.transform->getRotation());
        }
        if (p.transform) p.transform->setPosition(p.position);
    }
}

void DynamicBone::resetParticlesPosition() {
    for (Particle& p : particles_) {
        if (p.transform)
            p.position = p.transform->getPosition();
        else
            p.position =
                particles_[size_t(p.parentIndex)].transform->getLocalToWorldMatrix().multiplyPoint3x4(p.endOffset);
        p.prevPosition = p.position;
    }
    if (Transform* self = getTransform()) objectPrevPosition = self->getPosition();
}

void DynamicBone::skipUpdateParticles() {
    for (size_t i = 0; i < particles_.size(); ++i) {
        Particle& p = particles_[i];
        if (p.parentIndex < 0) {
            p.prevPosition = p.position;
            p.position = p.transform->getPosition();
            continue;
        }
        p.prevPosition = p.prevPosition + objectMove;
        p.position = p.position + objectMove;
        const Particle& p0 = particles_[size_t(p.parentIndex)];
        const float restLen = restLength(p, p0);
        const float s = 1 + (p.stiffness - 1) * weight_;
        if (s > 0) {
            limitStiffness(p, placedAt(p0.transform->getLocalToWorldMatrix(), p0.position).multiplyPoint3x4(localOf(p)),
                           restLen, s);
        }
        keepLength(p, p0, restLen);
    }
}

void DynamicBone::setWeight(float w) {
    if (w == weight_) return;
    if (w == 0)
        initTransforms();
    else if (weight_ == 0)
        resetParticlesPosition();
    weight_ = w;
}

}  // namespace SaffraFilter
