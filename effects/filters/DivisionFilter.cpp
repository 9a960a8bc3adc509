#include "effects/filters/DivisionFilter.h"

#include <cmath>
#include <cstring>

#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/render/Texture.h"

namespace SaffraFilter {

SF_DEFINE_FILTER_FACTORY(DivisionFilter)

DivisionFilter::DivisionFilter() { interval_ = insertParamf("DivisionInterval", 500, 5000, 1000, 1000); }
DivisionFilter::~DivisionFilter() = default;

void DivisionFilter::initRenderer() {
    leg_ = None;
    program_ = context()->shaderPass("texture_color_pass");
    for (int q = 0; q < kQuads; ++q) {
        float* v = &vertices_[q * 40];
        const float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        for (int k = 0; k < 4; ++k) {
            float* p = v + k * 10;
            p[2] = 0, p[3] = 1;
            p[4] = uv[k][0], p[5] = uv[k][1];
            p[6] = p[7] = p[8] = p[9] = 1;
        }
        const uint16_t base = static_cast<uint16_t>(q * 4);
        const uint16_t tri[6] = {0, 1, 2, 3, 2, 1};
        for (int k = 0; k < 6; ++k) indices_[q * 6 + k] = static_cast<uint16_t>(base + tri[k]);
    }
    setupBuffers();
}

void DivisionFilter::setupBuffers() {
    GLint previousArray = 0, previousElement = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &previousArray);
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &previousElement);
    if (vertexBuffer_ == 0) {
        glGenBuffers(1, &vertexBuffer_);
        glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
        glBufferData(GL_ARRAY_BUFFER, sizeof vertices_, nullptr, GL_DYNAMIC_DRAW);
    }
    if (indexBuffer_ == 0) {
        glGenBuffers(1, &indexBuffer_);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices_, indices_, GL_STATIC_DRAW);
    }
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(previousArray));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLuint>(previousElement));
}

void DivisionFilter::tearDown() {
    if (vertexBuffer_ != 0) glDeleteBuffers(1, &vertexBuffer_);
    if (indexBuffer_ != 0) glDeleteBuffers(1, &indexBuffer_);
    vertexBuffer_ = indexBuffer_ = 0;
    BaseFilter::tearDown();
}

void DivisionFilter::placeQuad(int i, float cx, float cy) {
    const float corners[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for (int k = 0; k < 4; ++k) {
        float* p = &vertices_[i * 40 + k * 10];
        p[0] = cx + corners[k][0] * halfTileW_;
        p[1] = cy + corners[k][1] * halfTileH_;
    }
}

void DivisionFilter::quadCentre(int i, float* x, float* y) const {
    const float* a = &vertices_[i * 40];
    const float* d = &vertices_[i * 40 + 30];
    *x = (a[0] + d[0]) / 2, *y = (a[1] + d[1]) / 2;
}

void DivisionFilter::updateQuadDatas(DivisionDirection) {
    const float qx = static_cast<float>(width_ / 4), qy = static_cast<float>(height_ / 4);
    placeQuad(0, qx, qy);
    placeQuad(1, -qx, qy);
    placeQuad(2, qx, -qy);
    placeQuad(3, -qx, -qy);
}

void DivisionFilter::updateQuadDataWithDirection(int W, int H, float phase) {
    const int f = static_cast<int>(static_cast<float>(W + H) * phase);
    const int hw = W / 2, hh = H / 2;
    DivisionDirection leg;
    if (f <= hw)
        leg = Left2Right, offset_ = static_cast<float>(f);
    else if (f <= hw + hh)
        leg = Top2Down, offset_ = static_cast<float>(f - hw);
    else if (f <= W + hh)
        leg = Right2Left, offset_ = static_cast<float>(f - hw - hh);
    else
        leg = Down2Top, offset_ = static_cast<float>(f - W - hh);
    halfTileW_ = static_cast<float>(W / 2) / 2.0f;
    halfTileH_ = static_cast<float>(H / 2) / 2.0f;
    if (leg != leg_) {
        leg_ = leg;
        updateQuadDatas(leg);
    }
    switch (leg_) {
        case Left2Right:
            updateLeft2RightQuadDatas();
            break;
        case Top2Down:
            updateTop2DownQuadDatas();
            break;
        case Right2Left:
            updateRight2LeftQuadDatas();
            break;
        default:
            updateDown2TopQuadDatas();
            break;
    }
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof vertices_, vertices_);
}

// Each leg moves its row or column by the offset; the fifth tile enters
// from outside to fill the gap.
void DivisionFilter::updateLeft2RightQuadDatas() {
    const float qx = static_cast<float>(width_ / 4), qy = static_cast<float>(height_ / 4), d = offset_;
    placeQuad(2, qx - d, -qy), placeQuad(3, -qx - d, -qy), placeQuad(4, 1.5f * static_cast<float>(width_ / 2) - d, -qy);
}

void DivisionFilter::updateTop2DownQuadDatas() {
    const float qx = static_cast<float>(width_ / 4), qy = static_cast<float>(height_ / 4), d = offset_;
    placeQuad(3, -qx, -qy + d), placeQuad(1, -qx, qy + d),
        placeQuad(4, -qx, -1.5f * static_cast<float>(height_ / 2) + d);
}

void DivisionFilter::updateRight2LeftQuadDatas() {
    const float qx = static_cast<float>(width_ / 4), qy = static_cast<float>(height_ / 4), d = offset_;
    placeQuad(0, qx + d, qy), placeQuad(1, -qx + d, qy), placeQuad(4, -1.5f * static_cast<float>(width_ / 2) + d, qy);
}

void DivisionFilter::updateDown2TopQuadDatas() {
    const float qx = static_cast<float>(width_ / 4), qy = static_cast<float>(height_ / 4), d = offset_;
    placeQuad(0, qx, qy - d), placeQuad(2, qx, -qy - d), placeQuad(4, qx, 1.5f * static_cast<float>(height_ / 2) - d);
}

void DivisionFilter::draw() {
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof vertices_, vertices_);
    program_->setVertexAttrib("aPosition", 4, GL_FLOAT, false, 40, 0);
    program_->setVertexAttrib("aTextureCoord", 2, GL_FLOAT, false, 40, 16);
    program_->setVertexAttrib("aColor", 4, GL_FLOAT, false, 40, 24);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_);
    glDrawElements(GL_TRIANGLES, kQuads * 6, GL_UNSIGNED_SHORT, nullptr);
    program_->disableVertexAttrib("aPosition");
    program_->disableVertexAttrib("aTextureCoord");
    program_->disableVertexAttrib("aColor");
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void DivisionFilter::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture*) {
    prepare();
    const int W = out->width(), H = out->height();
    if (projectionDirty_ || W != width_ || H != height_) {
        const float l = -static_cast<float>(W / 2), r = static_cast<float>(W / 2);
        const float b = -static_cast<float>(H / 2), t = static_cast<float>(H / 2);
        // ortho(l, r, b, t, -1, 1) x translation(0, 0, -1), column-major
        memset(projection_, 0, sizeof projection_);
        projection_[0] = r > l ? 2 / (r - l) : 1;
        projection_[5] = t > b ? 2 / (t - b) : 1;
        projection_[10] = -1;
        projection_[12] = 0, projection_[13] = 0, projection_[14] = 1;
        projection_[15] = 1;
        width_ = W, height_ = H;
        projectionDirty_ = false;
    }
    const float speed = context()->config()->animation2DPlaySpeed;
    // A speed of 0 holds the grid at the start of the cycle; a negative one
    // runs the cycle backwards.
    const float period = paramf(interval_)->val / speed;
    const float ratio = static_cast<float>(filterTimestamp()) / period;
    phase_ = std::isfinite(ratio) ? ratio - std::floor(ratio) : 0.0f;
    if (program_ == nullptr || vertexBuffer_ == 0) {
        context()->copyTexture(in, out);
        return;
    }
    BeginPass(context(), program_, out);
    BindTexture(program_, "uTextureIn", 0, in);
    program_->setUniformMatrix4fv("uMVP", 1, false, projection_);
    updateQuadDataWithDirection(W, H, phase_);
    draw();
}

}  // namespace SaffraFilter
