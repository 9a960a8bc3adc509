// One body of simulation code for both particle system classes, not a
// header to include anywhere else: ParticleSimulation.cpp includes it once per
// class, with PARTICLE_SYSTEM naming the class and its own helpers in
// scope, so it has no include guard.

float PARTICLE_SYSTEM::slot(Particle& p, int index) {
    if (p.curveRandoms[index] < 0) p.curveRandoms[index] = rng().draw();
    return p.curveRandoms[index];
}

Vec3f PARTICLE_SYSTEM::randomUnit(bool flat) {
    Vec3f v;
    do {
        v.x = rng().draw() - 0.5f;
        v.y = rng().draw() - 0.5f;
        v.z = flat ? 0.0f : rng().draw() - 0.5f;
    } while (std::fabs(v.x * v.x + v.y * v.y + v.z * v.z) < 1e-6f);
    return v * (1.0f / length(v));
}

// ---- the step ----

void PARTICLE_SYSTEM::beginCycle(float time) {
    particles.clear();
    const float r = rng().draw();
    sampledStartDelay = modules->main.startDelay.Evaluate(0, r);
    startTime = time + sampledStartDelay;
    cycleTime = 0;
    lastEmitTime = -1;
}

bool PARTICLE_SYSTEM::CheckTime() {
    const MainModule& main = modules->main;
    const float now = currentTime;
    if (main.duration <= 0 || now < startTime) {
        startTime = now;
        lastEmitTime = now;
        particles.clear();
        return false;
    }
    const float c = (now - startTime) * main.simulationSpeed;
    if (c < main.duration) {
        cycleTime = c;
        return true;
    }
    if (!main.looping) return false;
    cycleTime = 0;
    startTime = now;
    for (EmissionBurstState& s : burstStates) s = EmissionBurstState{};
    return true;
}

void PARTICLE_SYSTEM::UpdateEmission() {
    const Modules& m = *modules;
    if (stopped || !m.emission.enabled) return;
    if (!CheckTime()) return;
    const float now = currentTime, speed = m.main.simulationSpeed;
    const float u = cycleTime / m.main.duration;
    if (rateRandom < 0) rateRandom = rng().draw();
    const float rate = m.emission.rateOverTime.Evaluate(u, rateRandom);

    std::vector<float> fractions;
    int64_t n = 0;
    for (size_t b = 0; b < m.emission.bursts.size() && b < burstStates.size(); ++b) {
        const EmissionBurst& burst = m.emission.bursts[b];
        EmissionBurstState& s = burstStates[b];
        if (cycleTime >= burst.time && (burst.cycleCount <= 0 || s.count < burst.cycleCount) &&
            (s.lastTime < 0 || now - s.lastTime >= burst.repeatInterval)) {
            s.lastTime = now;
            s.count += 1;
            const double r = rng().draw();
            const int64_t burstCount =
                wholeOf((double(burst.maxCount) - double(burst.minCount) + 1) * r + double(burst.minCount));
            n = std::clamp<int64_t>(n + burstCount, -(int64_t(1) << 61), int64_t(1) << 61);
        }
    }
    // Descriptions come from files: however many they allow, one system holds
    // at most kParticleLimit particles, and no more fractions than fit are
    // kept (bursts are only fractions of 0).
    const int64_t most = std::min<int64_t>(m.main.maxParticles, kParticleLimit);
    const int64_t room = most - particles.size();
    if (n > 0) fractions.assign(size_t(std::min<int64_t>(n, std::max<int64_t>(room, 0))), 0.0f);

    const float dt = now - lastEmitTime;
    if (rate > 0 && dt > 0) {
        if (lastEmitTime < 0) {
            fractions.push_back(0);
            ++n;
        } else {
            const float x = dt * speed;
            if (x >= 1.0f / rate) {
                const double due = double(rate) * double(x);
                const int64_t k = due >= double(most) ? most : int64_t(due);
                if (k > 0) {
                    n += k;
                    for (int64_t i = 0; i < k && int64_t(fractions.size()) < std::max<int64_t>(room, 0); ++i)
                        fractions.push_back(float(i) / float(k));
                }
            }
        }
    }
    const int64_t count = std::min<int64_t>(n, room);
    if (count <= 0) return;
    Matrix4f world, worldOld;
    Vec3f scaleWorld, scaleLocal;
    transformInputs(world, worldOld, scaleWorld, scaleLocal);
    for (int64_t i = 0; i < count && size_t(i) < fractions.size(); ++i) {
        emitOne(u, fractions[size_t(i)], dt, world, worldOld, scaleWorld, scaleLocal);
        lastEmitTime = now;
    }
}

void PARTICLE_SYSTEM::emitOne(float u, float fraction, float dt, const Matrix4f& worldIn, const Matrix4f& worldOld,
                              const Vec3f& scaleWorld, const Vec3f& scaleLocal) {
    const Modules& m = *modules;
    const MainModule& main = m.main;
    Particle p;
    const float speedValue = main.startSpeed.Evaluate(u, rng().draw());
    const Color color = main.startColor.Evaluate(u, rng().draw());
    const float life = main.startLifetime.Evaluate(u, rng().draw());
    Vec3f size;
    if (main.startSize3D) {
        size.x = main.startSizeX.Evaluate(u, rng().draw());
        size.y = main.startSizeY.Evaluate(u, rng().draw());
        size.z = main.startSizeZ.Evaluate(u, rng().draw());
    } else {
        size.x = size.y = size.z = main.startSize.Evaluate(u, rng().draw());
    }
    Vec3f rotation;
    if (main.startRotation3D) {
        rotation.x = main.startRotationX.Evaluate(u, rng().draw());
        rotation.y = main.startRotationY.Evaluate(u, rng().draw());
        rotation.z = main.startRotationZ.Evaluate(u, rng().draw());
    } else {
        rotation.z = main.startRotation.Evaluate(u, rng().draw());
    }

    Vec3f position(0, 0, 0), direction(0, 0, 1);
    if (m.shape.enabled) {
        switch (m.shape.shapeType) {
            case 0:
                EmitShapeSphere(position, direction, false);
                break;
            case 2:
                EmitShapeSphere(position, direction, true);
                break;
            case 4:
            case 8:
                EmitShapeCone(position, direction);
                break;
            case 5:
            case 15:
            case 16:
                EmitShapeBox(position, direction);
                break;
            case 10:
                EmitShapeCircle(position, direction);
                break;
            case 12:
                EmitShapeEdge(position, direction);
                break;
            default:
                _LogError("SaffraFilter", "not implement particle emit shape: %d", m.shape.shapeType);
                break;
        }
    }
    if (main.scalingMode == 0 || main.scalingMode == 2)
        position = mul(position, scaleWorld);
    else if (main.scalingMode == 1)
        position = mul(position, scaleLocal);

    Vec3f velocity = direction * speedValue;
    if (main.simulationSpace == 1) {
        // Particles of one step start along the way the owner came.
        Matrix4f world = worldIn;
        const Vec3f t = world.getTrans(), told = worldOld.getTrans();
        world.m[12] = t.x + (told.x - t.x) * fraction;
        world.m[13] = t.y + (told.y - t.y) * fraction;
        world.m[14] = t.z + (told.z - t.z) * fraction;
        velocity = world.multiplyDirection(velocity);
        auto inv = [](float s) { return s != 0 ? 1.0f / s : 0.0f; };
        const Matrix4f unscale = world * Matrix4f::ScaleMat(inv(scaleWorld.x), inv(scaleWorld.y), inv(scaleWorld.z));
        position = unscale.multiplyPoint3x4(position);
    }

    p.lifetime = p.remainingLifetime = life;
    p.baseSize = size;
    p.baseColor = p.color = color;
    p.baseVelocity = p.velocity = velocity;
    p.position = position;
    p.rotation = rotation;
    for (float& r : p.curveRandoms) r = -1;
    p.birthTime = currentTime - fraction * dt;
    const TextureSheetAnimationModule& sheet = m.textureSheetAnimation;
    if (sheet.enabled && sheet.animation == 1 && sheet.useRandomRow)
        p.sheetRow = int32_t(double(rng().draw()) * sheet.numTilesY);
    particles.push_back(p);
}

// ---- shapes ----

void PARTICLE_SYSTEM::EmitShapeSphere(Vec3f& position, Vec3f& direction, bool hemisphere) {
    const ShapeModule& s = modules->shape;
    Vec3f v;
    do {
        v.x = rng().draw() - 0.5f;
        v.y = rng().draw() - 0.5f;
        v.z = hemisphere ? rng().draw() * 0.5f : rng().draw() - 0.5f;
    } while (std::fabs(v.x * v.x + v.y * v.y + v.z * v.z) < 1e-6f);
    direction = v * (1.0f / length(v));
    const double inner = (1.0 - double(s.radiusThickness)) * s.radius;
    const float r = float(inner + (s.radius - inner) * rng().draw());
    position = direction * r;
    if (s.randomizeDirection > 0) direction = blend(direction, randomUnit(false), s.randomizeDirection);
}

void PARTICLE_SYSTEM::EmitShapeCone(Vec3f& position, Vec3f& direction) {
    const ShapeModule& s = modules->shape;
    const float a = std::fmin(std::fmax(s.angle, 1.0f), 89.0f) * kDeg2Rad;
    const float z0 = -s.radius / std::tan(a);
    const float theta = s.arc * rng().draw() * kDeg2Rad;
    float r, h = 0;
    if (s.shapeType == 8) {
        h = s.length * rng().draw();
        const float big = s.radius + h * std::tan(a);
        const float inner = (1 - s.radiusThickness) * big;
        r = inner + (big - inner) * rng().draw();
    } else {
        const double inner = (1.0 - double(s.radiusThickness)) * s.radius;
        r = float(inner + (s.radius - inner) * rng().draw());
    }
    position = Vec3f(r * std::cos(theta), r * std::sin(theta), h);
    direction = normalised(position - Vec3f(0, 0, z0));
    if (s.randomizeDirection > 0) {
        const float k = s.radius * rng().draw();
        const Vec3f target(k * std::cos(theta), k * std::sin(theta), 0);
        direction = blend(direction, normalised(target - Vec3f(0, 0, z0)), s.randomizeDirection);
    }
    if (s.spherizeDirection > 0) direction = blend(direction, normalised(position), s.spherizeDirection);
}

void PARTICLE_SYSTEM::EmitShapeBox(Vec3f& position, Vec3f& direction) {
    const ShapeModule& s = modules->shape;
    const Vec3f b = s.boxSize;
    float X = (rng().draw() - 0.5f) * b.x, Y = (rng().draw() - 0.5f) * b.y, Z = (rng().draw() - 0.5f) * b.z;
    const float hx = b.x / 2, hy = b.y / 2, hz = b.z / 2;
    if (s.shapeType == 15) {
        switch (int(rng().draw() * 6)) {
            case 0:
                X = -hx;
                break;
            case 1:
                X = hx;
                break;
            case 2:
                Y = -hy;
                break;
            case 3:
                Y = hy;
                break;
            case 4:
                Z = -hz;
                break;
            default:
                Z = hz;
                break;
        }
    } else if (s.shapeType == 16) {
        static const float kEdges[12][3] = {{-1, -1, 0}, {-1, 1, 0}, {1, -1, 0},  {1, 1, 0},  {0, -1, -1}, {0, -1, 1},
                                            {0, 1, -1},  {0, 1, 1},  {-1, 0, -1}, {-1, 0, 1}, {1, 0, -1},  {1, 0, 1}};
        const int k = std::min(int(rng().draw() * 12), 11);
        if (kEdges[k][0] != 0) X = kEdges[k][0] * hx;
        if (kEdges[k][1] != 0) Y = kEdges[k][1] * hy;
        if (kEdges[k][2] != 0) Z = kEdges[k][2] * hz;
    }
    position = Vec3f(X, Y, Z);
    if (s.randomizeDirection > 0) direction = blend(direction, randomUnit(false), s.randomizeDirection);
    if (s.spherizeDirection > 0) direction = blend(direction, normalised(position), s.spherizeDirection);
}

void PARTICLE_SYSTEM::EmitShapeCircle(Vec3f& position, Vec3f& direction) {
    const ShapeModule& s = modules->shape;
    const float theta = s.arc * rng().draw() * kDeg2Rad;
    const double inner = (1.0 - double(s.radiusThickness)) * s.radius;
    const float r = float(inner + (s.radius - inner) * rng().draw());
    position = Vec3f(r * std::cos(theta), r * std::sin(theta), 0);
    direction = normalised(position);
    if (s.randomizeDirection > 0) direction = blend(direction, randomUnit(true), s.randomizeDirection);
}

void PARTICLE_SYSTEM::EmitShapeEdge(Vec3f& position, Vec3f& direction) {
    const ShapeModule& s = modules->shape;
    position = Vec3f((2 * rng().draw() - 1) * s.radius, 0, 0);
    direction = Vec3f(0, 1, 0);
    if (s.randomizeDirection > 0) direction = blend(direction, randomUnit(false), s.randomizeDirection);
    if (s.spherizeDirection > 0) direction = blend(direction, normalised(position), s.spherizeDirection);
}

// ---- particles ----

void PARTICLE_SYSTEM::UpdateParticles() {
    if (particles.empty()) return;
    Matrix4f world, worldOld;
    Vec3f scaleWorld, scaleLocal;
    transformInputs(world, worldOld, scaleWorld, scaleLocal);
    const Matrix4f inverse = world.inverted();
    const float speed = modules->main.simulationSpeed, dts = deltaTime * speed;
    for (Particle* p = particles.begin(); p != particles.end();) {
        if (p->remainingLifetime > 0) {
            p->remainingLifetime = p->lifetime - (currentTime - p->birthTime) * speed;
            UpdateParticleVelocity(*p, world, inverse, scaleWorld);
            UpdateParticleAngularVelocity(*p);
            UpdateParticleColor(*p);
            UpdateParticleSize(*p, scaleWorld);
            UpdateParticleUV(*p);
            p->position = p->position + p->velocity * dts;
            p->rotation = p->rotation + p->angularVelocity * dts;
        }
        p = p->remainingLifetime <= 0 ? particles.erase(p) : p->next;
    }
}

void PARTICLE_SYSTEM::UpdateParticleVelocity(Particle& p, const Matrix4f& world, const Matrix4f& inverse,
                                             const Vec3f& scale) {
    const Modules& m = *modules;
    const bool worldSystem = m.main.simulationSpace == 1;
    const float t = ageOf(p), dts = deltaTime * m.main.simulationSpeed;
    // A module vector in the other space is turned into the system's.
    auto turn = [&](const Vec3f& v, int32_t space) {
        const bool worldModule = space == 1;
        if (worldModule == worldSystem) return v;
        return worldModule ? inverse.multiplyDirection(v) : world.multiplyDirection(v);
    };
    Vec3f v = worldSystem ? p.baseVelocity : mul(p.baseVelocity, scale);
    // Per-axis factors are built with braces: only a braced list evaluates
    // its elements in order, so the slots are drawn x, then y, then z.
    const VelocityOverLifetimeModule& vol = m.velocityOverLifetime;
    if (vol.enabled) {
        const Vec3f w =
            mul(scale, Vec3f{vol.x.Evaluate(t, slot(p, kVelocityX)), vol.y.Evaluate(t, slot(p, kVelocityX + 1)),
                             vol.z.Evaluate(t, slot(p, kVelocityX + 2))});
        v = v + turn(w, vol.space);
    }
    const ForceOverLifetimeModule& fol = m.forceOverLifetime;
    if (fol.enabled) {
        Vec3f f = mul(scale, Vec3f{fol.x.Evaluate(t, slot(p, kForceX)), fol.y.Evaluate(t, slot(p, kForceX + 1)),
                                   fol.z.Evaluate(t, slot(p, kForceX + 2))});
        const float len = length(f);
        if (len != 0 && (fol.space == 1) != worldSystem) f = normalised(turn(f, fol.space)) * len;
        p.forceVelocity = p.forceVelocity + f * dts;
    }
    if (gravityRandom < 0) gravityRandom = rng().draw();
    p.forceVelocity.y += m.main.gravityModifier.Evaluate(t, gravityRandom) * -10.0f * dts;
    v = v + p.forceVelocity;
    const LimitVelocityOverLifetimeModule& lim = m.limitVelocityOverLifetime;
    if (lim.enabled) {
        const float keep = 1 - lim.dampen;
        if (lim.separateAxes) {
            const Vec3f l = turn(
                mul(scale, Vec3f{lim.limitX.Evaluate(t, slot(p, kLimitX)), lim.limitY.Evaluate(t, slot(p, kLimitX + 1)),
                                 lim.limitZ.Evaluate(t, slot(p, kLimitX + 2))}),
                lim.space);
            if (v.x > l.x) v.x = l.x + (v.x - l.x) * keep;
            if (v.y > l.y) v.y = l.y + (v.y - l.y) * keep;
            if (v.z > l.z) v.z = l.z + (v.z - l.z) * keep;
        } else {
            const float L = lim.limit.Evaluate(t, slot(p, kLimit)), speed = length(v);
            if (speed > L) v = normalised(v) * (L + keep * (speed - L));
        }
    }
    p.velocity = v;
}

void PARTICLE_SYSTEM::UpdateParticleAngularVelocity(Particle& p) {
    const Modules& m = *modules;
    const float t = ageOf(p);
    Vec3f w(0, 0, 0);
    const RotationOverLifetimeModule& rol = m.rotationOverLifetime;
    if (rol.enabled) {
        if (rol.separateAxes) {
            w.x = rol.x.Evaluate(t, slot(p, kRotationX));
            w.y = rol.y.Evaluate(t, slot(p, kRotationX + 1));
        }
        w.z = rol.z.Evaluate(t, slot(p, kRotationX + 2));
    }
    const RotationBySpeedModule& rbs = m.rotationBySpeed;
    if (rbs.enabled) {
        const float s = speedFraction(p.velocity, rbs.range);
        if (rbs.separateAxes) {
            w.x += rbs.x.Evaluate(s, slot(p, kRotationBySpeedX));
            w.y += rbs.y.Evaluate(s, slot(p, kRotationBySpeedX + 1));
        }
        w.z += rbs.z.Evaluate(s, slot(p, kRotationBySpeedX + 2));
    }
    p.angularVelocity = w;
}

void PARTICLE_SYSTEM::UpdateParticleColor(Particle& p) {
    const Modules& m = *modules;
    Color c = p.baseColor;
    if (m.colorOverLifetime.enabled)
        c = mulColor(c, m.colorOverLifetime.gradient.Evaluate(ageOf(p), slot(p, kColorOverLifetime)));
    if (m.colorBySpeed.enabled)
        c = mulColor(c, m.colorBySpeed.gradient.Evaluate(speedFraction(p.velocity, m.colorBySpeed.range),
                                                         slot(p, kColorBySpeed)));
    p.color = c;
}

void PARTICLE_SYSTEM::UpdateParticleSize(Particle& p, const Vec3f& scaleWorld) {
    const Modules& m = *modules;
    Vec3f z = mul(p.baseSize, sizeScale());
    if (m.main.scalingMode == 0) {
        z = mul(z, scaleWorld);
    } else if (m.main.scalingMode == 1) {
        Matrix4f world, worldOld;
        Vec3f sw, sl;
        transformInputs(world, worldOld, sw, sl);
        z = mul(z, sl);
    }
    const float t = ageOf(p);
    const SizeOverLifetimeModule& sol = m.sizeOverLifetime;
    if (sol.enabled) {
        if (sol.separateAxes)
            z = mul(z, Vec3f{sol.x.Evaluate(t, slot(p, kSizeX)), sol.y.Evaluate(t, slot(p, kSizeX + 1)),
                             sol.z.Evaluate(t, slot(p, kSizeX + 2))});
        else
            z = z * sol.sizeCurve.Evaluate(t, slot(p, kSize));
    }
    const SizeBySpeedModule& sbs = m.sizeBySpeed;
    if (sbs.enabled) {
        const float s = speedFraction(p.velocity, sbs.range);
        if (sbs.separateAxes)
            z = mul(z, Vec3f{sbs.x.Evaluate(s, slot(p, kSizeBySpeedX)), sbs.y.Evaluate(s, slot(p, kSizeBySpeedX + 1)),
                             sbs.z.Evaluate(s, slot(p, kSizeBySpeedX + 2))});
        else
            z = z * sbs.sizeCurve.Evaluate(s, slot(p, kSizeBySpeed));
    }
    p.size = z;
}

void PARTICLE_SYSTEM::UpdateParticleUV(Particle& p) {
    const TextureSheetAnimationModule& sheet = modules->textureSheetAnimation;
    if (!sheet.enabled) {
        p.uvScale = Vec2f(1, 1);
        p.uvOffset = Vec2f(0, 0);
        return;
    }
    // A sheet without tiles shows one whole tile.
    const int32_t X = std::max(sheet.numTilesX, 1), Y = std::max(sheet.numTilesY, 1);
    p.uvScale = Vec2f(1.0f / float(X), 1.0f / float(Y));
    const int64_t frames = sheet.animation == 1 ? X : int64_t(X) * Y;
    const int64_t row = sheet.animation == 1 ? (sheet.useRandomRow ? p.sheetRow : sheet.rowIndex) : 0;
    const int64_t start = wholeOf(sheet.startFrame.Evaluate(0, slot(p, kStartFrame)) * float(frames));
    const float over = sheet.frameOverTime.Evaluate(ageOf(p), slot(p, kFrameOverTime));
    int64_t frame = wholeOf(float(frames) * over) + start + row * X;
    frame %= int64_t(X) * Y;
    p.uvOffset = Vec2f(float(frame % X) / float(X), float(frame / X) / float(Y));
}

// ---- play state ----

void PARTICLE_SYSTEM::play() {
    if (paused) {
        paused = false;
        const float shift = currentTime - pauseTime;
        startTime += shift;
        lastEmitTime += shift;
        for (Particle* p = particles.begin(); p != particles.end(); p = p->next) p->birthTime += shift;
    }
    if (stopped) {
        stopped = false;
        lastEmitTime = -1;
    }
}

void PARTICLE_SYSTEM::pause() {
    if (paused) return;
    paused = true;
    pauseTime = currentTime;
}

void PARTICLE_SYSTEM::stop() { stopped = true; }

void PARTICLE_SYSTEM::restart() {
    startTime = -1;
    sampledStartDelay = 0;
    cycleTime = 0;
    lastEmitTime = -1;
    reseed(false);
}
