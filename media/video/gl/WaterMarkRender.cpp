#include "media/video/gl/WaterMarkRender.h"

#include <libyuv.h>

#include <cstring>

#include "media/video/gl/CaptureRender.h"
#include "media/video/pipeline/ZQVideolibLoger.h"
#include "platform/coremedia/CoreMedia.h"

extern "C" {
unsigned char* stbi_load(const char* filename, int* x, int* y, int* channels_in_file, int desired_channels);
void stbi_image_free(void* retval_from_stbi_load);
}

using namespace platform;

demoImageRec* imgLoadImage(const char* path, int flip) {
    if (!path) return nullptr;
    int w = 0, h = 0, n = 0;
    unsigned char* pixels = stbi_load(path, &w, &h, &n, 4);
    if (!pixels || w <= 0 || h <= 0) {
        if (pixels) stbi_image_free(pixels);
        return nullptr;
    }
    auto* rec = new demoImageRec;
    rec->width = std::uint32_t(w);
    rec->height = std::uint32_t(h);
    rec->rowByteSize = std::uint32_t(w) * 4;
    rec->data.resize(std::size_t(rec->rowByteSize) * std::size_t(h));
    for (int y = 0; y < h; ++y) {
        const int src = flip ? h - 1 - y : y;
        std::memcpy(rec->data.data() + std::size_t(y) * rec->rowByteSize, pixels + std::size_t(src) * rec->rowByteSize,
                    rec->rowByteSize);
    }
    stbi_image_free(pixels);
    // The watermark is blended as colour + (1 - alpha) * picture: the colour
    // must already be weighted by its alpha, or the clear parts of an image
    // that keep a colour there would light up the picture under them.
    for (std::size_t i = 0; i + 3 < rec->data.size(); i += 4) {
        const unsigned a = rec->data[i + 3];
        if (a == 255) continue;
        for (std::size_t c = 0; c < 3; ++c) rec->data[i + c] = std::uint8_t((rec->data[i + c] * a + 127) / 255);
    }
    return rec;
}

void imgDestroyImage(demoImageRec* image) { delete image; }

namespace {
const char* kVertexShader = R"(#version 330 core
in vec3 waterMarkposition;
in vec2 waterMarktexCoord;
uniform mat4 transformMatrix;
out vec2 WatermarkTexCoordInF;
void main() {
    gl_Position = transformMatrix * vec4(waterMarkposition, 1.0);
    WatermarkTexCoordInF = waterMarktexCoord;
}
)";
const char* kFragmentShader = R"(#version 330 core
in vec2 WatermarkTexCoordInF;
out vec4 color;
uniform sampler2D watermarkSamplerY;
void main() {
    color = texture(watermarkSamplerY, WatermarkTexCoordInF);
}
)";
const std::array<float, 16> kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}  // namespace

WaterMarkRender::WaterMarkRender(std::shared_ptr<GLContext> context)
    : context_(std::move(context)), trasnlateScaleMatrix_(kIdentity), offScreenTrasnlateScaleMatrix_(kIdentity) {}

WaterMarkRender::~WaterMarkRender() {
    if (context_) {
        GLContextCurrent scope(*context_);
        if (watermarkRGB_) glDeleteTextures(1, &watermarkRGB_);
        if (VBOW_) glDeleteBuffers(1, &VBOW_);
        if (VAOW_) glDeleteVertexArrays(1, &VAOW_);
        if (waterMarkProgrom_) glDeleteProgram(waterMarkProgrom_);
    }
    if (waterMarkImage_) imgDestroyImage(waterMarkImage_);
}

void WaterMarkRender::setWatermark(CGRect rect, const std::string& imageName) {
    translateX_ = float(rect.origin.x);
    translateY_ = float(rect.origin.y);
    scaleW_ = float(rect.size.width);
    scaleH_ = float(rect.size.height);
    imageName_ = imageName;
}

void WaterMarkRender::textureSetup() {
    if (watermarkRGB_) glDeleteTextures(1, &watermarkRGB_);
    glGenTextures(1, &watermarkRGB_);
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, watermarkRGB_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

bool WaterMarkRender::loadWaterMark(const std::string& path) {
    demoImageRec* image = imgLoadImage(path.c_str(), 0);
    if (!image) {
        ZQV_ERROR("Load waterMark Image Error!");
        return false;
    }
    if (waterMarkImage_) imgDestroyImage(waterMarkImage_);
    waterMarkImage_ = image;
    GLContextCurrent scope(*context_);
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, watermarkRGB_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(image->width), GLsizei(image->height), 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, image->data.data());
    return true;
}

void WaterMarkRender::SetupWaterMarkRender() {
    textureSetup();
    loadWaterMark(imageName_);
    waterMarkProgrom_ = zqCompileProgram(kVertexShader, kFragmentShader);
    if (waterMarkProgrom_) {
        glUseProgram(waterMarkProgrom_);
        glUniform1i(glGetUniformLocation(waterMarkProgrom_, "watermarkSamplerY"), 2);
        transformMatrix_ = glGetUniformLocation(waterMarkProgrom_, "transformMatrix");
    }
    glGenVertexArrays(1, &VAOW_);
    glGenBuffers(1, &VBOW_);
    glBindVertexArray(VAOW_);
    glBindBuffer(GL_ARRAY_BUFFER, VBOW_);
    glBufferData(GL_ARRAY_BUFFER, 96, nullptr, GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindVertexArray(0);
    if (waterMarkProgrom_) glUniformMatrix4fv(transformMatrix_, 1, GL_FALSE, kIdentity.data());
}

void WaterMarkRender::updateTranslateScaleMatrix() {
    const double W = encodedSize_.width, H = encodedSize_.height;
    if (W == 0 || H == 0) return;
    const float sw = float(scaleW_ / W), sh = float(scaleH_ / H), tx = float(translateX_ / W),
                ty = float(translateY_ / H);
    for (auto* m : {&trasnlateScaleMatrix_, &offScreenTrasnlateScaleMatrix_}) {
        m->fill(0);
        (*m)[0] = sw;
        (*m)[5] = sh;
        (*m)[10] = 1;
        (*m)[15] = 1;
        (*m)[12] = 2 * tx - 1 + sw;
    }
    trasnlateScaleMatrix_[13] = 1 - 2 * ty - sh;
    offScreenTrasnlateScaleMatrix_[13] = 2 * ty - 1 + sh;
}

void WaterMarkRender::updateRenderSize(CGSize input, CGSize output, CGSize drawable) {
    if (input == inputSize_ && output == encodedSize_ && drawable == drawableSize_) return;
    inputSize_ = input;
    encodedSize_ = output;
    drawableSize_ = drawable;
    needUpdateVertex_ = true;
    updateTranslateScaleMatrix();
}

void WaterMarkRender::setRenderMode(long mode) {
    if (mode != renderMode_) needUpdateVertex_ = true;
    renderMode_ = mode;
}

void WaterMarkRender::setOffScreen(bool offScreen) {
    if (offScreen != offScreen_) needUpdateVertex_ = true;
    offScreen_ = offScreen;
}

bool WaterMarkRender::updateVertexBuffer() {
    if (CaptureRender::isInValidSize(inputSize_) || CaptureRender::isInValidSize(encodedSize_) ||
        CaptureRender::isInValidSize(drawableSize_))
        return false;
    GLContextCurrent scope(*context_);
    float X = 1, Y = 1;
    updateTranslateScaleMatrix();
    if (renderMode_ == 1) {
        const CGRect fit = AVMakeRectWithAspectRatioInsideRect(inputSize_, {{0, 0}, drawableSize_});
        X = float(fit.size.width / drawableSize_.width);
        Y = float(fit.size.height / drawableSize_.height);
        for (auto* m : {&trasnlateScaleMatrix_, &offScreenTrasnlateScaleMatrix_}) {
            (*m)[12] *= X;
            (*m)[13] *= Y;
        }
    }
    if (offScreen_)
        vertices_ = {-X, -Y, 0, 0, 0, X, -Y, 0, 1, 0, -X, Y, 0, 0, 1, X, Y, 0, 1, 1};
    else
        vertices_ = {-X, -Y, 0, 0, 1, X, -Y, 0, 1, 1, -X, Y, 0, 0, 0, X, Y, 0, 1, 0};
    zqWriteQuad(VAOW_, VBOW_, waterMarkProgrom_, vertices_, "waterMarkposition", "waterMarktexCoord");
    return true;
}

void WaterMarkRender::renderWaterMark() {
    if (needUpdateVertex_) {
        updateVertexBuffer();
        needUpdateVertex_ = false;
    }
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    if (!waterMarkProgrom_) return;
    glUseProgram(waterMarkProgrom_);
    glUniformMatrix4fv(transformMatrix_, 1, GL_FALSE,
                       offScreen_ ? offScreenTrasnlateScaleMatrix_.data() : trasnlateScaleMatrix_.data());
    glBindVertexArray(VAOW_);
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, watermarkRGB_);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindVertexArray(0);
}

bool ImageConverter::RGBA32to3PlanarYpCbCr(const std::uint8_t* rgba, int width, int height, int rowBytes,
                                           std::uint32_t pixelFormat) {
    if (!rgba || width <= 0 || height <= 0) return false;
    reset();
    planes_[0] = {std::vector<std::uint8_t>(std::size_t(width) * height), width, height, width};
    for (int i = 1; i < 3; ++i)
        planes_[std::size_t(i)] = {std::vector<std::uint8_t>(std::size_t(width) * height), width / 2, height / 2,
                                   width / 2};
    // libyuv's "ABGR" is R, G, B, A in memory: our RGBA.
    const bool videoRange = pixelFormat == kCVPixelFormatType_420YpCbCr8Planar;
    auto convert = videoRange ? libyuv::ABGRToI420 : libyuv::ABGRToJ420;
    return convert(rgba, rowBytes, planes_[0].data.data(), width, planes_[1].data.data(), width / 2,
                   planes_[2].data.data(), width / 2, width, height) == 0;
}

void ImageConverter::reset() {
    for (auto& p : planes_) p = Plane{};
}
