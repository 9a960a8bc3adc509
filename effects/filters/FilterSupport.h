#pragma once
// What the image-effect filters share: one full-screen pass into a target,
// pooled work textures held for one frame, bounded copies of fixed text
// fields, and the description JSON extended by the filter's own object
// "ext_data".

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "effects/engine/BaseFilter.h"
#include "effects/filters/Archive.h"
#include "platform/opengl/GL.h"

namespace SaffraFilter {

class Context;
class Program;
class Texture;

// The catalogue's create and destroy functions of a filter class: destroy
// does nothing for null or another class, else tears down and deletes.
#define SF_FILTER_FACTORY(Class)        \
    static BaseFilter* create##Class(); \
    static void destroy##Class(BaseFilter* filter);
#define SF_DEFINE_FILTER_FACTORY(Class)                        \
    BaseFilter* Class::create##Class() { return new Class(); } \
    void Class::destroy##Class(BaseFilter* filter) {           \
        auto* self = dynamic_cast<Class*>(filter);             \
        if (self == nullptr) return;                           \
        self->tearDown();                                      \
        delete self;                                           \
    }

// The viewport (0, 0, width, height) and blending off: what a filter that
// draws all its passes at one size sets once, before the first of them.
void BeginFrame(int width, int height);
// The target on the shared framebuffer, the program current (when there is
// one); viewport and blending stay as they are.
void BindPass(Context* context, Program* program, Texture* target);
// Both for one pass: the target's viewport, blending off, then BindPass.
void BeginPass(Context* context, Program* program, Texture* target);
// Binds a 2D texture to a sampler of the current program.
void BindTexture(Program* program, const char* sampler, int unit, const Texture* texture);
// Draws the shared full-screen quad, unflipped.
void DrawQuad(Context* context, Program* program);
// "gaussianblur_pass" in two rounds: in -> across with the step (dx, 0),
// then across -> target with (0, dy), in texture units; size taps each
// side, step texels apart, spread by width. Without the pass the targets
// are only bound.
void SeparableGaussianBlur(Context* context, Program* pass, Texture* in, Texture* across, Texture* target, float dx,
                           float dy, int size, int step, float width);

// Work textures of the output's size from the context's pool (RGBA, linear,
// clamp, no mipmaps), back in the pool when this goes out of scope.
class PooledTextures {
public:
    PooledTextures(Context* context, int width, int height, int count);
    ~PooledTextures();
    PooledTextures(const PooledTextures&) = delete;
    PooledTextures& operator=(const PooledTextures&) = delete;
    Texture* operator[](int i) const { return textures_[i]; }

private:
    Context* context_;
    Texture* textures_[4] = {};
    int count_;
};

// The leading members of the caller's frame record, the part of it the
// filters read: the pixels (first member), their size, row length in bytes
// and pixel format (3: four bytes a pixel; 2 and 4: three).
struct FrameDataHead {
    void* imageData;
    int32_t width;
    int32_t height;
    int32_t widthStep;
    int32_t format;
};
inline FrameDataHead* FrameHead(_SF_FrameData* frameData) { return reinterpret_cast<FrameDataHead*>(frameData); }

// The engine's mirror state as filters see it: the owning effect's mirror
// mode when it sets one (old effects do), else the context configuration's.
bool IsMirror(const BaseFilter& filter);

// A 2D image of the filter's resources (GL_TEXTURE_2D, clamp, no
// mipmaps); null for an empty path, which names no file.
Texture* LoadFilterImage(BaseFilter& filter, const std::string& path, int glFilter);

// Copies text into a fixed field, cut to size - 1 bytes and terminated.
void CopyText(char* field, size_t size, const std::string& text);
template <size_t N>
void CopyText(char (&field)[N], const std::string& text) {
    CopyText(field, N, text);
}
// The text of a fixed field that may lack its terminator.
template <size_t N>
std::string FieldText(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

// The base description with the filter's own keys written into
// "ext_data" by `write`.
std::string WriteWithExtData(const BaseFilter& filter, bool pretty, const std::function<void(Archive&)>& write);
// Reads the base description, then calls `read` with the archive inside
// "ext_data" when that object exists (or `missing` when it does not). A
// description the base keys refuse (another filter's type) ends the reading
// there, unless `despiteBase` is set: the filter's own keys are then read
// all the same.
int ReadWithExtData(BaseFilter& filter, const std::string& json, const std::function<void(Archive&)>& read,
                    const std::function<void()>& missing = {}, bool despiteBase = false);

// Adds the sources of every pass the image-effect filters draw with to the
// pass catalogue (once per process).
void ProvideFilterPasses();

}  // namespace SaffraFilter
