// The context's texture operations that need the engine: uploading a
// frame's pixels and saving a texture through the function interface.
#include <cstdint>

#include "effects/engine/FrameData.h"
#include "effects/engine/SaffraFilter.h"
#include "effects/foundation/Log.h"
#include "effects/render/Context.h"

namespace SaffraFilter {

bool Context::saveTexture(_SF_Texture* texture, const char* path) {
    return SF_SaveTexture(id_, texture, path) == SF_Result_Success;
}

void Context::frameDataToTexture(_SF_FrameData* frame, _SF_Texture* texture) {
    // Rows are tightly packed: three bytes a pixel, four with format 3.
    if (frame == nullptr || texture == nullptr || frame->imageData == nullptr || frame->width <= 0 ||
        frame->height <= 0 || texture->textureID == 0) {
        _LogError("SaffraFilter", "Context::frameDataToTexture, invalid frame or texture.");
        return;
    }
    const GLenum format = frame->format == 3 ? GL_RGBA : GL_RGB;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glBindTexture(texture->target, texture->textureID);
    glTexImage2D(texture->target, 0, static_cast<GLint>(format), frame->width, frame->height, 0, format,
                 GL_UNSIGNED_BYTE, frame->imageData);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

}  // namespace SaffraFilter
