#include "effects/filters/GreycstorationFilter.h"

#define cimg_display 0
#include <CImg.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "effects/render/Context.h"
#include "effects/render/Texture.h"

namespace SaffraFilter {

namespace {
std::atomic<bool> g_spacing{true};

using Image = GreycstorationFilterPrivate::Image;

cimg_library::CImg<float> toCImg(const Image& image) {
    cimg_library::CImg<float> c(image.width, image.height, 1, image.channels);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            for (int k = 0; k < image.channels; ++k)
                c(x, y, 0, k) = image.pixels[(size_t(y) * image.width + x) * image.channels + k];
    return c;
}

void fromCImg(const cimg_library::CImg<float>& c, Image& image) {
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            for (int k = 0; k < image.channels; ++k)
                image.pixels[(size_t(y) * image.width + x) * image.channels + k] = c(x, y, 0, k);
}
}  // namespace

void GreycstorationFilter::setFrameSpacing(bool on) { g_spacing = on; }

void GreycstorationFilterPrivate::greycstoration(Image& image) const {
    cimg_library::CImg<float> c = toCImg(image);
    const BaseFilter& f = *reinterpret_cast<const BaseFilter*>(owner);
    auto p = [&f](int i) { return const_cast<BaseFilter&>(f).paramf(i)->val; };
    c.blur_anisotropic(p(strength), p(contour), p(anisotropy), p(noiseScale), p(regularity), p(spatialStep),
                       p(angularStep), gaussPrecision, interpolation, fastApproximation);
    // Results stay in the byte range, as the 8-bit image they stand for.
    c.cut(0.0f, 255.0f);
    for (float& v : c) v = std::floor(v);
    fromCImg(c, image);
    if (g_spacing) cimg_library::cimg::wait(100);
}

void GreycstorationFilterPrivate::unsharp(const Image& image, Image& result, float radius) const {
    BaseFilter& f = *reinterpret_cast<BaseFilter*>(owner);
    cimg_library::CImg<float> blurred = toCImg(image);
    blurred.blur(radius, radius, radius, 1, false);
    const float thresholdValue = f.paramf(threshold)->val;
    const float amountValue = f.paramf(amount)->val;
    result = image;
    const int n = image.channels;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            float d[4] = {};
            float norm = 0;
            const size_t at = (size_t(y) * image.width + x) * n;
            for (int k = 0; k < n; ++k) {
                d[k] = blurred(x, y, 0, k) - image.pixels[at + k];
                norm += d[k] * d[k];
            }
            const bool quiet = thresholdValue > 0 && std::sqrt(norm) <= thresholdValue;
            for (int k = 0; k < n; ++k) {
                const float v = image.pixels[at + k] - (quiet ? 0.0f : d[k] * amountValue);
                result.pixels[at + k] = v < 0 ? 0 : v;
            }
        }
}

void GreycstorationFilterPrivate::unsharpOctave(Image& image) const {
    BaseFilter& f = *reinterpret_cast<BaseFilter*>(owner);
    const int n = static_cast<int>(f.paramf(scales)->val);
    const float R = f.paramf(maxRadius)->val;
    // No scale to run: the smoothed image stays.
    if (n < 1) return;
    std::vector<float> sum(image.pixels.size(), 0.0f);
    float weights = 0;
    Image mask;
    for (int l = 0; l < n; ++l) {
        const float radius = R * std::pow(2.0f, static_cast<float>(l + 1 - n));
        const float w = std::pow(2.0f, -static_cast<float>(l));
        unsharp(image, mask, radius);
        for (size_t i = 0; i < sum.size(); ++i) sum[i] += w * mask.pixels[i];
        weights += w;
    }
    for (size_t i = 0; i < sum.size(); ++i) image.pixels[i] = sum[i] / weights;
}

SF_DEFINE_FILTER_FACTORY(GreycstorationFilter)

GreycstorationFilter::GreycstorationFilter() {
    d_.owner = this;
    d_.strength = insertParamf("Strength", 0, 100, 100, 100);
    d_.contour = insertParamf("Contour preservation", 0, 5, 0.2f, 0.2f);
    d_.anisotropy = insertParamf("Anisotropy", 0, 1, 1, 1);
    d_.noiseScale = insertParamf("Noise scale", 0, 16, 0.1f, 0.1f);
    d_.regularity = insertParamf("Geometry regularity", 0, 8, 3, 3);
    d_.spatialStep = insertParamf("Spatial step", 0.1f, 1, 0.8f, 0.8f);
    d_.angularStep = insertParamf("Angular step", 1, 90, 30, 30);
    d_.scales = insertParamf("Scales", 1, 10, 4, 4);
    d_.maxRadius = insertParamf("Max Radius", 0, 20, 5, 5);
    d_.amount = insertParamf("Amount", 0, 10, 3, 3);
    d_.threshold = insertParamf("Threshold", 0, 255, 2, 2);
}

void GreycstorationFilter::process(uint8_t* pixels, int width, int height, int channels) {
    Image image;
    image.width = width, image.height = height, image.channels = channels;
    image.pixels.assign(pixels, pixels + size_t(width) * height * channels);
    d_.greycstoration(image);
    d_.unsharpOctave(image);
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        const float v = std::min(image.pixels[i], 255.0f);
        pixels[i] = static_cast<uint8_t>(v < 0 ? 0 : v);
    }
}

void GreycstorationFilter::applyRGBA(_SF_FrameData* record, Texture* in, Texture* out, Texture* debug) {
    prepare();
    FrameDataHead* frameData = FrameHead(record);
    Context* c = context();
    const int W = out->width(), H = out->height();
    const int format = frameData ? frameData->format : 0;
    const int P = format == 3 ? 4 : 3;
    const bool usable = frameData != nullptr && frameData->imageData != nullptr && (format >= 2 && format <= 4) &&
                        W > 0 && H > 0 && frameData->width >= W && frameData->height >= H &&
                        frameData->widthStep >= W * P && in->width() == W && in->height() == H;
    if (!usable) {
        c->copyTexture(in, out);
        return;
    }
    std::vector<uint8_t> buffer(size_t(W) * H * P);
    if (!in->copyTexToMemry(buffer.data(), c->sharedFrameBufferID(), static_cast<_SF_PixelFormat>(format))) {
        c->copyTexture(in, out);
        return;
    }
    process(buffer.data(), W, H, P);
    auto* image = static_cast<uint8_t*>(frameData->imageData);
    for (int y = 0; y < H; ++y)
        memcpy(image + size_t(y) * frameData->widthStep, &buffer[size_t(y) * W * P], size_t(W) * P);
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, out->textureID());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, W, H, P == 4 ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE, buffer.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    if (isDebug() && debug != nullptr) c->copyTexture(in, debug);
}

}  // namespace SaffraFilter
