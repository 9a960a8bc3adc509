#include "effects/particles/ParticleEmitter.h"

#include <cmath>

#include "effects/particles/ParticleSystemOld.h"
#include "effects/rendertree/Attribute.h"
#include "effects/rendertree/Primitives.h"

namespace SaffraFilter {

namespace {

constexpr float kDeg = 0.017453292f;

// A fresh uniform draw in [0, 1) from the current system's generator.
float u() { return float(pa_rand()) * 4.656613e-10f; }

Vec3f normalisedOrZero(const Vec3f& v) {
    const float len = v.length();
    return len < 1e-6f ? Vec3f(0, 0, 0) : v * (1.0f / len);
}

// Replaces `slot` by `a`, which takes the old one's name.
void replace(std::unique_ptr<Attribute>& slot, Attribute* a) {
    if (!a) return;
    if (slot) a->setName(slot->name());
    slot.reset(a);
}

// Reads a float attribute that may be written as a number or as a random
// object: the random form replaces a constant first.
void readFloatAttribute(Archive& a, std::unique_ptr<Attribute>& slot) {
    const std::string name = slot->name();
    if (a.beginReadObject(name.c_str())) {
        const bool random = a.readString("type", "") == "random";
        a.endReadObject();
        if (random && slot->kind() != 1) slot.reset(new AttributeRandom(0, 0, name));
    }
    slot->readObject(a);
}

void readColorAttribute(Archive& a, std::unique_ptr<Attribute>& slot) {
    const std::string name = slot->name();
    if (a.beginReadObject(name.c_str())) {
        const bool random = a.readString("type", "") == "random";
        a.endReadObject();
        if (random && slot->kind() != 4)
            slot.reset(new AttributeColorRandom(Vec4f(0, 0, 0, 0), Vec4f(0, 0, 0, 0), name));
    }
    slot->readObject(a);
}

}  // namespace

struct ParticleEmitter::Private {
    std::unique_ptr<Attribute> velocity{new AttributeConstant(2, "velocity")};
    std::unique_ptr<Attribute> timeToLive{new AttributeConstant(1, "time_to_live")};
    std::unique_ptr<Attribute> scale{new AttributeConstant(1, "scale")};
    std::unique_ptr<Attribute> startColor{new AttributeColorConstant(Vec4f(255, 255, 255, 255), "start_color")};
    std::unique_ptr<Attribute> angle{new AttributeConstant(10, "angle")};
    std::unique_ptr<Attribute> radius{new AttributeConstant(0, "radius")};
    Vec3f emissionDirection{0, 0, -1};
    float emissionRate = 10;
    float remainder = 0;
    EmitterType type = Point;
    EmitPlace place = 0;
    bool enabled = true;
};

ParticleEmitter::ParticleEmitter(EmitterType type) : d_(std::make_unique<Private>()) { d_->type = type; }
ParticleEmitter::~ParticleEmitter() = default;

const char* ParticleEmitter::typeName() const {
    switch (d_->type) {
        case CircleType:
            return "circle";
        case Path:
            return "path";
        default:
            return "point";
    }
}

int ParticleEmitter::writeObject(Archive& a) {
    a.writeString("type", typeName());
    a.beginWriteObject("params");
    a.writeFloat("emission_rate", d_->emissionRate);
    a.writeUInt32("emission_place", uint32_t(d_->place));
    for (Attribute* attr : {d_->velocity.get(), d_->timeToLive.get(), d_->scale.get(), d_->startColor.get(),
                            d_->angle.get(), d_->radius.get()})
        attr->writeObject(a);
    a.endWriteObject();
    return 0;
}

int ParticleEmitter::readObject(Archive& a) {
    if (!a.beginReadObject("params")) return 0;
    d_->emissionRate = a.readFloat("emission_rate", 0);
    d_->place = EmitPlace(a.readUInt32("emission_place", 0));
    readFloatAttribute(a, d_->velocity);
    readFloatAttribute(a, d_->timeToLive);
    readFloatAttribute(a, d_->scale);
    readColorAttribute(a, d_->startColor);
    d_->angle->readObject(a);
    d_->radius->readObject(a);
    a.endReadObject();
    return 0;
}

uint32_t ParticleEmitter::calculateRequestedParticles(float dt) {
    const float x = dt * d_->emissionRate + d_->remainder;
    // A count beyond what any pool holds is not a count; nothing is due.
    const uint32_t n = x > 0 && x < 4294967040.0f ? uint32_t(x) : 0;
    d_->remainder = x - float(n);
    if (!std::isfinite(d_->remainder) || d_->remainder < 0) d_->remainder = 0;
    return n;
}

ParticleEmitter::EmitterType ParticleEmitter::emitterType() const { return d_->type; }
void ParticleEmitter::setEmitterType(EmitterType type) { d_->type = type; }
ParticleEmitter::EmitPlace ParticleEmitter::emissionPlace() const { return d_->place; }
void ParticleEmitter::setEmissionPlace(EmitPlace place) { d_->place = place; }
bool ParticleEmitter::isEnabled() const { return d_->enabled; }
void ParticleEmitter::setEnabled(bool on) { d_->enabled = on; }
float ParticleEmitter::emissionRate() const { return d_->emissionRate; }
void ParticleEmitter::setEmissionRate(float rate) { d_->emissionRate = rate; }
Vec3f ParticleEmitter::emissionDirection() const { return d_->emissionDirection; }
void ParticleEmitter::setEmissionDirection(const Vec3f& d) { d_->emissionDirection = d; }
Attribute* ParticleEmitter::particleVelocity() const { return d_->velocity.get(); }
Attribute* ParticleEmitter::particleLiveTime() const { return d_->timeToLive.get(); }
Attribute* ParticleEmitter::particleScale() const { return d_->scale.get(); }
Attribute* ParticleEmitter::particleColor() const { return d_->startColor.get(); }
void ParticleEmitter::setParticleVelocity(Attribute* a) { replace(d_->velocity, a); }
void ParticleEmitter::setParticleLiveTime(Attribute* a) { replace(d_->timeToLive, a); }
void ParticleEmitter::setParticleScale(Attribute* a) { replace(d_->scale, a); }
void ParticleEmitter::setParticleColor(Attribute* a) { replace(d_->startColor, a); }
Attribute* ParticleEmitter::emitAngle() const { return d_->angle.get(); }
void ParticleEmitter::setEmitAngle(Attribute* a) { replace(d_->angle, a); }
Attribute* ParticleEmitter::emitRadius() const { return d_->radius.get(); }
void ParticleEmitter::setEmitRadius(Attribute* a) { replace(d_->radius, a); }

// With no rate there is no interval to carry.
float ParticleEmitter::remainderTime() const { return d_->emissionRate > 0 ? d_->remainder / d_->emissionRate : 0.0f; }

void ParticleEmitter::reset() { d_->remainder = 0; }

void ParticleEmitter::updateParticle(ParticleSystemOld* system, ParticleBase* p, float dt) {
    if (system && system->isInWorldSpace())
        p->position = p->position + system->getRotation() * p->velocity * dt;
    else
        p->position = p->position + p->velocity * dt;
}

void ParticleEmitter::finishParticle(ParticleBase* p) {
    p->velocity = p->velocity * d_->velocity->value();
    p->timeToLive = p->totalTimeToLive = d_->timeToLive->value();
    p->startScale = p->scale = d_->scale->value();
    p->color = p->startColor = d_->startColor->color();
}

// ---- point ----

struct ParticleEmitterPoint::Shapes {
    std::unique_ptr<Circle> circle1, circle2;
    std::unique_ptr<Line> line1, line2;
};

ParticleEmitterPoint::ParticleEmitterPoint() : ParticleEmitter(Point) {}
ParticleEmitterPoint::~ParticleEmitterPoint() = default;

Vec3f ParticleEmitterPoint::perpendicular(const Vec3f& v) {
    Vec3f p = v.cross(Vec3f(1, 0, 0));
    if (p.length() < 1e-6f) p = v.cross(Vec3f(0, 1, 0));
    return normalisedOrZero(p);
}

void ParticleEmitterPoint::createFromAxisAngle(const Vec3f& axis, float angle, Quaternion* out) {
    const Vec3f n = normalisedOrZero(axis);
    const float s = std::sin(angle / 2);
    *out = Quaternion(n.x * s, n.y * s, n.z * s, std::cos(angle / 2));
}

Vec3f ParticleEmitterPoint::genRandomDirection(const Vec3f& axis, const float& angle) {
    const Vec3f p = perpendicular(axis);
    const float phi = u() * 3.14159265f * 2;
    Quaternion q1, q2;
    createFromAxisAngle(axis, phi, &q1);
    const Vec3f turned = q1 * p;
    createFromAxisAngle(turned, angle, &q2);
    return q2 * axis;
}

void ParticleEmitterPoint::initParticle(ParticleBase* p) {
    const float r0 = d_->radius->value();
    const float r1 = u();
    const float theta = u() * 6.2831855f;
    const float a = d_->angle->value() * kDeg;
    const Vec3f d = genRandomDirection(d_->emissionDirection, a);
    p->velocity = d;
    switch (d_->place) {
        case 3: {
            const float alpha = d_->angle->value() * kDeg;
            const Vec3f v = normalisedOrZero(
                Vec3f(std::cos(theta) * std::sin(alpha), std::sin(theta) * std::sin(alpha), std::cos(alpha)));
            p->velocity = v;
            const float s = u() * displayLength_;
            const float rx = d_->radius->value() * std::cos(theta);
            const float ry = d_->radius->value() * std::sin(theta);
            p->position = Vec3f(v.x * s + rx, v.y * s + ry, v.z * s);
            break;
        }
        case 2: {
            const float m = r0 * r1, s = u() * displayLength_;
            p->position = Vec3f(d.x * s + m * std::cos(theta), d.y * s + m * std::sin(theta), d.z * s);
            break;
        }
        case 1: {
            const float rx = d_->radius->value() * std::cos(theta);
            const float ry = d_->radius->value() * std::sin(theta);
            p->position = Vec3f(rx, ry, 0);
            break;
        }
        default: {
            const float m = r0 * r1;
            p->position = Vec3f(m * std::cos(theta), m * std::sin(theta), 0);
            break;
        }
    }
    finishParticle(p);
}

void ParticleEmitterPoint::setEmitRadius(Attribute* a) {
    ParticleEmitter::setEmitRadius(a);
    if (shapes_ && shapes_->circle1) shapes_->circle1->setRadius(d_->radius->value(), Vec3f(0, 0, 0));
}

void ParticleEmitterPoint::draw(ParticleSystemOld* system, Context* context) {
    if (!shapes_) {
        shapes_ = std::make_unique<Shapes>();
        shapes_->circle1 = std::make_unique<Circle>(0.0f, Vec3f(0, 0, 0), context);
        shapes_->circle2 = std::make_unique<Circle>(0.0f, Vec3f(0, 0, 0), context);
        shapes_->line1 = std::make_unique<Line>(Vec3f(0, 0, 0), Vec3f(0, 0, 0), context);
        shapes_->line2 = std::make_unique<Line>(Vec3f(0, 0, 0), Vec3f(0, 0, 0), context);
    }
    const float r = d_->radius->value(), L = displayLength_, t = std::tan(d_->angle->value() * kDeg);
    const Vec3f D = d_->emissionDirection;
    shapes_->circle1->setRadius(r, Vec3f(0, 0, 0));
    shapes_->line1->setPoint(Vec3f(r, 0, 0), Vec3f(D.x * L + t * L + r, D.y * L, D.z * L));
    shapes_->line2->setPoint(Vec3f(-r, 0, 0), Vec3f(D.x * L - r - t * L, D.y * L, D.z * L));
    shapes_->circle2->setRadius(t * L + r, D * L);
    for (Node* n : std::initializer_list<Node*>{shapes_->circle1.get(), shapes_->line1.get(), shapes_->line2.get(),
                                                shapes_->circle2.get()}) {
        n->setPosition(system->getPosition());
        n->setRotation(system->getRotation());
        n->render(context);
    }
}

// ---- circle and path ----

ParticleEmitterCircle::ParticleEmitterCircle() : ParticleEmitter(CircleType) {}
ParticleEmitterCircle::ParticleEmitterCircle(EmitterType type) : ParticleEmitter(type) {}
ParticleEmitterCircle::~ParticleEmitterCircle() = default;

void ParticleEmitterCircle::initParticle(ParticleBase* p) {
    const float a = d_->angle->value() * kDeg;
    const float theta = a * -0.5f + u() * a;
    p->velocity = Vec3f(std::sin(theta), 0, std::cos(theta) * d_->emissionDirection.z);
    if (d_->place == 4) {
        p->position = p->velocity * d_->radius->value();
    } else if (d_->place == 2) {
        const float R = d_->radius->value();
        p->position = p->velocity * (u() * R);
    } else {
        p->position = Vec3f(0, 0, 0);
    }
    finishParticle(p);
}

void ParticleEmitterCircle::draw(ParticleSystemOld* system, Context* context) {
    if (!circle_) circle_ = std::make_unique<Circle>(0.0f, Vec3f(0, 0, 0), context);
    circle_->setRadius(d_->radius->value(), Vec3f(0, 0, 0));
    circle_->setPosition(system->getPosition());
    circle_->setRotation(system->getRotation() * Quaternion::AngleAxis(90, Vec3f(1, 0, 0)));
    circle_->render(context);
}

ParticleEmitterPath::ParticleEmitterPath() : ParticleEmitterCircle(Path) {}

uint32_t ParticleEmitterPath::calculateRequestedParticles(float dt) {
    if (!isEnabled()) return 0;
    if ((curEmitPos_ - lastEmitPos_).length() < minEmitDistance_) return 0;
    lastEmitPos_ = curEmitPos_;
    return ParticleEmitter::calculateRequestedParticles(dt);
}

ParticleEmitter* CreateParticleEmitter(const std::string& type) {
    if (type == "point") return new ParticleEmitterPoint;
    if (type == "circle") return new ParticleEmitterCircle;
    if (type == "path") return new ParticleEmitterPath;
    return nullptr;
}

}  // namespace SaffraFilter
