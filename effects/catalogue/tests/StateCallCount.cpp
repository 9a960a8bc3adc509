#include "effects/catalogue/tests/StateCallCount.h"

#include <dlfcn.h>

#include "effects/render/Texture.h"

namespace {

bool gCounting = false;
catalogue_test::StateCalls gCalls;

template <class F>
F NextGL(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {
void glViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    static const auto next = NextGL<void (*)(GLint, GLint, GLsizei, GLsizei)>("glViewport");
    if (gCounting) ++gCalls.viewports;
    next(x, y, width, height);
}
void glDisable(GLenum cap) {
    static const auto next = NextGL<void (*)(GLenum)>("glDisable");
    if (gCounting && cap == GL_BLEND) ++gCalls.blendOffs;
    next(cap);
}
}

namespace catalogue_test {

StateCalls CountStateCalls(const std::function<void()>& draw) {
    gCalls = {};
    gCounting = true;
    draw();
    gCounting = false;
    return gCalls;
}

StateCalls CountFrame(SaffraFilter::Context* c, SaffraFilter::BaseFilter* f, const Image& frame, _SF_FrameData* data,
                      Image* drawn) {
    SaffraFilter::Texture in(c, GL_TEXTURE_2D), out(c, GL_TEXTURE_2D);
    in.create(frame.w, frame.h, GL_RGBA, frame.px.data(), GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    out.create(frame.w, frame.h, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    f->applyRGBA(data, &in, &out, nullptr);
    const StateCalls calls = CountStateCalls([&] { f->applyRGBA(data, &in, &out, nullptr); });
    *drawn = Image(frame.w, frame.h);
    out.bindFBO(c->sharedFrameBufferID());
    glReadPixels(0, 0, frame.w, frame.h, GL_RGBA, GL_UNSIGNED_BYTE, drawn->px.data());
    return calls;
}

}  // namespace catalogue_test
