#pragma once
// A ribbon following a moving point: recent positions (expired after the
// trail's time), optionally smoothed by a three-point Newton curve, each
// widened sideways in the view plane of the camera that saw it; width and
// colour vary along the trail.

#include <cstdint>
#include <string>
#include <vector>

#include "effects/foundation/MathTypes.h"
#include "effects/model/AnimationCurve.h"
#include "effects/model/Gradient.h"
#include "platform/opengl/GL.h"

namespace SaffraFilter {

class Context;
class MaterialLegacy;
class Texture;
class TrailRenderer;

// The interpolating polynomial through keys (x, y) in Newton form; keys
// must be distinct.
template <typename T>
class NewtonCurve {
public:
    void addKey(float x, const T& y) {
        const size_t n = keys.size();
        keys.push_back(x);
        values.push_back(y);
        std::vector<T> row(n + 1);
        row[0] = y;
        const size_t previous = differences.size() - (n ? n : 0);
        for (size_t j = 1; j <= n; ++j) {
            const T& p = differences[previous + j - 1];
            row[j] = (row[j - 1] - p) / (x - keys[n - j]);
        }
        differences.insert(differences.end(), row.begin(), row.end());
        coefficients.push_back(row[n]);
    }
    T evaluate(float s) const {
        T sum = coefficients.empty() ? T() : coefficients[0];
        float product = 1;
        for (size_t k = 1; k < coefficients.size(); ++k) {
            product *= s - keys[k - 1];
            sum = sum + coefficients[k] * product;
        }
        return sum;
    }
    std::vector<float> keys;
    std::vector<T> values;
    std::vector<T> differences;
    std::vector<T> coefficients;
};

struct TrailVertex {
    float position[3];
    float color[4];
    float uv[2];
};

struct TrailRendererPrivate {
    struct Point {
        Vec3f position;
        float time = 0;
        bool newStrip = false;
        Vec3f eye;
        Quaternion rotation;
        Matrix4f viewMatrix;
        Matrix4f inverseViewMatrix;
    };
    TrailRenderer* owner = nullptr;
    Context* context = nullptr;
    std::string shaderName;
    MaterialLegacy* material = nullptr;
    GLuint vertexBuffer = 0;
    int32_t vertexBufferSize = 0;
    std::vector<TrailVertex> vertices;
    GLuint indexBuffer = 0;
    int32_t indexBufferSize = 0;
    std::vector<uint16_t> indices;
    // Indices of the last upload: points added since are drawn after the
    // next rebuild, never read past the buffers.
    int32_t uploadedIndexCount = 0;
    Vec4f uvScaleOffset{1, 1, 0, 0};
    std::vector<Point> points;
    int32_t textureMode = 0;
    float textureTilingRate = 1.0f;
    float minVertexDistance = 0.1f;
    AnimationCurve widthCurve{Free};
    float widthMultiplier = 1.0f;
    Gradient colorGradient;
    float time = 5.0f;
    bool lastPointFixed = false;
    bool curvelize = true;
    int32_t curveInsertPointCount = 10;
    std::vector<Point> curvePoints;
};

class TrailRenderer {
public:
    explicit TrailRenderer(Context* context);
    virtual ~TrailRenderer();
    TrailRenderer(const TrailRenderer&) = delete;
    TrailRenderer& operator=(const TrailRenderer&) = delete;

    void setShader(const std::string& name);
    void setTexture(Texture* texture, const Vec4f& uvScaleOffset);
    void setTextureMode(int32_t mode) { d_->textureMode = mode; }
    void setTextureTilingRate(float rate) { d_->textureTilingRate = rate; }
    void setMinVertexDistance(float distance) { d_->minVertexDistance = distance; }
    void setWidthMultiplier(float m) { d_->widthMultiplier = m; }
    void setTime(float seconds) { d_->time = seconds; }
    void setCurvelize(bool on) { d_->curvelize = on; }
    void setCurveInsertPointCount(int32_t n) { d_->curveInsertPointCount = n; }
    bool curvelize() const { return d_->curvelize; }
    int32_t curveInsertPointCount() const { return d_->curveInsertPointCount; }
    void setWidthCurve(const AnimationCurve& curve) { d_->widthCurve = curve; }
    void setColorGradient(const Gradient& gradient) { d_->colorGradient = gradient; }
    MaterialLegacy* getMaterial() const { return d_->material; }
    const std::string& shaderName() const { return d_->shaderName; }

    void addPoint(const Vec3f* position, float time, bool newStrip);
    void update(const Vec3f* position, float time, bool newStrip);
    void updateBuffer(float time);
    void render();
    void clear() { d_->points.clear(); }
    int32_t getPositionCount() const { return int32_t(d_->points.size()); }
    Vec3f getPosition(int32_t index) const { return d_->points[size_t(index)].position; }
    // The last rebuild's vertices (two a point, oldest first) and the
    // smoothed points.
    const std::vector<TrailVertex>& vertices() const { return d_->vertices; }
    size_t curvePointCount() const { return d_->curvePoints.size(); }

private:
    void expire(float time);
    void rebuild();
    void smooth();
    void setView(TrailRendererPrivate::Point& p) const;
    TrailRendererPrivate* d_;
};

}  // namespace SaffraFilter
