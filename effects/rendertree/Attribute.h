#pragma once
// Named, archivable parameters of legacy particle emitters and affectors: a
// constant or random number, a piecewise-linear curve over life time, a
// constant or random colour, a colour curve. Colours are on the 0…255 scale.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "effects/filters/Archive.h"
#include "effects/foundation/MathTypes.h"

namespace SaffraFilter {

// The current legacy particle system's generator: xorshift128 over the four
// state words the system installs (reduced modulo 0x7fffffff), or else an
// installed source, or else 0. A system installs its words while it emits
// and takes them away when it goes, so no draw reaches a destroyed system.
int pa_rand();
void SetParticleRandomState(uint32_t* words);
uint32_t* ParticleRandomState();
void SetParticleRandomSource(std::function<int()> source);

class Attribute : public Archive::Serializable {
public:
    Attribute(int32_t kind, std::string name) : kind_(kind), name_(std::move(name)) {}
    virtual float value() { return 0; }
    virtual Vec4f color() { return Vec4f(255, 255, 255, 255); }
    int32_t kind() const { return kind_; }
    const std::string& name() const { return name_; }
    void setName(const std::string& name) { name_ = name; }

protected:
    int32_t kind_;
    std::string name_;
};

class AttributeConstant : public Attribute {
public:
    AttributeConstant(float value, const std::string& name) : Attribute(0, name), value_(value) {}
    float value() override { return value_; }
    void setValue(float value) { value_ = value; }
    int writeObject(Archive& a) override;
    int readObject(Archive& a) override;

private:
    float value_;
};

class AttributeRandom : public Attribute {
public:
    AttributeRandom(float min, float max, const std::string& name) : Attribute(1, name), min_(min), max_(max) {}
    float value() override;
    float min() const { return min_; }
    float max() const { return max_; }
    int writeObject(Archive& a) override;
    int readObject(Archive& a) override;

private:
    float min_, max_;
};

class AttributeCurve : public Attribute {
public:
    explicit AttributeCurve(const std::string& name) : Attribute(2, name) {}
    void addValue(float x, float y);
    void setParamData(const std::vector<float>& data);
    std::vector<float> paramData() const;
    float calculateLinear(float t) const;
    float calculateSpline(float) const { return 0; }
    int writeObject(Archive& a) override;
    int readObject(Archive& a) override;

private:
    std::vector<std::pair<float, float>> points_;
};

class AttributeColorConstant : public Attribute {
public:
    AttributeColorConstant(const Vec4f& color, const std::string& name) : Attribute(3, name), color_(color) {}
    Vec4f color() override { return color_; }
    int writeObject(Archive& a) override;
    int readObject(Archive& a) override;

private:
    Vec4f color_;
};

class AttributeColorRandom : public Attribute {
public:
    AttributeColorRandom(const Vec4f& c1, const Vec4f& c2, const std::string& name)
        : Attribute(4, name), color1_(c1), color2_(c2) {}
    Vec4f color() override;
    const Vec4f& color1() const { return color1_; }
    const Vec4f& color2() const { return color2_; }
    int writeObject(Archive& a) override;
    int readObject(Archive& a) override;

private:
    Vec4f color1_, color2_;
};

class AttributeColorCurve : public Attribute {
public:
    explicit AttributeColorCurve(const std::string& name) : Attribute(5, name) {}
    int writeObject(Archive&) override { return 0; }
    int readObject(Archive&) override { return 0; }
};

}  // namespace SaffraFilter
