#pragma once
// Emitters of the legacy particle system: how many particles are due per
// frame and the start state of each (position, velocity, life, size and
// colour from attributes). Point emitters aim a cone from a disc or ring,
// circle emitters a fan in one plane, path emitters the circle's fan only
// while their emission point keeps moving.

#include <cstdint>
#include <memory>

#include "effects/filters/Archive.h"
#include "effects/foundation/MathTypes.h"

namespace SaffraFilter {

class Attribute;
class Circle;
class Context;
class Line;
class ParticleBase;
class ParticleSystemOld;

class ParticleEmitter : public Archive::Serializable {
public:
    enum EmitterType : int32_t { Point = 0, CircleType = 1, Path = 2 };
    using EmitPlace = int32_t;

    explicit ParticleEmitter(EmitterType type);
    ~ParticleEmitter() override;
    ParticleEmitter(const ParticleEmitter&) = delete;
    ParticleEmitter& operator=(const ParticleEmitter&) = delete;

    int writeObject(Archive& archive) override;
    int readObject(Archive& archive) override;
    virtual void initParticle(ParticleBase* p) = 0;
    virtual uint32_t calculateRequestedParticles(float dt);
    virtual void draw(ParticleSystemOld* system, Context* context) = 0;

    EmitterType emitterType() const;
    void setEmitterType(EmitterType type);
    EmitPlace emissionPlace() const;
    void setEmissionPlace(EmitPlace place);
    bool isEnabled() const;
    void setEnabled(bool on);
    float emissionRate() const;
    void setEmissionRate(float rate);
    Vec3f emissionDirection() const;
    void setEmissionDirection(const Vec3f& d);
    Attribute* particleVelocity() const;
    Attribute* particleLiveTime() const;
    Attribute* particleScale() const;
    Attribute* particleColor() const;
    void setParticleVelocity(Attribute* a);
    void setParticleLiveTime(Attribute* a);
    void setParticleScale(Attribute* a);
    void setParticleColor(Attribute* a);
    // The angle (degrees) and radius attributes every kind has.
    Attribute* emitAngle() const;
    virtual void setEmitAngle(Attribute* a);
    Attribute* emitRadius() const;
    virtual void setEmitRadius(Attribute* a);
    float remainderTime() const;
    void reset();
    void updateParticle(ParticleSystemOld* system, ParticleBase* p, float dt);

protected:
    // Steps 7 to 10 of every kind: speed, life, size and colour.
    void finishParticle(ParticleBase* p);
    const char* typeName() const;
    struct Private;
    std::unique_ptr<Private> d_;
};

class ParticleEmitterPoint : public ParticleEmitter {
public:
    ParticleEmitterPoint();
    ~ParticleEmitterPoint() override;
    void initParticle(ParticleBase* p) override;
    void draw(ParticleSystemOld* system, Context* context) override;
    void setEmitRadius(Attribute* a) override;
    Vec3f genRandomDirection(const Vec3f& axis, const float& angle);
    static Vec3f perpendicular(const Vec3f& v);
    static void createFromAxisAngle(const Vec3f& axis, float angle, Quaternion* out);

private:
    struct Shapes;
    std::unique_ptr<Shapes> shapes_;
    float displayLength_ = 50;
};

class ParticleEmitterCircle : public ParticleEmitter {
public:
    ParticleEmitterCircle();
    ~ParticleEmitterCircle() override;
    void initParticle(ParticleBase* p) override;
    void draw(ParticleSystemOld* system, Context* context) override;

protected:
    explicit ParticleEmitterCircle(EmitterType type);
    std::unique_ptr<Circle> circle_;
};

class ParticleEmitterPath : public ParticleEmitterCircle {
public:
    ParticleEmitterPath();
    uint32_t calculateRequestedParticles(float dt) override;
    void setCurEmitPos(const Vec3f& p) { curEmitPos_ = p; }
    float minEmitDistance() const { return minEmitDistance_; }
    void setMinEmitDistance(float d) { minEmitDistance_ = d; }

private:
    float minEmitDistance_ = 0.01f;
    Vec3f lastEmitPos_{-1000, -1000, -1000};
    Vec3f curEmitPos_{0, 0, 0};
};

// A new emitter of the named kind ("point", "circle", "path") or null.
ParticleEmitter* CreateParticleEmitter(const std::string& type);

}  // namespace SaffraFilter
