// The binary particle-system description: little-endian, unaligned, flags
// as single bytes, strings as a count and bytes. Every read is bounded by
// the block it is given; a description that runs past it is refused.
#include <algorithm>
#include <cstdio>

#include "effects/foundation/BundleReader.h"
#include "effects/particles/ParticleSystemData.h"

namespace SaffraFilter {

namespace {

bool flag(MemoryStream& s) {
    uint8_t b = 0;
    s.read(b);
    return b != 0;
}

float f32(MemoryStream& s) {
    float v = 0;
    s.read(v);
    return v;
}

int32_t i32(MemoryStream& s) {
    int32_t v = 0;
    s.read(v);
    return v;
}

// n keys of 20 bytes (time, value, in, out and one unused float).
void readKeys(MemoryStream& s, AnimationCurve& curve) {
    const int32_t n = i32(s);
    for (int32_t k = 0; k < n && s.ok(); ++k) {
        float v[5] = {};
        for (float& x : v) x = f32(s);
        if (s.ok()) curve.addKey(v[0], v[1], v[2], v[3]);
    }
}

Color color(MemoryStream& s) {
    Color c;
    c.r = f32(s), c.g = f32(s), c.b = f32(s), c.a = f32(s);
    return c;
}

using MinMaxCurve = ParticleSystemData::MinMaxCurve;
using EmissionBurst = ParticleSystemData::EmissionBurst;
using EmissionBurstState = ParticleSystemData::EmissionBurstState;

void curves(MemoryStream& s, std::initializer_list<MinMaxCurve*> list) {
    for (MinMaxCurve* c : list) c->readFrom(s);
}

}  // namespace

bool ParticleSystemData::MinMaxCurve::readFrom(MemoryStream& s) {
    mode = i32(s);
    switch (mode) {
        case 0:
            constantMin = f32(s);
            break;
        case 1:
            s.skip(8);
            readKeys(s, curveMin);
            break;
        case 2:
            s.skip(8);
            readKeys(s, curveMin);
            s.skip(8);
            readKeys(s, curveMax);
            break;
        case 3:
            constantMin = f32(s);
            constantMax = f32(s);
            break;
        default:
            break;
    }
    curveMultiplier = f32(s);
    return s.ok();
}

bool ParticleSystemData::MinMaxGradient::readFrom(MemoryStream& s) {
    mode = i32(s);
    switch (mode) {
        case 0:
            colorMin = color(s);
            break;
        case 1:
        case 4:
            gradientMin.readFrom(s);
            break;
        case 2:
            colorMin = color(s);
            colorMax = color(s);
            break;
        case 3:
            gradientMin.readFrom(s);
            gradientMax.readFrom(s);
            break;
        default:
            break;
    }
    return s.ok();
}

namespace {

// The description into either system class: the two have the same layout
// of modules and renderer settings.
template <class System>
bool readInto(System& system, MemoryStream& s, bool v23) {
    auto& m = *system.modules;
    auto& main = m.main;
    main.duration = f32(s);
    main.looping = flag(s);
    curves(s, {&main.startDelay, &main.startLifetime, &main.startSpeed});
    main.startSize3D = flag(s);
    if (main.startSize3D)
        curves(s, {&main.startSizeX, &main.startSizeY, &main.startSizeZ});
    else
        main.startSize.readFrom(s);
    main.startRotation3D = flag(s);
    if (main.startRotation3D)
        curves(s, {&main.startRotationX, &main.startRotationY, &main.startRotationZ});
    else
        main.startRotation.readFrom(s);
    s.skip(4);
    main.startColor.readFrom(s);
    main.gravityModifier.readFrom(s);
    main.simulationSpace = i32(s);
    main.simulationSpeed = f32(s);
    main.scalingMode = i32(s);
    main.maxParticles = i32(s);

    if ((m.emission.enabled = flag(s))) {
        m.emission.rateOverTime.readFrom(s);
        MinMaxCurve overDistance;
        overDistance.readFrom(s);
        const int32_t n = i32(s);
        if (n < 0) return false;
        for (int32_t k = 0; k < n && s.ok(); ++k) {
            EmissionBurst b;
            int16_t lo = 0, hi = 0;
            b.time = f32(s);
            s.read(lo);
            s.read(hi);
            b.minCount = lo;
            b.maxCount = hi;
            b.cycleCount = i32(s);
            b.repeatInterval = f32(s);
            if (s.ok()) m.emission.bursts.push_back(b);
        }
    }

    auto& shape = m.shape;
    if ((shape.enabled = flag(s))) {
        shape.shapeType = i32(s);
        MinMaxCurve unused;
        switch (shape.shapeType) {
            case 0:
            case 2:
                shape.radius = f32(s);
                shape.radiusThickness = v23 ? 1.0f : f32(s);
                break;
            case 4:
            case 8:
                shape.angle = f32(s);
                shape.radius = f32(s);
                shape.radiusThickness = v23 ? 1.0f : f32(s);
                shape.arc = f32(s);
                s.skip(8);
                unused.readFrom(s);
                shape.length = f32(s);
                break;
            case 5:
            case 15:
            case 16:
                shape.boxSize.x = f32(s), shape.boxSize.y = f32(s), shape.boxSize.z = f32(s);
                if (!v23) s.skip(12);
                break;
            case 10:
                shape.radius = f32(s);
                shape.radiusThickness = v23 ? 1.0f : f32(s);
                shape.arc = f32(s);
                s.skip(8);
                unused.readFrom(s);
                break;
            case 12:
                shape.radius = f32(s);
                s.skip(8);
                unused.readFrom(s);
                break;
            default:
                break;
        }
        shape.alignToDirection = flag(s);
        shape.randomizeDirection = f32(s);
        shape.spherizeDirection = f32(s);
    }

    if ((m.velocityOverLifetime.enabled = flag(s))) {
        curves(s, {&m.velocityOverLifetime.x, &m.velocityOverLifetime.y, &m.velocityOverLifetime.z});
        m.velocityOverLifetime.space = i32(s);
    }
    auto& limit = m.limitVelocityOverLifetime;
    if ((limit.enabled = flag(s))) {
        limit.separateAxes = flag(s);
        if (limit.separateAxes) {
            curves(s, {&limit.limitX, &limit.limitY, &limit.limitZ});
            limit.space = i32(s);
        } else {
            limit.limit.readFrom(s);
        }
        limit.dampen = f32(s);
    }
    if (flag(s)) {  // inherit velocity: not used
        s.skip(4);
        MinMaxCurve unused;
        unused.readFrom(s);
    }
    if ((m.forceOverLifetime.enabled = flag(s))) {
        curves(s, {&m.forceOverLifetime.x, &m.forceOverLifetime.y, &m.forceOverLifetime.z});
        m.forceOverLifetime.space = i32(s);
        flag(s);
    }
    if ((m.colorOverLifetime.enabled = flag(s))) m.colorOverLifetime.gradient.readFrom(s);
    if ((m.colorBySpeed.enabled = flag(s))) {
        m.colorBySpeed.gradient.readFrom(s);
        m.colorBySpeed.range.x = f32(s);
        m.colorBySpeed.range.y = f32(s);
    }
    auto& size = m.sizeOverLifetime;
    if ((size.enabled = flag(s))) {
        size.separateAxes = flag(s);
        if (size.separateAxes)
            curves(s, {&size.x, &size.y, &size.z});
        else
            size.sizeCurve.readFrom(s);
    }
    auto& bySpeed = m.sizeBySpeed;
    if ((bySpeed.enabled = flag(s))) {
        bySpeed.separateAxes = flag(s);
        if (bySpeed.separateAxes)
            curves(s, {&bySpeed.x, &bySpeed.y, &bySpeed.z});
        else
            bySpeed.sizeCurve.readFrom(s);
        bySpeed.range.x = f32(s);
        bySpeed.range.y = f32(s);
    }
    auto& rot = m.rotationOverLifetime;
    if ((rot.enabled = flag(s))) {
        rot.separateAxes = flag(s);
        if (rot.separateAxes) curves(s, {&rot.x, &rot.y});
        rot.z.readFrom(s);
    }
    auto& rotSpeed = m.rotationBySpeed;
    if ((rotSpeed.enabled = flag(s))) {
        rotSpeed.separateAxes = flag(s);
        if (rotSpeed.separateAxes) curves(s, {&rotSpeed.x, &rotSpeed.y});
        rotSpeed.z.readFrom(s);
        rotSpeed.range.x = f32(s);
        rotSpeed.range.y = f32(s);
    }
    if (flag(s)) s.skip(4);  // a module not used
    auto& sheet = m.textureSheetAnimation;
    if ((sheet.enabled = flag(s))) {
        sheet.numTilesX = i32(s);
        sheet.numTilesY = i32(s);
        sheet.animation = i32(s);
        if (sheet.animation == 1) {
            sheet.useRandomRow = flag(s);
            sheet.rowIndex = i32(s);
        }
        curves(s, {&sheet.frameOverTime, &sheet.startFrame});
        s.skip(16);
    }
    system.burstStates.assign(m.emission.bursts.size(), EmissionBurstState{});

    if ((system.rendererEnabled = flag(s))) {
        system.renderMode = i32(s);
        if (system.renderMode == 4) {
            const int32_t n = i32(s);
            if (!s.readString(n, system.meshName)) return false;
        } else if (system.renderMode == 1) {
            f32(s);
            system.velocityScale = f32(s);
            system.lengthScale = f32(s);
        }
        s.skip(36);
        const int32_t n = i32(s);
        if (!s.readString(n, system.materialName)) return false;
    }
    return s.ok();
}

}  // namespace

bool ParticleSystemData::readDescription(MemoryStream& stream, bool v23) { return readInto(*this, stream, v23); }

bool ParticleSystemDataLegacy::readDescription(MemoryStream& stream, bool v23) { return readInto(*this, stream, v23); }

std::shared_ptr<ParticleSystemData> ParticleSystemData::ReadParticleSystemData(MemoryStream& stream) {
    auto data = std::make_shared<ParticleSystemData>();
    if (!data->readDescription(stream, false)) return nullptr;
    return data;
}

namespace {

ParticleSystemDataLegacy* readFromBundle(BundleReader& reader, bool v23) {
    uint8_t present = 0;
    if (reader.read(&present, 1, 1) != 1 || present != 1) return nullptr;
    const uint64_t left = reader.length() - reader.position();
    MemoryStream stream(reinterpret_cast<const uint8_t*>(reader.buffer()) + reader.position(),
                        int32_t(std::min<uint64_t>(left, 0x7fffffff)));
    auto* data = new ParticleSystemDataLegacy;
    const bool ok = data->readDescription(stream, v23);
    reader.seek(stream.position(), SEEK_CUR);
    if (!ok) {
        delete data;
        return nullptr;
    }
    return data;
}

}  // namespace

ParticleSystemDataLegacy* ReadParticleSystemData(BundleReader& reader) { return readFromBundle(reader, false); }
ParticleSystemDataLegacy* ReadParticleSystemData_2_3(BundleReader& reader) { return readFromBundle(reader, true); }
void ReleaseParticleSystemData(ParticleSystemDataLegacy* data) { delete data; }

}  // namespace SaffraFilter
