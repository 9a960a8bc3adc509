#pragma once
// Helpers of the engine tests: caller-owned GL textures, read-back, a
// snapshot of the host GL state the engine must leave as it found it, and
// a log capture.

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "effects/engine/Game.h"
#include "effects/foundation/Log.h"
#include "effects/foundation/SFTypes.h"
#include "platform/opengl/GL.h"

namespace engine_test {

// A texture the caller owns, as the host application makes them.
struct HostTexture {
    HostTexture(int w, int h, GLenum format, const void* pixels) : width(w), height(h), format(format) {
        glGenTextures(1, &id);
        glBindTexture(GL_TEXTURE_2D, id);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), w, h, 0, format, GL_UNSIGNED_BYTE, pixels);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    ~HostTexture() { glDeleteTextures(1, &id); }
    _SF_Texture record() const {
        _SF_Texture t{};
        t.textureID = id;
        t.target = GL_TEXTURE_2D;
        t.format = format;
        t.pixelComponentFormat = GL_UNSIGNED_BYTE;
        t.width = width;
        t.height = height;
        return t;
    }
    // Rows bottom-up as GL stores them, in the given read format.
    std::vector<uint8_t> read(GLenum readFormat = GL_RGBA) const {
        GLuint fbo = 0;
        GLint previous = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, id, 0);
        std::vector<uint8_t> out(size_t(width) * height * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, readFormat, GL_UNSIGNED_BYTE, out.data());
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
        glDeleteFramebuffers(1, &fbo);
        return out;
    }
    GLuint id = 0;
    int width, height;
    GLenum format;
};

// The host state around an application, compared field by field.
struct GLState {
    GLint viewport[4], scissorBox[4], blendFunc[4], program, framebuffer, arrayBuffer, elementBuffer, activeUnit;
    GLint units[4];
    GLint caps[6];
    GLint attribs[8];
    GLboolean colorMask[4];
    static GLState capture() {
        GLState s{};
        glGetIntegerv(GL_VIEWPORT, s.viewport);
        glGetIntegerv(GL_SCISSOR_BOX, s.scissorBox);
        glGetIntegerv(GL_BLEND_SRC_RGB, &s.blendFunc[0]);
        glGetIntegerv(GL_BLEND_DST_RGB, &s.blendFunc[1]);
        glGetIntegerv(GL_BLEND_SRC_ALPHA, &s.blendFunc[2]);
        glGetIntegerv(GL_BLEND_DST_ALPHA, &s.blendFunc[3]);
        glGetIntegerv(GL_CURRENT_PROGRAM, &s.program);
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &s.framebuffer);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &s.arrayBuffer);
        glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &s.elementBuffer);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &s.activeUnit);
        for (int u = 0; u < 4; ++u) {
            glActiveTexture(GL_TEXTURE0 + u);
            glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.units[u]);
        }
        glActiveTexture(static_cast<GLenum>(s.activeUnit));
        const GLenum caps[6] = {GL_BLEND, GL_SCISSOR_TEST, GL_DEPTH_TEST, GL_CULL_FACE, GL_STENCIL_TEST, GL_DITHER};
        for (int i = 0; i < 6; ++i) s.caps[i] = glIsEnabled(caps[i]);
        for (int i = 0; i < 8; ++i) glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &s.attribs[i]);
        glGetBooleanv(GL_COLOR_WRITEMASK, s.colorMask);
        return s;
    }
    bool operator==(const GLState& o) const { return memcmp(this, &o, sizeof *this) == 0; }
    // What an application gives its host back: all but the viewport, the
    // blend functions, the scissor test, the colour mask and the units other
    // than the active one. (The engine turns the scissor test off and writes
    // every channel; the host sets those again as it needs them.)
    bool hostGetsBack(const GLState& o) const {
        const int unit = activeUnit - GL_TEXTURE0;
        bool sameCaps = true;
        for (int i = 0; i < 6; ++i)
            if (i != kScissorCap && caps[i] != o.caps[i]) sameCaps = false;
        return memcmp(scissorBox, o.scissorBox, sizeof scissorBox) == 0 && program == o.program &&
               framebuffer == o.framebuffer && arrayBuffer == o.arrayBuffer && elementBuffer == o.elementBuffer &&
               activeUnit == o.activeUnit && (unit < 0 || unit >= 4 || units[unit] == o.units[unit]) && sameCaps &&
               memcmp(attribs, o.attribs, sizeof attribs) == 0;
    }
    static constexpr int kScissorCap = 1;
};

// Collects engine log lines while alive.
class LogCapture {
public:
    LogCapture() {
        lines().clear();
        SaffraFilter::SetLogCallback(&LogCapture::take);
    }
    ~LogCapture() { SaffraFilter::SetLogCallback(nullptr); }
    size_t count(const std::string& text) const {
        std::lock_guard<std::mutex> lock(mutex());
        size_t n = 0;
        for (const auto& l : lines()) n += l.find(text) != std::string::npos;
        return n;
    }

private:
    static void take(const char* line) {
        std::lock_guard<std::mutex> lock(mutex());
        lines().push_back(line);
    }
    static std::vector<std::string>& lines() {
        static std::vector<std::string> l;
        return l;
    }
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
};

// The uuids of the scenes that rendered, in order.
inline std::vector<std::string>& rendered() {
    static std::vector<std::string> r;
    return r;
}

// A scene that only records that it rendered; it asks for the head pose.
class NamedScene : public SaffraFilter::BaseScene {
public:
    static SaffraFilter::BaseScene* create() { return new NamedScene; }
    static void destroy(SaffraFilter::BaseScene* s) { delete s; }
    bool hasFilter(uint32_t, bool) override { return false; }
    _SF_Result applyRGBA(_SF_Texture*, _SF_Texture*, _SF_Texture*, _SF_FrameData*) override {
        rendered().push_back(uuid());
        return SF_Result_Success;
    }
    unsigned requiredFrameData() const override { return 64; }
};

}  // namespace engine_test
