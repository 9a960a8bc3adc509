// One body of geometry code for both particle system classes, not a
// header to include anywhere else: ParticleGeometry.cpp includes it once per
// class, with PARTICLE_SYSTEM naming the class and its own helpers in
// scope, so it has no include guard.

int32_t PARTICLE_SYSTEM::verticesPerParticle() const {
    return renderMode == 4 ? int32_t(particleMesh().positions.size()) : 4;
}

int32_t PARTICLE_SYSTEM::indicesPerParticle() const {
    return renderMode == 4 ? int32_t(particleMesh().indices.size()) : 6;
}

// Indices are 16-bit: never more particles than their vertices can number.
int32_t PARTICLE_SYSTEM::drawnParticleCount() const {
    const int32_t v = std::max(verticesPerParticle(), 1);
    return std::min(particles.size(), 65536 / v);
}

Matrix4f PARTICLE_SYSTEM::particleMatrix(const Particle& p, bool forInstances) const {
    Vec3f eye, target, up;
    cameraFrame(eye, target, up);
    return particleMatrix(p, forInstances, eye, target, up);
}

Matrix4f PARTICLE_SYSTEM::particleMatrix(const Particle& p, bool forInstances, const Vec3f& eye, const Vec3f& target,
                                         const Vec3f& up) const {
    return particleMatrix(p, forInstances, geometryFrame(eye, target, up));
}

PARTICLE_SYSTEM::GeometryFrame PARTICLE_SYSTEM::geometryFrame(const Vec3f& eye, const Vec3f& target,
                                                              const Vec3f& up) const {
    Matrix4f world, worldOld;
    Vec3f scaleWorld, scaleLocal;
    transformInputs(world, worldOld, scaleWorld, scaleLocal);
    GeometryFrame f;
    f.forward = target - eye;
    f.camera = Quaternion::LookRotation(f.forward, up);
    f.K = Matrix4f::TRS(eye, f.camera, Vec3f(1, 1, 1));
    f.Kinv = f.K.inverted();
    f.L = world;
    auto inv = [](float s) { return s != 0 ? 1.0f / s : 0.0f; };
    f.W = world * Matrix4f::ScaleMat(inv(scaleWorld.x), inv(scaleWorld.y), inv(scaleWorld.z));
    return f;
}

Vec3f PARTICLE_SYSTEM::placedVelocity(const Particle& p, const GeometryFrame& f) const {
    return modules->main.simulationSpace == 1 ? p.velocity : f.W.multiplyDirection(p.velocity);
}

bool PARTICLE_SYSTEM::stretches(const Particle& p, const GeometryFrame& f) const {
    const Vec3f U = placedVelocity(p, f);
    return U.dot(U) >= 1e-6f;
}

Matrix4f PARTICLE_SYSTEM::particleMatrix(const Particle& p, bool forInstances, const GeometryFrame& f) const {
    const bool worldSpace = modules->main.simulationSpace == 1;
    const Vec3f P = worldSpace ? p.position : f.W.multiplyPoint3x4(p.position);
    const Vec3f U = placedVelocity(p, f);
    const Vec3f& size = p.size;
    int mode = renderMode;
    if (mode == 1 && !stretches(p, f)) mode = 0;
    const auto T = [](const Vec3f& v) { return Matrix4f::TransMat(v.x, v.y, v.z); };
    switch (mode) {
        case 1: {
            const float speed = U.length();
            const Vec3f d = speed < 1e-6f ? Vec3f(0, 0, 0) : U * (1.0f / speed);
            const Vec3f fwd = unitOrZero(f.forward);
            const Vec3f c = d.cross(fwd);
            const Quaternion q = c.dot(c) < 1e-6f ? Quaternion::FromToRotation(Vec3f(0, 0, 1), d)
                                                  : Quaternion::LookRotation(d, d.cross(c));
            const float length = speed * velocityScale + size.y * lengthScale;
            return T(P) * Matrix4f(q) * Matrix4f::ScaleMat(size.x, 0, length) * Matrix4f::TransMat(0, 0, -0.5f);
        }
        case 0: {
            const Quaternion qE = eulerOf(p.rotation, !forInstances);
            if (modules->shape.alignToDirection && !forInstances) {
                const Vec3f a = unitOrZero(U);
                const Vec3f up = f.L.multiplyDirection(Vec3f(0, 1, 0));
                return T(P) * Matrix4f(qE * Quaternion::LookRotation(a, up)) * Matrix4f::ScaleMat(size.x, size.y, 0);
            }
            return f.K * T(f.Kinv.multiplyPoint3x4(P)) * Matrix4f(qE) * Matrix4f::ScaleMat(size.x, size.y, 0);
        }
        case 2:
            return T(P) * Matrix4f(axisRotation(2, p.rotation.z, false)) * Matrix4f::ScaleMat(size.x, 0, size.y);
        case 3: {
            const Quaternion& q = f.camera;
            const float s = std::max(-1.0f, std::min(1.0f, 2 * (q.w * q.y - q.x * q.z)));
            const float yaw = std::asin(s);
            return T(P) * Matrix4f(axisRotation(1, yaw, false) * axisRotation(2, p.rotation.z, false)) *
                   Matrix4f::ScaleMat(size.x, size.y, 0);
        }
        case 4:
            return f.K * Matrix4f::TRS(f.Kinv.multiplyPoint3x4(P), eulerOf(p.rotation, false), size);
        default:
            return Matrix4f();
    }
}

void PARTICLE_SYSTEM::FillVertexBuffer(Vertex* out) {
    Vec3f eye, target, up;
    cameraFrame(eye, target, up);
    fillVertices(out, eye, target, up);
}

void PARTICLE_SYSTEM::fillVertices(Vertex* out, const Vec3f& eye, const Vec3f& target, const Vec3f& up) const {
    const int32_t n = drawnParticleCount();
    const GeometryFrame frame = geometryFrame(eye, target, up);
    const MeshView mesh = particleMesh();
    const std::vector<Vec3f>& meshPositions = mesh.positions;
    const std::vector<Vec2f>& meshUVs = mesh.uvs;
    const std::vector<Color>& meshColors = mesh.colors;
    int32_t i = 0;
    for (Particle* p = particles.begin(); p != particles.end() && i < n; p = p->next, ++i) {
        const Matrix4f M = particleMatrix(*p, false, frame);
        const Color& c = p->color;
        if (renderMode == 4) {
            for (size_t j = 0; j < meshPositions.size(); ++j, ++out) {
                const Vec3f v = M.multiplyPoint3x4(meshPositions[j]);
                const Vec2f uv = j < meshUVs.size() ? meshUVs[j] : Vec2f(0, 0);
                Color col = c;
                if (j < meshColors.size())
                    col = Color(meshColors[j].r * c.r, meshColors[j].g * c.g, meshColors[j].b * c.b,
                                meshColors[j].a * c.a);
                *out = Vertex{v.x, v.y, v.z, col.r, col.g, col.b, col.a, uv.x, uv.y};
            }
            continue;
        }
        // The stretched template only for particles the matrix stretched:
        // judged on the placed velocity, as the matrix judges it.
        const bool stretched = renderMode == 1 && stretches(*p, frame);
        for (int k = 0; k < 4; ++k, ++out) {
            const Vec3f v = M.multiplyPoint3x4(kCorners[k]);
            const Vec2f t = stretched ? kStretchedUV[k] : kQuadUV[k];
            *out = Vertex{v.x,
                          v.y,
                          v.z,
                          c.r,
                          c.g,
                          c.b,
                          c.a,
                          t.x * p->uvScale.x + p->uvOffset.x,
                          t.y * p->uvScale.y + p->uvOffset.y};
        }
    }
}

void PARTICLE_SYSTEM::FillIndexBuffer(uint16_t* out) {
    const int32_t n = drawnParticleCount();
    if (renderMode == 4) {
        const MeshView mesh = particleMesh();
        // An index naming no vertex of the mesh draws the copy's first one:
        // the GPU never reads past the vertices written.
        const uint32_t v = uint32_t(mesh.positions.size());
        for (int32_t i = 0; i < n; ++i)
            for (uint16_t index : mesh.indices) *out++ = uint16_t((index < v ? index : 0) + uint32_t(i) * v);
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        const uint16_t b = uint16_t(4 * i);
        const uint16_t quad[6] = {b, uint16_t(b + 1), uint16_t(b + 2), b, uint16_t(b + 2), uint16_t(b + 3)};
        std::memcpy(out, quad, sizeof quad);
        out += 6;
    }
}

void PARTICLE_SYSTEM::FillInstanceBuffer(VertexInstance* out) {
    Vec3f eye, target, up;
    cameraFrame(eye, target, up);
    const GeometryFrame frame = geometryFrame(eye, target, up);
    for (Particle* p = particles.begin(); p != particles.end(); p = p->next, ++out) {
        const Matrix4f M = particleMatrix(*p, true, frame);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) out->rows[r][c] = M.m[4 * c + r];
        const float color[4] = {p->color.r, p->color.g, p->color.b, p->color.a};
        std::memcpy(out->color, color, sizeof color);
        const float uv[4] = {renderMode == 4 ? 1.0f : p->uvScale.x, renderMode == 4 ? 1.0f : p->uvScale.y,
                             renderMode == 4 ? 0.0f : p->uvOffset.x, renderMode == 4 ? 0.0f : p->uvOffset.y};
        std::memcpy(out->uvScaleOffset, uv, sizeof uv);
    }
}

void PARTICLE_SYSTEM::uploadGeometry() {
    const int32_t n = drawnParticleCount();
    const int32_t bytes = verticesPerParticle() * n * int32_t(sizeof(Vertex));
    if (bytes <= 0) return;
    if (!vertexBuffer || vertexBufferSize < bytes) {
        if (!vertexBuffer) glGenBuffers(1, &vertexBuffer);
        vertexBufferSize = bytes;
        glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
        glBufferData(GL_ARRAY_BUFFER, bytes, nullptr, GL_DYNAMIC_DRAW);
        vertexData.resize(size_t(bytes));
    }
    FillVertexBuffer(reinterpret_cast<Vertex*>(vertexData.data()));
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, vertexData.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    const int32_t ibytes = indicesPerParticle() * n * 2;
    if (indexBuffer && indexBufferSize >= ibytes) return;
    indexBufferSize = ibytes;
    if (!indexBuffer) glGenBuffers(1, &indexBuffer);
    std::vector<uint16_t> scratch(size_t(ibytes / 2));
    FillIndexBuffer(scratch.data());
    GLint previous = 0;
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &previous);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, ibytes, scratch.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, GLuint(previous));
}
