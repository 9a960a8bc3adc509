#pragma once
// Draws the two capture textures of an NV12 picture as RGB on one quad, with
// a render mode (1 fit, 2 crop, other stretch), an optional horizontal mirror
// and an on-screen or off-screen orientation, converting with the colour
// matrix the picture's YCbCr attachment names (none: BT.601 full range).
// Callers hold the context lock with the context current for setup and
// render; the vertex update takes the (recursive) lock itself.

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "media/video/gl/GLGeometry.h"
#include "media/video/gl/Nv12QuadSampler.h"
#include "platform/coremedia/CoreMedia.h"
#include "platform/opengl/GLContext.h"

class CaptureRender {
public:
    explicit CaptureRender(std::shared_ptr<platform::GLContext> context);
    ~CaptureRender();
    CaptureRender(const CaptureRender&) = delete;
    CaptureRender& operator=(const CaptureRender&) = delete;

    void SetupCaptureRender(const GLuint* captureTexture);
    bool compileVertexSource(const char* vertexSource, const char* fragmentSource);
    void updateRenderInfo(CGSize input, CGSize output, CGSize drawable, const std::string& colorAttachments);
    void setRenderMode(long mode);
    void setOffScreen(bool offScreen);
    void enableMirror(bool mirror);
    void render();
    bool updateVertexBuffer();

    // Where the quad lies (x and y half-extents in clip space) and which part
    // of the textures it shows (s, t at its left, right, bottom and top
    // edges, the mirror and orientation applied): what updateVertexBuffer()
    // writes. Empty while a size is unset.
    struct Quad {
        float x = 1, y = 1;
        float sLeft = 0, sRight = 1, tBottom = 1, tTop = 0;
    };
    std::optional<Quad> quad() const;
    // The same drawing done on the processor from the NV12 picture itself
    // into a BGRA picture of the output size (Nv12QuadSampler), with the
    // same matrix. Only a quad that covers the whole output is drawn this
    // way (false otherwise, and for a picture of another size than the
    // input told, or not NV12); the rows come out in buffer order, as the
    // off-screen orientation reads them back.
    bool renderOnProcessor(platform::CVPixelBuffer& nv12, platform::CVPixelBuffer& bgra);
    static bool isInValidSize(CGSize s) { return s.width == 0 || s.height == 0; }
    void destroyVAO(GLuint vao);

    // Test support: the last vertices written (x, y, z, s, t for BL, BR, TL, TR)
    // and the colour matrix in use.
    const std::array<float, 20>& vertices() const { return vertices_; }
    const float* colorMatrix() const { return preferredConversion_; }

private:
    std::shared_ptr<platform::GLContext> context_;
    GLuint progrom_ = 0;
    GLuint VAO_ = 0, VBO_ = 0;
    GLuint textureYUV_[2] = {0, 0};
    GLint colorConversionMatrix_ = -1;
    const float* preferredConversion_;
    long renderMode_ = 1;
    bool mirror_ = false;
    bool offScreen_ = false;
    bool needUpdateVertex_ = true;
    CGSize outputSize_, inputSize_, drawableSize_;
    std::string colorAttachments_;
    bool attachmentSeen_ = false;
    std::array<float, 20> vertices_{};
    Nv12QuadSampler sampler_;
};

// The colour matrices (column-major: luma, Cb, Cr columns).
extern const float kColorConversion601FullRange[9];
extern const float kColorConversion601[9];
extern const float kColorConversion709[9];

// Writes a four-vertex quad (x, y, z, s, t each) and points the program's two
// attributes at it.
void zqWriteQuad(GLuint vao, GLuint vbo, GLuint program, const std::array<float, 20>& vertices,
                 const char* positionName, const char* texCoordName);
// Compiles and links a program with the renderers' log lines.
GLuint zqCompileProgram(const char* vertexSource, const char* fragmentSource);
