#include "effects/catalogue/CatalogueSupport.h"

#include <limits>

#include "effects/filters/FilterSupport.h"
#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/render/Texture.h"

namespace SaffraFilter {

Texture* CopyOfHostTexture(Context* context, unsigned id, uint32_t w, uint32_t h) {
    auto* copy = new Texture(context, GL_TEXTURE_2D);
    copy->create(static_cast<int>(w), static_cast<int>(h), GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    _SF_Texture source{};
    source.textureID = id;
    source.target = GL_TEXTURE_2D;
    source.format = GL_RGBA;
    source.width = static_cast<int32_t>(w);
    source.height = static_cast<int32_t>(h);
    const _SF_Texture target = copy->toData();
    context->copyTexture(&source, &target);
    return copy;
}

bool CopiedForMissingPass(Context* context, Texture* in, Texture* out, std::initializer_list<Program*> passes) {
    for (Program* p : passes)
        if (p == nullptr) {
            context->copyTexture(in, out);
            return true;
        }
    return false;
}

int StepOf(float value) {
    // Compared as a float first, so NaN never reaches the conversion; one
    // past the int range is the widest step there is.
    if (!(value >= 1.0f)) return 1;
    return TruncatedInt(value);
}

int TruncatedInt(float value) {
    if (value != value) return 0;
    if (value >= 2147483648.0f) return std::numeric_limits<int>::max();
    if (value <= -2147483648.0f) return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

void TwoRounds(Context* context, Program* pass, const char* sampler, Texture* in, Texture* mid, Texture* out,
               const std::function<void(int)>& round) {
    Texture* sources[2] = {in, mid};
    Texture* targets[2] = {mid, out};
    for (int i = 0; i < 2; ++i) {
        BindPass(context, pass, targets[i]);
        BindTexture(pass, sampler, 0, sources[i]);
        round(i);
        DrawQuad(context, pass);
    }
}

void BoxBlur(Context* context, Program* pass, Texture* in, Texture* across, Texture* target, int width, int height,
             int radius, int step) {
    TwoRounds(context, pass, "uTexture0", in, across, target, [&](int i) {
        pass->setUniform2f("uDirection", i == 0 ? 1.0f / static_cast<float>(width) : 0,
                           i == 0 ? 0 : 1.0f / static_cast<float>(height));
        pass->setUniform1i("uBlurSize", radius);
        pass->setUniform1i("uBlurStep", step);
    });
}

void ReleaseTexture(Texture*& texture) {
    if (texture != nullptr) texture->decRef();
    texture = nullptr;
}

}  // namespace SaffraFilter
