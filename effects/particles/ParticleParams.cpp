#include "effects/particles/ParticleParams.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "effects/particles/ParticleAffector.h"
#include "effects/particles/ParticleEmitter.h"
#include "effects/particles/ParticleRender.h"
#include "effects/particles/ParticleSystemOld.h"
#include "effects/rendertree/Attribute.h"

namespace SaffraFilter {

namespace {

// Integers travel as floats and come back truncated toward zero; values no
// integer holds give -1.
int32_t whole(float v) { return std::isfinite(v) && std::fabs(v) < 2.0e9f ? int32_t(v) : -1; }

// A setting's value from a host's record: one that is no finite number
// (NaN, an infinity) is taken as 0, as the filters write such record values,
// so the system can still be written out as a description.
float finite(float v) { return std::isfinite(v) ? v : 0.0f; }

void setRange(float* v, float value, float lo, float hi) {
    v[1] = value;
    v[2] = lo;
    v[3] = hi;
}

// Ids 7 to 9: a constant with its range, or a random pair.
void getFloatAttribute(Attribute* a, float* v, float top) {
    v[0] = float(a->kind());
    if (a->kind() == 0) {
        setRange(v, a->value(), 0, top);
    } else if (a->kind() == 1) {
        auto* r = static_cast<AttributeRandom*>(a);
        v[1] = r->min();
        v[2] = r->max();
    }
}

Attribute* floatAttributeFrom(const float* v) {
    switch (whole(v[0])) {
        case 0:
            return new AttributeConstant(finite(v[1]), "");
        case 1:
            return new AttributeRandom(finite(v[1]), finite(v[2]), "");
        default:
            return nullptr;
    }
}

void putColor(float* v, const Vec4f& c) { v[0] = c.x, v[1] = c.y, v[2] = c.z, v[3] = c.w; }

// A vector cut to what the values area holds.
void putValues(_SF_ParticleFilterExtraData* r, size_t first, const std::vector<float>& data) {
    size_t n = 0;
    for (; n < data.size() && first + n < 20; ++n) r->values[first + n] = data[n];
    r->valueCount = uint8_t(first + n);
}

}  // namespace

bool GetParticleSystemParam(ParticleSystemOld* system, _SF_ParticleFilterExtraData* r) {
    if (!system || !r) return false;
    ParticleEmitter* e = system->emitter();
    float* v = r->values;
    switch (r->paramId) {
        case 2:
            v[0] = 0, setRange(v, float(system->getParticleQuota()), 0, 2000);
            return true;
        case 3:
            v[0] = 0, setRange(v, e->emissionRate(), 0, 1000);
            return true;
        case 4:
            v[0] = float(e->emissionPlace());
            return true;
        case 5:
            v[0] = float(e->emitAngle()->kind()), setRange(v, e->emitAngle()->value(), 0, 180);
            return true;
        case 6:
            v[0] = float(e->emitRadius()->kind()), setRange(v, e->emitRadius()->value(), 0, 200);
            return true;
        case 7:
            getFloatAttribute(e->particleLiveTime(), v, 50);
            return true;
        case 8:
            getFloatAttribute(e->particleVelocity(), v, 1000);
            return true;
        case 9:
            getFloatAttribute(e->particleScale(), v, 10);
            return true;
        case 10:
            v[0] = float(e->emitterType());
            return true;
        case 11: {
            Attribute* c = e->particleColor();
            v[0] = float(c->kind());
            if (c->kind() == 3) putColor(v + 1, c->color());
            if (c->kind() == 4) {
                auto* rc = static_cast<AttributeColorRandom*>(c);
                putColor(v + 1, rc->color1());
                putColor(v + 5, rc->color2());
            }
            return true;
        }
        case 12: {
            const std::string& name = system->renderer()->textureName();
            std::memset(r->texture, 0, sizeof r->texture);
            std::strncpy(r->texture, name.c_str(), sizeof r->texture - 1);
            return true;
        }
        case 13:
            v[0] = float(system->renderer()->blendMode());
            return true;
        case 14:
            if (ParticleAffector* a = system->affector(uint32_t(whole(v[0]))); a && whole(v[0]) >= 0)
                v[1] = float(a->affectorType());
            return true;
        case 15:
            v[0] = float(system->affectorCount());
            return true;
        case 18:
            if (ParticleAffector* a = system->affector(r->index)) {
                if (a->affectorType() == ParticleAffector::Scale) {
                    v[0] = 2;
                    putValues(r, 1, a->paramData());
                } else {
                    putValues(r, 0, a->paramData());
                }
            }
            return true;
        default:
            return false;
    }
}

bool SetParticleSystemParam(ParticleSystemOld* system, _SF_ParticleFilterExtraData* r) {
    if (!system || !r) return false;
    ParticleEmitter* e = system->emitter();
    const float* v = r->values;
    switch (r->paramId) {
        case 1:
            switch (whole(v[0])) {
                case 0:
                    system->start();
                    break;
                case 1:
                    system->pause();
                    break;
                case 2:
                    system->stop();
                    break;
                default:
                    break;
            }
            return true;
        case 2: {
            // Truncated toward zero into the unsigned quota (a negative whole
            // number wraps, as any integer passed there); a value no integer
            // of that width holds (NaN, an infinity, beyond 32 bits) gives no
            // records.
            const float q = v[1];
            uint32_t n = 0;
            if (std::isfinite(q) && q > -2147483649.0f && q < 4294967296.0f)
                n = q >= 0 ? uint32_t(q) : uint32_t(int64_t(q));
            system->setParticleQuota(n);
            return true;
        }
        case 3:
            e->setEmissionRate(finite(v[1]));
            return true;
        case 4:
            e->setEmissionPlace(whole(v[0]));
            return true;
        case 5:
            e->setEmitAngle(new AttributeConstant(finite(v[1]), ""));
            return true;
        case 6:
            e->setEmitRadius(new AttributeConstant(finite(v[1]), ""));
            return true;
        case 7:
            if (Attribute* a = floatAttributeFrom(v)) e->setParticleLiveTime(a);
            return true;
        case 8:
            if (Attribute* a = floatAttributeFrom(v)) e->setParticleVelocity(a);
            return true;
        case 9:
            if (Attribute* a = floatAttributeFrom(v)) e->setParticleScale(a);
            return true;
        case 10: {
            const int32_t t = whole(v[0]);
            if (t != e->emitterType() && t >= 0 && t <= 2)
                system->setEmitter(CreateParticleEmitter(t == 0 ? "point" : t == 1 ? "circle" : "path"));
            return true;
        }
        case 11: {
            const int32_t kind = whole(v[0]);
            auto colour = [&](int at) {
                return Vec4f(finite(v[at]), finite(v[at + 1]), finite(v[at + 2]), finite(v[at + 3]));
            };
            if (kind == 3) e->setParticleColor(new AttributeColorConstant(colour(1), ""));
            if (kind == 4) e->setParticleColor(new AttributeColorRandom(colour(1), colour(5), ""));
            return true;
        }
        case 13:
            system->renderer()->setBlendMode(ParticleRender::BlendMode(whole(v[0])));
            return true;
        case 16: {
            const int32_t t = whole(v[0]);
            if (t < 0 || t > 2) return true;
            for (uint32_t k = 0; k < system->affectorCount(); ++k)
                if (system->affector(k)->affectorType() == t) return true;
            system->addAffector(CreateParticleAffector(t));
            return true;
        }
        case 17:
            system->removeAffector(r->index);
            return true;
        case 18:
            if (ParticleAffector* a = system->affector(r->index)) {
                const size_t count = std::min<size_t>(r->valueCount, 20);
                const size_t first = a->affectorType() == ParticleAffector::Scale ? 1 : 0;
                std::vector<float> data;
                for (size_t k = first; k < count; ++k) data.push_back(finite(v[k]));
                a->setParamData(data);
            }
            return true;
        default:
            return false;
    }
}

}  // namespace SaffraFilter
