#include "effects/catalogue/PaintFilter.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "effects/catalogue/NewtonCurve.h"
#include "effects/engine/FrameData.h"
#include "effects/foundation/Log.h"
#include "effects/foundation/MathTypes.h"
#include "effects/foundation/Utils.h"
#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/render/Texture.h"

namespace SaffraFilter {

SF_DEFINE_FILTER_FACTORY(PaintFilter)

class PaintFilterPrivate {
public:
    explicit PaintFilterPrivate(PaintFilter* o) : owner(o) {
        ext.penRadius = 50;
        for (float& c : ext.penColor) c = 1.0f;
    }
    ~PaintFilterPrivate() {
        ReleaseTexture(canvas);
        ReleaseTexture(pen);
        if (vertexBuffer != 0) glDeleteBuffers(1, &vertexBuffer);
        if (indexBuffer != 0) glDeleteBuffers(1, &indexBuffer);
    }

    PaintFilter* owner;
    Texture* canvas = nullptr;
    std::vector<Point> strokePoints;
    int32_t drawnCount = 0;
    GLuint vertexBuffer = 0, indexBuffer = 0;
    Program* stamp = nullptr;
    Program* composite = nullptr;
    Texture* pen = nullptr;
    NewtonCurve<Vec2f> curve;
    bool reload = true;
    PaintExtData ext{};
    int penRadius = 0, opacity = 0, colorR = 0, colorG = 0, colorB = 0;

    // A cleared canvas of the size, kept while the size stays.
    void confirmCanvas(int width, int height) {
        Context* c = owner->context();
        if (canvas != nullptr && canvas->width() == width && canvas->height() == height) return;
        ReleaseTexture(canvas);
        canvas = new Texture(c, GL_TEXTURE_2D);
        canvas->create(width, height, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
        canvas->bindFBO(c->sharedFrameBufferID());
        glViewport(0, 0, width, height);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    // Stamps the points into the bound canvas: one square for a single
    // point, capped segments between consecutive ones.
    void drawPoints(const std::vector<Vec2f>& points, int radius) {
        struct Vertex {
            float x, y, z, u, v;
        };
        std::vector<Vertex> vertices;
        std::vector<uint16_t> indices;
        const float R = static_cast<float>(radius);
        if (points.size() == 1) {
            const Vec2f p = points[0];
            vertices = {{p.x - R, p.y + R, 0, 0, 0},
                        {p.x - R, p.y - R, 0, 0, 1},
                        {p.x + R, p.y - R, 0, 1, 1},
                        {p.x + R, p.y + R, 0, 1, 0}};
            indices = {0, 1, 2, 0, 2, 3};
        } else {
            for (size_t l = 1; l < points.size(); ++l) {
                const Vec2f P = points[l - 1], Q = points[l];
                const float dx = Q.x - P.x, dy = Q.y - P.y, len = std::sqrt(dx * dx + dy * dy);
                // Two equal points have no direction: the piece is laid along x.
                const float a = len > 0 ? R * dx / len : R, b = len > 0 ? R * dy / len : 0;
                const uint16_t base = static_cast<uint16_t>(vertices.size());
                vertices.push_back({P.x - a - b, P.y - b + a, 0, 0, 0});
                vertices.push_back({P.x - a + b, P.y - b - a, 0, 0, 1});
                vertices.push_back({P.x + b, P.y - a, 0, 0.5f, 1});
                vertices.push_back({P.x - b, P.y + a, 0, 0.5f, 0});
                vertices.push_back({Q.x - b, Q.y + a, 0, 0.5f, 0});
                vertices.push_back({Q.x + b, Q.y - a, 0, 0.5f, 1});
                vertices.push_back({Q.x + a + b, Q.y + b - a, 0, 1, 1});
                vertices.push_back({Q.x + a - b, Q.y + b + a, 0, 1, 0});
                for (uint16_t i : {0, 1, 2, 0, 2, 3, 3, 2, 5, 3, 5, 4, 4, 5, 6, 4, 6, 7})
                    indices.push_back(static_cast<uint16_t>(base + i));
            }
        }
        if (vertices.empty() || indices.empty()) return;
        glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(Vertex)), vertices.data(),
                     GL_DYNAMIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(uint16_t)),
                     indices.data(), GL_DYNAMIC_DRAW);
        stamp->setVertexAttrib("aPosition", 3, GL_FLOAT, false, sizeof(Vertex), 0);
        stamp->setVertexAttrib("aTextureCoord", 2, GL_FLOAT, false, sizeof(Vertex), 12);
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices.size()), GL_UNSIGNED_SHORT, nullptr);
        stamp->disableVertexAttrib("aPosition");
        stamp->disableVertexAttrib("aTextureCoord");
    }

    // The newest piece of the stroke: the first point, the first two, or the
    // last two joined straight (more than 49 ms apart, or times that cannot
    // be told apart) or through ten points of the curve through the last
    // three.
    std::vector<Vec2f> newestPiece() {
        const size_t n = strokePoints.size();
        auto at = [&](size_t i) { return Vec2f{strokePoints[i].x, strokePoints[i].y}; };
        if (n == 1) return {at(0)};
        if (n == 2) return {at(0), at(1)};
        const uint64_t t0 = strokePoints[0].time;
        auto t = [&](size_t i) { return static_cast<float>(strokePoints[i].time - t0); };
        curve.clear();
        for (size_t i = n - 3; i < n; ++i) curve.addKey(t(i), at(i));
        const uint64_t gap = strokePoints[n - 1].time - strokePoints[n - 2].time;
        if (gap > 49 || gap == 0 || strokePoints[n - 2].time == strokePoints[n - 3].time) return {at(n - 2), at(n - 1)};
        std::vector<Vec2f> piece{at(n - 2)};
        for (int l = 1; l <= 10; ++l)
            piece.push_back(curve.evaluate(t(n - 2) + static_cast<float>(l) * (t(n - 1) - t(n - 2)) / 11.0f));
        piece.push_back(at(n - 1));
        return piece;
    }
};

PaintFilter::PaintFilter() : d_(new PaintFilterPrivate(this)) {
    d_->penRadius = insertParamf("PenRadius", 0, 300, 20, 20);
    d_->opacity = insertParamf("Opacity", 0, 1, 1, 1);
    d_->colorR = insertParamf("PenColorR", 0, 1, 1, 1);
    d_->colorG = insertParamf("PenColorG", 0, 1, 1, 1);
    d_->colorB = insertParamf("PenColorB", 0, 1, 1, 1);
}
PaintFilter::~PaintFilter() = default;

void PaintFilter::initRenderer() {
    if (d_->vertexBuffer == 0) glGenBuffers(1, &d_->vertexBuffer);
    if (d_->indexBuffer == 0) glGenBuffers(1, &d_->indexBuffer);
    d_->stamp = context()->shaderPass("paint_tex_pass");
    d_->composite = context()->shaderPass("blend_normal_pass");
}

void PaintFilter::onApplyParams() {
    const float radius = paramf(d_->penRadius)->val;
    d_->ext.penRadius = radius > 0 ? static_cast<uint32_t>(std::fmin(radius, 100000.0f)) : 0;
    d_->ext.opacity = paramf(d_->opacity)->val;
    d_->ext.penColor[0] = paramf(d_->colorR)->val;
    d_->ext.penColor[1] = paramf(d_->colorG)->val;
    d_->ext.penColor[2] = paramf(d_->colorB)->val;
}

void PaintFilter::applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) {
    prepare();
    Context* c = context();
    const int W = out->width(), H = out->height();
    if (d_->pen == nullptr || d_->reload) {
        d_->reload = false;
        ReleaseTexture(d_->pen);
        d_->pen = LoadFilterImage(*this, FieldText(d_->ext.penTexturePath), GL_LINEAR);
        if (d_->pen == nullptr) {
            _LogError("SaffraFilter", "Pen texture load failed.");
            c->copyTexture(in, out);
            return;
        }
    }
    if (CopiedForMissingPass(c, in, out, {d_->stamp, d_->composite})) return;
    d_->confirmCanvas(W, H);

    d_->canvas->bindFBO(c->sharedFrameBufferID());
    glViewport(0, 0, W, H);
    glEnable(GL_BLEND);
    if (d_->ext.clearMode == 1)
        glBlendFunc(GL_ZERO, GL_ONE_MINUS_SRC_ALPHA);
    else
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    const float hh = static_cast<float>(H / 2 > 0 ? H / 2 : 1);
    const float hw = static_cast<float>(W) / static_cast<float>(H) * hh;
    Matrix4f mvp;  // orthographic over the canvas in pixels about its centre; the view is the identity
    mvp.m[0] = 1.0f / hw;
    mvp.m[5] = 1.0f / hh;
    mvp.m[10] = -2.0f / 400.0f;
    Program* stamp = d_->stamp;
    stamp->use();
    stamp->setUniformMatrix4fv("uMVP", 1, false, mvp.m);
    BindTexture(stamp, "uTexture", 0, d_->pen);
    stamp->setUniform4f("uColor", d_->ext.penColor[0], d_->ext.penColor[1], d_->ext.penColor[2], d_->ext.penColor[3]);
    stamp->setUniform1i("uClearMode", d_->ext.clearMode == 1 ? 1 : 0);

    if (frameData != nullptr && frameData->trackOn == 1) {
        const float x = hw * frameData->cameraMat[12], y = -hh * frameData->cameraMat[13];
        auto& stroke = d_->strokePoints;
        if (stroke.empty() || stroke.back().x != x || stroke.back().y != y) stroke.push_back({x, y, CurrentTime()});
        const int32_t n = static_cast<int32_t>(stroke.size());
        if (n > d_->drawnCount) {
            d_->drawPoints(d_->newestPiece(), static_cast<int>(d_->ext.penRadius));
            d_->drawnCount = n;
        }
    } else {
        d_->strokePoints.clear();
        d_->drawnCount = 0;
    }

    Program* composite = d_->composite;
    BeginPass(c, composite, out);
    composite->setUniform1i("uIsMirror", 0);
    BindTexture(composite, "uTexture0", 0, in);
    BindTexture(composite, "uTexture1", 1, d_->canvas);
    composite->setUniform1f("uOpacity", d_->ext.opacity);
    DrawQuad(c, composite);
    if (isDebug() && debug != nullptr) c->copyTexture(d_->canvas, debug);
}

void PaintFilter::setExtData(const void* data) {
    if (data == nullptr) return;
    memcpy(&d_->ext, data, sizeof d_->ext);
    d_->reload = true;
    makeDirty();
}

void PaintFilter::extData(void* buffer, unsigned) { CopyOutWhole(buffer, d_->ext); }

std::string PaintFilter::writeObject(bool pretty) const {
    return WriteWithExtData(*this, pretty, [this](Archive& a) {
        a.writeString("penTexturePath", FieldText(d_->ext.penTexturePath));
        a.writeUInt32("penRadius", d_->ext.penRadius);
        a.writeFloat("opacity", Finite(d_->ext.opacity));
        const float color[4] = {Finite(d_->ext.penColor[0]), Finite(d_->ext.penColor[1]), Finite(d_->ext.penColor[2]),
                                Finite(d_->ext.penColor[3])};
        a.writeFloatArray("penColor", color, 4);
    });
}

int PaintFilter::readObject(const std::string& json) {
    return ReadWithExtData(*this, json, [this](Archive& a) {
        CopyText(d_->ext.penTexturePath, a.readString("penTexturePath", ""));
        d_->ext.penRadius = a.readUInt32("penRadius", 50);
        d_->ext.opacity = a.readFloat("opacity", 1);
        a.readFloatArray("penColor", d_->ext.penColor, 4);
    });
}

}  // namespace SaffraFilter
