#include "effects/rendertree/Attribute.h"

#include <algorithm>
#include <cmath>

namespace SaffraFilter {

namespace {

std::function<int()>& randomSource() {
    static std::function<int()> source;
    return source;
}

// A draw times 2^-31, in [0, 1): the largest draws would round up to 1 in
// float, so the product stays at the float just below it.
float unitRandom() { return std::min(float(pa_rand()) * 4.656613e-10f, 0x1.fffffep-1f); }

const float kWhite[4] = {255, 255, 255, 255};

Vec4f readColor(const Archive& a, const char* key) {
    float c[4] = {kWhite[0], kWhite[1], kWhite[2], kWhite[3]};
    a.readFloatArray(key, c, 4);
    return Vec4f(c[0], c[1], c[2], c[3]);
}

void writeColor(Archive& a, const char* key, const Vec4f& c) {
    const float v[4] = {c.x, c.y, c.z, c.w};
    a.writeFloatArray(key, v, 4);
}

}  // namespace

static uint32_t*& currentRandomState() {
    static uint32_t* state = nullptr;
    return state;
}

void SetParticleRandomState(uint32_t* words) { currentRandomState() = words; }
uint32_t* ParticleRandomState() { return currentRandomState(); }

int pa_rand() {
    if (uint32_t* s = currentRandomState()) {
        const uint32_t t = s[0] ^ (s[0] << 11);
        s[0] = s[1];
        s[1] = s[2];
        s[2] = s[3];
        s[3] = s[3] ^ (s[3] >> 19) ^ t ^ (t >> 8);
        return int(s[3] % 0x7fffffffu);
    }
    const std::function<int()>& source = randomSource();
    return source ? std::clamp(source(), 0, 0x7ffffffe) : 0;
}

void SetParticleRandomSource(std::function<int()> source) { randomSource() = std::move(source); }

int AttributeConstant::writeObject(Archive& a) {
    a.writeFloat(name_.c_str(), value_);
    return 0;
}

int AttributeConstant::readObject(Archive& a) {
    value_ = a.readFloat(name_.c_str(), 0);
    return 0;
}

float AttributeRandom::value() { return min_ + (max_ - min_) * unitRandom(); }

int AttributeRandom::writeObject(Archive& a) {
    a.beginWriteObject(name_.c_str());
    a.writeString("type", "random");
    a.writeFloat("min", min_);
    a.writeFloat("max", max_);
    a.endWriteObject();
    return 0;
}

int AttributeRandom::readObject(Archive& a) {
    if (!a.beginReadObject(name_.c_str())) {
        min_ = max_ = 0;
        return 0;
    }
    min_ = a.readFloat("min", 0);
    max_ = a.readFloat("max", 0);
    a.endReadObject();
    return 0;
}

void AttributeCurve::addValue(float x, float y) {
    auto at = std::upper_bound(points_.begin(), points_.end(), x,
                               [](float v, const std::pair<float, float>& p) { return v < p.first; });
    points_.insert(at, {x, y});
}

void AttributeCurve::setParamData(const std::vector<float>& data) {
    points_.clear();
    for (size_t i = 0; i + 1 < data.size(); i += 2) addValue(data[i], data[i + 1]);
}

std::vector<float> AttributeCurve::paramData() const {
    std::vector<float> out;
    for (const auto& [x, y] : points_) out.insert(out.end(), {x, y});
    return out;
}

float AttributeCurve::calculateLinear(float t) const {
    if (t < 0 || t > 1 || points_.empty()) return 1;
    if (t < points_.front().first) return points_.front().second;
    size_t p = 0;
    for (size_t i = 0; i < points_.size(); ++i)
        if (points_[i].first <= t) p = i;
    if (p + 1 >= points_.size()) return points_[p].second;
    const auto& P = points_[p];
    const auto& N = points_[p + 1];
    if (P.first < 0) return N.second;
    const float span = N.first - P.first;
    return span != 0 ? P.second + (t - P.first) * (N.second - P.second) / span : N.second;
}

int AttributeCurve::writeObject(Archive& a) {
    if (points_.empty()) return 1;
    a.beginWriteObject(name_.c_str());
    a.writeString("type", "curve_linear");
    a.writeUInt32("ctrl_point_count", uint32_t(points_.size()));
    const std::vector<float> data = paramData();
    a.writeFloatArray("ctrl_point", data.data(), uint32_t(data.size()));
    a.endWriteObject();
    return 0;
}

int AttributeCurve::readObject(Archive& a) {
    if (!a.beginReadObject(name_.c_str())) return 0;
    // A count above what the array holds reads zeros for the rest. Every
    // pair the array holds is read; only the zero points past it are
    // bounded, so a hostile count cannot exhaust memory.
    uint32_t held = 0;
    if (a.hasKey("ctrl_point")) {
        held = (a.beginReadArray("ctrl_point") + 1) / 2;
        a.endReadArray();
    }
    const uint32_t count = std::min<uint32_t>(a.readUInt32("ctrl_point_count", 0), std::max<uint32_t>(held, 4096));
    std::vector<float> data(size_t(count) * 2, 0.0f);
    a.readFloatArray("ctrl_point", data.data(), uint32_t(data.size()));
    for (uint32_t i = 0; i < count; ++i) addValue(data[2 * i], data[2 * i + 1]);
    a.endReadObject();
    return 0;
}

int AttributeColorConstant::writeObject(Archive& a) {
    writeColor(a, "start_color", color_);
    return 0;
}

int AttributeColorConstant::readObject(Archive& a) {
    color_ = readColor(a, "start_color");
    return 0;
}

Vec4f AttributeColorRandom::color() {
    auto mix = [](float a, float b) { return std::min(a, b) + std::fabs(a - b) * unitRandom(); };
    const float r = mix(color1_.x, color2_.x);
    const float g = mix(color1_.y, color2_.y);
    const float b = mix(color1_.z, color2_.z);
    const float al = mix(color1_.w, color2_.w);
    return Vec4f(r, g, b, al);
}

int AttributeColorRandom::writeObject(Archive& a) {
    a.beginWriteObject(name_.c_str());
    a.writeString("type", "random");
    writeColor(a, "color1", color1_);
    writeColor(a, "color2", color2_);
    a.endWriteObject();
    return 0;
}

int AttributeColorRandom::readObject(Archive& a) {
    if (!a.beginReadObject(name_.c_str())) {
        color1_ = color2_ = Vec4f(255, 255, 255, 255);
        return 0;
    }
    color1_ = readColor(a, "color1");
    color2_ = readColor(a, "color2");
    a.endReadObject();
    return 0;
}

}  // namespace SaffraFilter
