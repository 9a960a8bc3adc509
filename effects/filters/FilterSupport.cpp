#include "effects/filters/FilterSupport.h"

#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/render/QuadRender.h"
#include "effects/render/Texture.h"
#include "effects/render/TexturePool.h"

namespace SaffraFilter {

void BeginFrame(int width, int height) {
    glViewport(0, 0, width, height);
    glDisable(GL_BLEND);
}

void BindPass(Context* context, Program* program, Texture* target) {
    target->bindFBO(context->sharedFrameBufferID());
    if (program != nullptr) program->use();
}

void BeginPass(Context* context, Program* program, Texture* target) {
    BeginFrame(target->width(), target->height());
    BindPass(context, program, target);
}

void BindTexture(Program* program, const char* sampler, int unit, const Texture* texture) {
    if (program == nullptr) return;
    program->setUniformTexture(sampler, unit, texture ? texture->textureID() : 0,
                               texture ? texture->target() : GL_TEXTURE_2D);
}

void DrawQuad(Context* context, Program* program) {
    if (program != nullptr) context->sharedQuadRender()->draw(program, false);
}

void SeparableGaussianBlur(Context* context, Program* pass, Texture* in, Texture* across, Texture* target, float dx,
                           float dy, int size, int step, float width) {
    Texture* sources[2] = {in, across};
    Texture* targets[2] = {across, target};
    const float dirs[2][2] = {{dx, 0}, {0, dy}};
    for (int i = 0; i < 2; ++i) {
        BeginPass(context, pass, targets[i]);
        if (pass == nullptr) continue;
        BindTexture(pass, "uTexture0", 0, sources[i]);
        pass->setUniform2f("uDirection", dirs[i][0], dirs[i][1]);
        pass->setUniform1i("uBlurSize", size);
        pass->setUniform1i("uBlurStep", step);
        pass->setUniform1f("uBlurWidth", width);
        DrawQuad(context, pass);
    }
}

PooledTextures::PooledTextures(Context* context, int width, int height, int count)
    : context_(context), count_(count < 4 ? count : 4) {
    for (int i = 0; i < count_; ++i)
        textures_[i] =
            context->texturePool()->getUnoccupiedTexture(width, height, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
}

PooledTextures::~PooledTextures() {
    for (int i = 0; i < count_; ++i) context_->texturePool()->releaseTextureOccupied(textures_[i]);
}

Texture* LoadFilterImage(BaseFilter& filter, const std::string& path, int glFilter) {
    if (path.empty() || filter.context() == nullptr) return nullptr;
    const std::string full = filter.getResFullPath(path.c_str());
    return filter.context()->loadTextureFromFile(full.c_str(), GL_TEXTURE_2D, glFilter, GL_CLAMP_TO_EDGE, false, false);
}

bool IsMirror(const BaseFilter& filter) { return filter.isMirror(); }

void CopyText(char* field, size_t size, const std::string& text) {
    if (field == nullptr || size == 0) return;
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    if (n) memcpy(field, text.data(), n);
    field[n] = '\0';
}

std::string WriteWithExtData(const BaseFilter& filter, bool pretty, const std::function<void(Archive&)>& write) {
    Archive archive;
    archive.parse(filter.BaseFilter::writeObject(false));
    archive.beginWriteObject("ext_data");
    write(archive);
    archive.endWriteObject();
    return archive.toString(pretty);
}

int ReadWithExtData(BaseFilter& filter, const std::string& json, const std::function<void(Archive&)>& read,
                    const std::function<void()>& missing, bool despiteBase) {
    // The description is parsed once for the base keys and the filter's own;
    // text only the base reader takes (trailing bytes after the object) is
    // still read by it.
    Archive archive;
    if (archive.parse(json) != 0) return filter.BaseFilter::readObject(json);
    const int result = filter.readBaseObject(*archive.document());
    if (result != 0 && !despiteBase) return result;
    if (archive.beginReadObject("ext_data")) {
        read(archive);
        archive.endReadObject();
    } else if (missing) {
        missing();
    }
    return result;
}

}  // namespace SaffraFilter
