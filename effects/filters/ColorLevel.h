#pragma once
// Colour adjustments computed on the CPU for filters that apply them on the
// GPU. ColorLevel: a levels adjustment (input black and white points, gamma,
// output black and white points) as a 256-entry byte table. ColorMatrix: a
// 4x4 colour matrix (row-major, applied to the row vector (r, g, b, 1))
// from scale, offset, saturation and a hue rotation about the grey axis.
// Every setter recomputes the whole result; no value is clamped.

#include <cstdint>

class ColorLevel {
public:
    ColorLevel();
    ~ColorLevel();
    ColorLevel(const ColorLevel&) = delete;
    ColorLevel& operator=(const ColorLevel&) = delete;

    void setInputLow(int v);
    int inputLow() const;
    void setInputHigh(int v);
    int inputHigh() const;
    void setOutputLow(int v);
    int outputLow() const;
    void setOutputHigh(int v);
    int outputHigh() const;
    void setGamma(float v);
    float gamma() const;
    const uint8_t* lut() const;

private:
    struct Private;
    Private* d_;
};

struct ColorMatrixPrivate;

class ColorMatrix {
public:
    ColorMatrix();
    ~ColorMatrix();
    ColorMatrix(const ColorMatrix&) = delete;
    ColorMatrix& operator=(const ColorMatrix&) = delete;

    void setScale(float v);
    float scale() const;
    void setOffset(float v);
    float offset() const;
    void setSaturation(float v);
    float saturation() const;
    void setHue(float degrees);
    float hue() const;
    const float* matrix() const;

private:
    ColorMatrixPrivate* d_;
};

struct ColorMatrixPrivate {
    enum MatrixOrder { Prepend = 0, Append = 1 };
    explicit ColorMatrixPrivate(ColorMatrix* owner) : owner(owner) {}
    void updateMatrix();
    // Order 1 appends (destination = destination x source); any other value
    // prepends (destination = source x destination).
    static void matrixmult(float* destination, const float* source, int order);

    ColorMatrix* owner;
    float saturation = 1.0f;
    float hue = 0.0f;
    float offset = 0.0f;
    float scale = 1.0f;
    float matrix[16] = {};
};
