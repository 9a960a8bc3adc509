#include "effects/filters/ColorLevel.h"

#include <cmath>
#include <cstring>

struct ColorLevel::Private {
    void update() {
        for (int i = 0; i < 256; ++i) {
            float x;
            if (inputHigh == inputLow) {
                x = i > inputLow ? 1.0f : 0.0f;
            } else {
                x = (static_cast<float>(i) - static_cast<float>(inputLow)) / static_cast<float>(inputHigh - inputLow);
                x = x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
            }
            const float y = gamma > 0.0f ? std::pow(x, 1.0f / gamma) : x;
            const float lo = static_cast<float>(outputLow), hi = static_cast<float>(outputHigh);
            const float v = outputHigh < outputLow ? lo - y * (lo - hi) : lo + y * (hi - lo);
            long e = static_cast<long>(v);  // toward zero
            table[i] = static_cast<uint8_t>(e < 0 ? 0 : (e > 255 ? 255 : e));
        }
    }
    int inputLow = 0, inputHigh = 255, outputLow = 0, outputHigh = 255;
    float gamma = 1.0f;
    uint8_t table[256];
};

ColorLevel::ColorLevel() : d_(new Private) { d_->update(); }
ColorLevel::~ColorLevel() { delete d_; }
void ColorLevel::setInputLow(int v) { d_->inputLow = v, d_->update(); }
int ColorLevel::inputLow() const { return d_->inputLow; }
void ColorLevel::setInputHigh(int v) { d_->inputHigh = v, d_->update(); }
int ColorLevel::inputHigh() const { return d_->inputHigh; }
void ColorLevel::setOutputLow(int v) { d_->outputLow = v, d_->update(); }
int ColorLevel::outputLow() const { return d_->outputLow; }
void ColorLevel::setOutputHigh(int v) { d_->outputHigh = v, d_->update(); }
int ColorLevel::outputHigh() const { return d_->outputHigh; }
void ColorLevel::setGamma(float v) { d_->gamma = v, d_->update(); }
float ColorLevel::gamma() const { return d_->gamma; }
const uint8_t* ColorLevel::lut() const { return d_->table; }

namespace {
// The grey axis (1, 1, 1) turned onto the third axis, and back.
const float kToGreyAxis[16] = {0.819152057f, 0.0f, 0.534387231f,  0.0f,          -0.405579805f, 0.707106769f,
                               1.05526757f,  0.0f, -0.405579805f, -0.707106769f, 0.141995311f,  0.0f,
                               0.0f,         0.0f, 0.0f,          1.0f};
const float kFromGreyAxis[16] = {0.846592665f, -0.377868831f, -0.377868831f, 0.0f,         -0.37040475f, 0.333052367f,
                                 -1.08116114f, 0.0f,          0.57357645f,   0.579227984f, 0.579227984f, 0.0f,
                                 0.0f,         0.0f,          0.0f,          1.0f};
void identity(float* m) {
    memset(m, 0, 16 * sizeof(float));
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}
}  // namespace

void ColorMatrixPrivate::matrixmult(float* destination, const float* source, int order) {
    const float* a = order == Append ? destination : source;
    const float* b = order == Append ? source : destination;
    float r[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += a[i * 4 + k] * b[k * 4 + j];
            r[i * 4 + j] = s;
        }
    memcpy(destination, r, sizeof r);
}

void ColorMatrixPrivate::updateMatrix() {
    identity(matrix);
    float m[16];
    identity(m);
    m[0] = m[5] = m[10] = scale;
    matrixmult(matrix, m, Prepend);
    identity(m);
    m[12] = m[13] = m[14] = offset;
    matrixmult(matrix, m, Append);
    const float s = saturation, r = 0.3086f * (1 - s), g = 0.6094f * (1 - s), b = 0.0820f * (1 - s);
    const float sat[16] = {r + s, r, r, 0, g, g + s, g, 0, b, b, b + s, 0, 0, 0, 0, 1};
    matrixmult(matrix, sat, Append);
    matrixmult(matrix, kToGreyAxis, Append);
    const float theta = hue * 0.017453292f;
    identity(m);
    m[0] = std::cos(theta), m[1] = std::sin(theta), m[4] = -std::sin(theta), m[5] = std::cos(theta);
    matrixmult(matrix, m, Append);
    matrixmult(matrix, kFromGreyAxis, Append);
}

ColorMatrix::ColorMatrix() : d_(new ColorMatrixPrivate(this)) { d_->updateMatrix(); }
ColorMatrix::~ColorMatrix() { delete d_; }
void ColorMatrix::setScale(float v) { d_->scale = v, d_->updateMatrix(); }
float ColorMatrix::scale() const { return d_->scale; }
void ColorMatrix::setOffset(float v) { d_->offset = v, d_->updateMatrix(); }
float ColorMatrix::offset() const { return d_->offset; }
void ColorMatrix::setSaturation(float v) { d_->saturation = v, d_->updateMatrix(); }
float ColorMatrix::saturation() const { return d_->saturation; }
void ColorMatrix::setHue(float degrees) { d_->hue = degrees, d_->updateMatrix(); }
float ColorMatrix::hue() const { return d_->hue; }
const float* ColorMatrix::matrix() const { return d_->matrix; }
