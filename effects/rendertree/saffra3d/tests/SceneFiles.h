#pragma once
// Scene folders for the legacy 3D scene tests: a unit cube OBJ and PNG
// images written into a temporary folder.

#include <string>

#include "effects/foundation/PngIO.h"
#include "platform/opengl/GL.h"
#include "testing/TempDir.h"

namespace s3d_test {

// A cube from -1 to 1 with texture coordinates, no normals.
inline const char kCube[] =
    "v -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\nv -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\n"
    "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
    "o cube\n"
    "f 1/1 2/2 3/3 4/4\nf 6/1 5/2 8/3 7/4\nf 5/1 1/2 4/3 8/4\nf 2/1 6/2 7/3 3/4\nf 4/1 3/2 7/3 8/4\nf 5/1 6/2 2/3 1/4\n";

inline void writePng(const orvane::testing::TempDir& dir, const std::string& name, uint8_t r, uint8_t g, uint8_t b) {
    const uint8_t pixels[4 * 4] = {r, g, b, 255, r, g, b, 255, r, g, b, 255, r, g, b, 255};
    SaffraFilter::SavePngToFile((dir.path() / name).c_str(), pixels, 2, 2, 3);
}

inline std::string folderOf(const orvane::testing::TempDir& dir) { return dir.path().string() + "/"; }

// A square framebuffer with colour and depth, bound while it lives.
class TestFramebuffer {
public:
    explicit TestFramebuffer(int size) {
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glGenTextures(1, &color);
        glBindTexture(GL_TEXTURE_2D, color);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
        glGenRenderbuffers(1, &depth);
        glBindRenderbuffer(GL_RENDERBUFFER, depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, size, size);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    ~TestFramebuffer() {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo);
        glDeleteTextures(1, &color);
        glDeleteRenderbuffers(1, &depth);
    }
    TestFramebuffer(const TestFramebuffer&) = delete;
    TestFramebuffer& operator=(const TestFramebuffer&) = delete;
    bool complete() const { return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE; }
    GLuint fbo = 0, color = 0, depth = 0;
};

}  // namespace s3d_test
