#include "effects/particles/ParticleAffector.h"

#include <algorithm>
#include <cmath>

#include "effects/particles/ParticleRender.h"
#include "effects/particles/ParticleSystemOld.h"
#include "effects/rendertree/Attribute.h"

namespace SaffraFilter {

namespace {

// Keys a file's count asks for past those its array holds read as zeros,
// up to this many.
constexpr uint32_t kMaxKeys = 4096;

uint32_t whole(float v) { return v > 0 && v < 4294967040.0f ? uint32_t(v) : 0; }

}  // namespace

// ---- scale ----

ParticleAffectorScale::ParticleAffectorScale() : ParticleAffector(Scale), curve_(new AttributeCurve("scale")) {}
ParticleAffectorScale::~ParticleAffectorScale() = default;

int ParticleAffectorScale::writeObject(Archive& a) {
    a.writeString("type", "scale_over_lifetime");
    a.beginWriteObject("params");
    curve_->writeObject(a);
    a.endWriteObject();
    return 0;
}

// A missing "params" object reads as an empty one.
int ParticleAffectorScale::readObject(Archive& a) {
    if (!a.beginReadObject("params")) return 0;
    curve_->readObject(a);
    a.endReadObject();
    return 0;
}

std::vector<float> ParticleAffectorScale::paramData() const { return curve_->paramData(); }
void ParticleAffectorScale::setParamData(const std::vector<float>& data) { curve_->setParamData(data); }

void ParticleAffectorScale::apply(ParticleBase* p) { p->scale = p->startScale * curve_->calculateLinear(p->age()); }

// ---- colour ----

void ParticleAffectorColor::addColor(float time, const Vec4f& color) {
    auto at = std::upper_bound(keys_.begin(), keys_.end(), time, [](float t, const ColorKey& k) { return t < k.time; });
    keys_.insert(at, ColorKey{time, color});
}

int ParticleAffectorColor::writeObject(Archive& a) {
    a.writeString("type", "color_over_lifetime");
    a.beginWriteObject("params");
    a.beginWriteObject("color");
    a.writeString("type", "curve_color");
    a.writeUInt32("ctrl_color_count", uint32_t(keys_.size()));
    const std::vector<float> data = paramData();
    a.writeFloatArray("ctrl_color", data.data(), uint32_t(data.size()));
    a.endWriteObject();
    a.endWriteObject();
    return 0;
}

int ParticleAffectorColor::readObject(Archive& a) {
    if (!a.beginReadObject("params")) return 0;
    if (a.beginReadObject("color")) {
        // Every key the array holds is read; only the zero keys a count asks
        // for past it are bounded, so a hostile count cannot exhaust memory.
        uint32_t held = 0;
        if (a.hasKey("ctrl_color")) {
            held = (a.beginReadArray("ctrl_color") + 4) / 5;
            a.endReadArray();
        }
        const uint32_t count = std::min(a.readUInt32("ctrl_color_count", 0), std::max(held, kMaxKeys));
        std::vector<float> data(size_t(count) * 5, 0.0f);
        a.readFloatArray("ctrl_color", data.data(), uint32_t(data.size()));
        for (uint32_t k = 0; k < count; ++k) {
            const float* v = &data[size_t(k) * 5];
            addColor(v[0], Vec4f(v[1], v[2], v[3], v[4]));
        }
        a.endReadObject();
    }
    a.endReadObject();
    return 0;
}

std::vector<float> ParticleAffectorColor::paramData() const {
    std::vector<float> out;
    for (const ColorKey& k : keys_) out.insert(out.end(), {k.time, k.color.x, k.color.y, k.color.z, k.color.w});
    return out;
}

void ParticleAffectorColor::setParamData(const std::vector<float>& data) {
    keys_.clear();
    for (size_t k = 0; k + 5 <= data.size(); k += 5)
        addColor(data[k], Vec4f(data[k + 1], data[k + 2], data[k + 3], data[k + 4]));
}

void ParticleAffectorColor::apply(ParticleBase* p) {
    const float age = p->age();
    if (age < 0 || age > 1) return;
    Vec4f k(0, 0, 0, 255);
    if (!keys_.empty()) {
        if (age < keys_.front().time) {
            k = keys_.front().color;
        } else {
            size_t last = 0;
            for (size_t i = 0; i < keys_.size(); ++i)
                if (keys_[i].time <= age) last = i;
            if (last + 1 < keys_.size()) {
                const ColorKey &a = keys_[last], &b = keys_[last + 1];
                const float span = b.time - a.time;
                const float f = span > 0 ? (age - a.time) / span : 0.0f;
                k = a.color + (b.color - a.color) * f;
            } else {
                k = keys_[last].color;
            }
        }
    }
    const Vec4f& s = p->startColor;
    p->color = Vec4f(s.x * k.x / 255, s.y * k.y / 255, s.z * k.z / 255, s.w * k.w / 255);
}

// ---- texture sheet ----

ParticleAffectorAnimator::ParticleAffectorAnimator()
    : ParticleAffector(Animator),
      tileX_(new AttributeConstant(1, "tile_x")),
      tileY_(new AttributeConstant(1, "tile_y")),
      fps_(new AttributeConstant(1, "frame_per_second")) {}
ParticleAffectorAnimator::~ParticleAffectorAnimator() = default;

int ParticleAffectorAnimator::writeObject(Archive& a) {
    a.writeString("type", "texture_sheet_animation");
    a.beginWriteObject("params");
    tileX_->writeObject(a);
    tileY_->writeObject(a);
    fps_->writeObject(a);
    a.endWriteObject();
    return 0;
}

int ParticleAffectorAnimator::readObject(Archive& a) {
    if (!a.beginReadObject("params")) return 0;
    tileX_->readObject(a);
    tileY_->readObject(a);
    fps_->readObject(a);
    a.endReadObject();
    return 0;
}

std::vector<float> ParticleAffectorAnimator::paramData() const {
    return {tileX_->value(), tileY_->value(), fps_->value()};
}

// Shorter vectors set what they hold.
void ParticleAffectorAnimator::setParamData(const std::vector<float>& data) {
    AttributeConstant* slots[3] = {tileX_.get(), tileY_.get(), fps_.get()};
    for (size_t k = 0; k < 3 && k < data.size(); ++k) slots[k]->setValue(data[k]);
}

void ParticleAffectorAnimator::setTextureTile(uint32_t x, uint32_t y) {
    tileX_->setValue(float(x));
    tileY_->setValue(float(y));
}

void ParticleAffectorAnimator::setFramePerSecond(uint32_t fps) { fps_->setValue(float(fps)); }

void ParticleAffectorAnimator::apply(ParticleBase* p) {
    if (!p->system || !p->system->renderer()) return;
    p->system->renderer()->setTextureTile(whole(tileX_->value()), whole(tileY_->value()));
    p->system->renderer()->setFramePerSecond(whole(fps_->value()));
}

ParticleAffector* CreateParticleAffector(const std::string& type) {
    if (type == "scale_over_lifetime") return new ParticleAffectorScale;
    if (type == "color_over_lifetime") return new ParticleAffectorColor;
    if (type == "texture_sheet_animation") return new ParticleAffectorAnimator;
    return nullptr;
}

ParticleAffector* CreateParticleAffector(int32_t type) {
    switch (type) {
        case 0:
            return new ParticleAffectorScale;
        case 1:
            return new ParticleAffectorColor;
        case 2:
            return new ParticleAffectorAnimator;
        default:
            return nullptr;
    }
}

}  // namespace SaffraFilter
