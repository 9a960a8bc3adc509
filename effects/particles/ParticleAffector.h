#pragma once
// Affectors of the legacy particle system, applied to every live particle
// each frame by its normalised age: scale over lifetime (a linear curve),
// colour over lifetime (sorted colour keys, 0..255) and texture-sheet
// animation (tiles and frame rate handed to the renderer). Each has a file
// form and a flat float vector form.

#include <cstdint>
#include <memory>
#include <vector>

#include "effects/filters/Archive.h"
#include "effects/foundation/MathTypes.h"

namespace SaffraFilter {

class AttributeConstant;
class AttributeCurve;
class ParticleBase;

class ParticleAffector : public Archive::Serializable {
public:
    enum AffectorType : int32_t { Scale = 0, ColorType = 1, Animator = 2 };
    explicit ParticleAffector(AffectorType type) : type_(type) {}
    int writeObject(Archive&) override { return 0; }
    int readObject(Archive&) override { return 0; }
    virtual std::vector<float> paramData() const = 0;
    virtual void setParamData(const std::vector<float>& data) = 0;
    virtual void apply(ParticleBase* p) = 0;
    AffectorType affectorType() const { return type_; }
    void setAffectorType(AffectorType type) { type_ = type; }

private:
    AffectorType type_;
};

class ParticleAffectorScale : public ParticleAffector {
public:
    ParticleAffectorScale();
    ~ParticleAffectorScale() override;
    int writeObject(Archive& a) override;
    int readObject(Archive& a) override;
    std::vector<float> paramData() const override;
    void setParamData(const std::vector<float>& data) override;
    void apply(ParticleBase* p) override;

private:
    std::unique_ptr<AttributeCurve> curve_;
};

struct ColorKey {
    float time = 0;
    Vec4f color{0, 0, 0, 0};
};

class ParticleAffectorColor : public ParticleAffector {
public:
    ParticleAffectorColor() : ParticleAffector(ColorType) {}
    int writeObject(Archive& a) override;
    int readObject(Archive& a) override;
    std::vector<float> paramData() const override;
    void setParamData(const std::vector<float>& data) override;
    void apply(ParticleBase* p) override;
    // Sorted by time; equal times go after the keys already there.
    void addColor(float time, const Vec4f& color);
    const std::vector<ColorKey>& keys() const { return keys_; }

private:
    std::vector<ColorKey> keys_;
};

class ParticleAffectorAnimator : public ParticleAffector {
public:
    ParticleAffectorAnimator();
    ~ParticleAffectorAnimator() override;
    int writeObject(Archive& a) override;
    int readObject(Archive& a) override;
    std::vector<float> paramData() const override;
    void setParamData(const std::vector<float>& data) override;
    void apply(ParticleBase* p) override;
    void setTextureTile(uint32_t x, uint32_t y);
    void setFramePerSecond(uint32_t fps);

private:
    std::unique_ptr<AttributeConstant> tileX_, tileY_, fps_;
};

// A new affector of the file's type name, or null.
ParticleAffector* CreateParticleAffector(const std::string& type);
// A new affector of the numbered type (0 scale, 1 colour, 2 animator), or null.
ParticleAffector* CreateParticleAffector(int32_t type);

}  // namespace SaffraFilter
