#include "effects/rendertree/TrailRenderer.h"

#include <cmath>

#include "effects/foundation/Log.h"
#include "effects/render/Context.h"
#include "effects/rendertree/Engine.h"
#include "effects/rendertree/LineRenderer.h"
#include "effects/rendertree/MaterialLegacy.h"

namespace SaffraFilter {

namespace {

using Point = TrailRendererPrivate::Point;

float distance(const Vec3f& a, const Vec3f& b) { return (a - b).length(); }

Quaternion slerp(const Quaternion& q0, Quaternion q1, float j) {
    float c = q0.x * q1.x + q0.y * q1.y + q0.z * q1.z + q0.w * q1.w;
    if (c < 0) {
        c = -c;
        q1 = Quaternion(-q1.x, -q1.y, -q1.z, -q1.w);
    }
    float w0 = 1 - j, w1 = j;
    if (1 - c > 0.001f) {
        const float theta = std::acos(c), s = std::sin(theta);
        w0 = std::sin((1 - j) * theta) / s;
        w1 = std::sin(j * theta) / s;
    }
    return Quaternion(q0.x * w0 + q1.x * w1, q0.y * w0 + q1.y * w1, q0.z * w0 + q1.z * w1, q0.w * w0 + q1.w * w1);
}

// x and y of a screen direction, normalised; zero when too short.
Vec3f flat(float x, float y) {
    const float len = std::sqrt(x * x + y * y);
    return len < 1e-6f ? Vec3f(0, 0, 0) : Vec3f(x / len, y / len, 0);
}

void checkGl(int line) {
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR)
        _LogError("SaffraFilter", "glGetError: 0x%x in file:%s line:%d", unsigned(error), "TrailRenderer.cpp", line);
}

}  // namespace

TrailRenderer::TrailRenderer(Context* context) : d_(new TrailRendererPrivate) {
    d_->owner = this;
    d_->context = context;
    d_->widthCurve.addKey(0, 1, 0, 0);
    d_->widthCurve.addKey(1, 1, 0, 0);
    d_->colorGradient.setMode(0);
    d_->colorGradient.addKeyColor(0, Color{1, 1, 1, 1});
    d_->colorGradient.addKeyColor(1, Color{1, 1, 1, 1});
    d_->colorGradient.addKeyAlpha(0, 1);
    d_->colorGradient.addKeyAlpha(1, 1);
    setShader("particle_add_pass");
}

TrailRenderer::~TrailRenderer() {
    delete d_->material;
    if (d_->vertexBuffer) glDeleteBuffers(1, &d_->vertexBuffer);
    if (d_->indexBuffer) glDeleteBuffers(1, &d_->indexBuffer);
    delete d_;
}

void TrailRenderer::setShader(const std::string& name) {
    if (name == d_->shaderName) return;
    d_->shaderName = name;
    delete d_->material;
    d_->material = CreateRibbonMaterial(d_->context, name);
}

void TrailRenderer::setTexture(Texture* texture, const Vec4f& uv) {
    if (!d_->material) return;
    d_->material->setTexture("_MainTex", texture);
    d_->uvScaleOffset = uv;
}

void TrailRenderer::setView(Point& p) const {
    const Vec3f forward = p.rotation * Vec3f(0, 0, 1), up = p.rotation * Vec3f(0, 1, 0);
    Matrix4f::LookAt(p.viewMatrix, p.eye.x, p.eye.y, p.eye.z, p.eye.x + forward.x, p.eye.y + forward.y,
                     p.eye.z + forward.z, up.x, up.y, up.z);
    p.inverseViewMatrix = p.viewMatrix.inverted();
}

void TrailRenderer::addPoint(const Vec3f* position, float time, bool newStrip) {
    if (!position) return;
    Camera* camera = d_->context->engine3d()->camera();
    Point p;
    p.position = *position;
    p.time = time;
    p.newStrip = newStrip;
    p.eye = camera->eye();
    p.rotation = Quaternion::LookRotation(camera->target() - camera->eye(), camera->up());
    if (!d_->curvelize) setView(p);
    std::vector<Point>& pts = d_->points;
    if (pts.empty()) {
        pts.push_back(p);
        d_->lastPointFixed = true;
        return;
    }
    if (d_->lastPointFixed) {
        const float d = distance(p.position, pts.back().position);
        if (d < 1e-4f) return;
        pts.push_back(p);
        d_->lastPointFixed = d >= d_->minVertexDistance;
        return;
    }
    const float d = distance(p.position, pts.size() >= 2 ? pts[pts.size() - 2].position : pts.back().position);
    if (d < 1e-4f) return;
    pts.back() = p;
    d_->lastPointFixed = d >= d_->minVertexDistance;
}

void TrailRenderer::expire(float now) {
    if (d_->time <= 0) return;
    std::vector<Point> kept;
    for (const Point& p : d_->points)
        if (!(now - p.time >= d_->time)) kept.push_back(p);
    d_->points.swap(kept);
    if (d_->points.size() == 1) d_->lastPointFixed = true;
}

void TrailRenderer::update(const Vec3f* position, float time, bool newStrip) {
    addPoint(position, time, newStrip);
    expire(time);
    rebuild();
}

void TrailRenderer::updateBuffer(float time) {
    expire(time);
    rebuild();
}

void TrailRenderer::smooth() {
    const std::vector<Point>& pts = d_->points;
    std::vector<Point>& out = d_->curvePoints;
    out.assign(pts.begin(), pts.begin() + 2);
    const int k = d_->curveInsertPointCount;
    for (size_t m = 2; m < pts.size(); ++m) {
        const Point &p0 = pts[m - 2], &p1 = pts[m - 1], &p2 = pts[m];
        if (!p0.newStrip && !p1.newStrip && !p2.newStrip && k > 0) {
            const float d1 = distance(p1.position, p0.position);
            const float d2 = d1 + distance(p2.position, p1.position);
            NewtonCurve<Vec3f> curve;
            curve.addKey(0, p0.position);
            curve.addKey(d1, p1.position);
            // Keys must be distinct: after a long segment a short step can be
            // lost in the sum's float spacing, and a repeated key divides by
            // zero. The curve through the first two then places the points.
            if (d2 > d1) curve.addKey(d2, p2.position);
            for (int i = 1; i <= k; ++i) {
                const float j = float(i) * (1.0f / float(k + 1));
                Point q;
                q.position = curve.evaluate(d1 + (d2 - d1) * j);
                q.time = p1.time + (p2.time - p1.time) * j;
                q.eye = p1.eye + (p2.eye - p1.eye) * j;
                q.rotation = slerp(p1.rotation, p2.rotation, j);
                out.push_back(q);
            }
        }
        out.push_back(p2);
    }
    for (Point& p : out) setView(p);
}

void TrailRenderer::rebuild() {
    if (d_->points.size() < 2) return;
    if (d_->curvelize) smooth();
    const std::vector<Point>& src = d_->curvelize ? d_->curvePoints : d_->points;
    const size_t n = src.size();
    const int32_t vertexBytes = int32_t(72 * n);
    if (!d_->vertexBuffer || d_->vertexBufferSize < vertexBytes) {
        if (!d_->vertexBuffer) glGenBuffers(1, &d_->vertexBuffer);
        d_->vertexBufferSize = vertexBytes;
        glBindBuffer(GL_ARRAY_BUFFER, d_->vertexBuffer);
        glBufferData(GL_ARRAY_BUFFER, vertexBytes, nullptr, GL_DYNAMIC_DRAW);
    }
    d_->vertices.resize(2 * n);
    std::vector<float> lengths(n, 0.0f);
    float total = 0;
    for (size_t i = 1; i < n; ++i) total += lengths[i] = distance(src[i].position, src[i - 1].position);
    const Vec4f& uvt = d_->uvScaleOffset;
    float u = 1;
    for (size_t ii = n; ii-- > 0;) {
        const Point& p = src[ii];
        const Matrix4f& view = p.viewMatrix;
        auto screen = [&](size_t j) { return view.multiplyPoint3x4(src[j].position); };
        const Vec3f qi = screen(ii);
        const Vec3f back = ii >= 1 ? flat(qi.x - screen(ii - 1).x, qi.y - screen(ii - 1).y) : Vec3f(0, 0, 0);
        const Vec3f forward = ii + 1 < n ? flat(screen(ii + 1).x - qi.x, screen(ii + 1).y - qi.y) : Vec3f(0, 0, 0);
        const Vec3f a = ii == n - 1 ? back : forward;
        const Vec3f b = ii == 0 ? forward : back;
        const Vec3f pa = flat(-a.y, a.x), pb = flat(-b.y, b.x);
        const Vec3f mean((pa.x + pb.x) * 0.5f, (pa.y + pb.y) * 0.5f, 0);
        const Vec3f side = (mean.x == 0 && mean.y == 0) ? pa : flat(mean.x, mean.y);
        const float t = float(ii) / float(n - 1);
        const float w = d_->widthCurve.evaluate(t) * d_->widthMultiplier;
        const Color c = d_->colorGradient.evaluate(t);
        if (d_->textureMode == 2) u = t;
        const Vec3f left = p.inverseViewMatrix.multiplyPoint3x4(qi + side * (w / 2));
        const Vec3f right = p.inverseViewMatrix.multiplyPoint3x4(qi - side * (w / 2));
        d_->vertices[2 * ii] = {{left.x, left.y, left.z}, {c.r, c.g, c.b, c.a}, {uvt.x * u + uvt.z, uvt.w}};
        d_->vertices[2 * ii + 1] = {
            {right.x, right.y, right.z}, {c.r, c.g, c.b, c.a}, {uvt.x * u + uvt.z, uvt.y + uvt.w}};
        switch (d_->textureMode) {
            case 0:
                u -= lengths[ii] / total;
                break;
            case 1:
                u -= lengths[ii] / d_->textureTilingRate;
                break;
            case 3:
                u -= 1;
                break;
            default:
                break;
        }
    }
    glBindBuffer(GL_ARRAY_BUFFER, d_->vertexBuffer);
    glBufferSubData(GL_ARRAY_BUFFER, 0, vertexBytes, d_->vertices.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    const int32_t indexBytes = int32_t(12 * (n - 1));
    if (!d_->indexBuffer || d_->indexBufferSize < indexBytes) {
        if (!d_->indexBuffer) glGenBuffers(1, &d_->indexBuffer);
        d_->indexBufferSize = indexBytes;
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, d_->indexBuffer);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, indexBytes, nullptr, GL_DYNAMIC_DRAW);
    }
    d_->indices.resize(6 * (n - 1));
    for (size_t l = 0; l + 1 < n; ++l) {
        const uint16_t b = uint16_t(2 * l);
        uint16_t* at = &d_->indices[6 * l];
        if (src[l + 1].newStrip) {
            for (int k = 0; k < 6; ++k) at[k] = b;
        } else {
            const uint16_t idx[6] = {b, uint16_t(b + 1), uint16_t(b + 3), b, uint16_t(b + 3), uint16_t(b + 2)};
            std::copy(idx, idx + 6, at);
        }
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, d_->indexBuffer);
    glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, indexBytes, d_->indices.data());
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    d_->uploadedIndexCount = int32_t(d_->indices.size());
}

void TrailRenderer::render() {
    if (d_->points.size() < 2 || !d_->material || !d_->material->isMaterialValid(0)) return;
    if (d_->uploadedIndexCount == 0) return;
    Camera* camera = d_->context->engine3d()->camera();
    const Matrix4f mvp = camera->projMat() * camera->viewMat();
    checkGl(__LINE__);
    d_->material->render(0, mvp, d_->vertexBuffer, d_->indexBuffer,
                         {{"aPosition", 3, 0}, {"aColor", 4, 12}, {"aTextureCoord", 2, 28}}, 36, 0,
                         d_->uploadedIndexCount);
    checkGl(__LINE__);
}

}  // namespace SaffraFilter
