#pragma once
// Draws one image (the watermark) over the picture at a rectangle given in
// encode-frame pixels (origin top-left), premultiplied-alpha blended, in the
// preview and in the encode picture; in fit mode it scales with the
// letterboxed picture. Also the image loading and the RGBA to planar 4:2:0
// conversion used with it.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/video/gl/GLGeometry.h"
#include "platform/opengl/GLContext.h"

// A decoded RGBA image.
struct demoImageRec {
    std::vector<std::uint8_t> data;
    std::uint32_t width = 0, height = 0;
    GLenum format = GL_RGBA;
    GLenum type = GL_UNSIGNED_BYTE;
    std::uint32_t rowByteSize = 0;
};
// Null when the file is not a readable image; flip draws it upside down.
demoImageRec* imgLoadImage(const char* path, int flip);
void imgDestroyImage(demoImageRec* image);

class WaterMarkRender {
public:
    explicit WaterMarkRender(std::shared_ptr<platform::GLContext> context);
    ~WaterMarkRender();
    WaterMarkRender(const WaterMarkRender&) = delete;
    WaterMarkRender& operator=(const WaterMarkRender&) = delete;

    void setWatermark(CGRect rect, const std::string& imageName);
    void SetupWaterMarkRender();
    void textureSetup();
    bool loadWaterMark(const std::string& path);
    void updateRenderSize(CGSize input, CGSize output, CGSize drawable);
    void setRenderMode(long mode);
    void setOffScreen(bool offScreen);
    void updateTranslateScaleMatrix();
    bool updateVertexBuffer();
    void renderWaterMark();

    const std::array<float, 16>& onScreenMatrix() const { return trasnlateScaleMatrix_; }
    const std::array<float, 16>& offScreenMatrix() const { return offScreenTrasnlateScaleMatrix_; }
    const std::array<float, 20>& vertices() const { return vertices_; }
    bool hasImage() const { return waterMarkImage_ != nullptr; }

private:
    std::shared_ptr<platform::GLContext> context_;
    GLuint waterMarkProgrom_ = 0;
    GLuint VAOW_ = 0, VBOW_ = 0;
    GLuint watermarkRGB_ = 0;
    GLint transformMatrix_ = -1;
    std::array<float, 16> trasnlateScaleMatrix_{}, offScreenTrasnlateScaleMatrix_{};
    std::string imageName_;
    demoImageRec* waterMarkImage_ = nullptr;
    long renderMode_ = 1;
    bool offScreen_ = false;
    bool needUpdateVertex_ = true;
    CGSize drawableSize_, encodedSize_, inputSize_;
    float translateX_ = 0, translateY_ = 0, scaleW_ = 0, scaleH_ = 0;
    std::array<float, 20> vertices_{};
};

// RGBA to three 4:2:0 planes (ITU-R 601; video range for 'y420', else full range).
class ImageConverter {
public:
    struct Plane {
        std::vector<std::uint8_t> data;
        int width = 0, height = 0, rowBytes = 0;
    };
    bool RGBA32to3PlanarYpCbCr(const std::uint8_t* rgba, int width, int height, int rowBytes,
                               std::uint32_t pixelFormat);
    void reset();
    const std::array<Plane, 3>& planes() const { return planes_; }

private:
    std::array<Plane, 3> planes_;
};
