#include "media/video/gl/BaseRender.h"

#include "media/video/pipeline/ZQVideolibLoger.h"

using namespace platform;

BaseRender::BaseRender() : context_(GLContext::create(GLProfile::Core32)) {
    if (!context_) {
        ZQV_ERROR("no GL context: %s", GLContext::lastError().c_str());
        return;
    }
    GLContextCurrent scope(*context_);
    CaptureTextureSetup();
}

BaseRender::~BaseRender() {
    if (!context_) return;
    GLContextCurrent scope(*context_);
    glDeleteTextures(2, captureTexture_.data());
}

void BaseRender::CaptureTextureSetup() {
    if (captureTexture_[0] || captureTexture_[1]) glDeleteTextures(2, captureTexture_.data());
    glGenTextures(2, captureTexture_.data());
    for (int i = 0; i < 2; ++i) {
        glActiveTexture(GLenum(GL_TEXTURE0 + i));
        glBindTexture(GL_TEXTURE_2D, captureTexture_[std::size_t(i)]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    if (!captureTexture_[0] || !captureTexture_[1]) ZQV_ERROR("glGenTextures faild.");
}

void BaseRender::setPixelBuffer(const CVPixelBufferRef& pb) {
    if (!context_) return;
    GLContextCurrent scope(*context_);
    if (!pb || pb->planeCount() != 2) return;
    pb->lockBaseAddress();
    const int w = pb->width(), h = pb->height();
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(pb->bytesPerRowOfPlane(0)));
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, captureTexture_[0]);
    // The textures are specified anew from every frame: their names are
    // shared with the context's other renderers.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, w, h, 0, GL_RED, GL_UNSIGNED_BYTE, pb->baseAddressOfPlane(0));
    glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(pb->bytesPerRowOfPlane(1) / 2));
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, captureTexture_[1]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RG8, w / 2, h / 2, 0, GL_RG, GL_UNSIGNED_BYTE, pb->baseAddressOfPlane(1));
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    pb->unlockBaseAddress();
}
