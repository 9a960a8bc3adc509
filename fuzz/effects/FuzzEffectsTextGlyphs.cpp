// A TrueType font and a text as an effect's text node takes them: the
// font's character map gives each character of the text its glyph, the
// glyphs are rendered and packed into the atlas pages (uploaded to GL) and
// the text is laid out into its texture. The input is a font size, an
// outline, a style byte (bold, alignment, direction), a 16-bit text length,
// the UTF-8 text and then the font file. One GL context serves every input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "effects/foundation/Log.h"
#include "effects/render/Context.h"
#include "effects/render/Text.h"
#include "fuzz/effects/MemoryFile.h"
#include "platform/opengl/GLContext.h"

using namespace SaffraFilter;

namespace {

struct Gl {
    std::shared_ptr<platform::GLContext> context;
    std::unique_ptr<platform::GLContextCurrent> current;
    std::unique_ptr<Context> effects;
};

Gl& gl() {
    static Gl* g = [] {
        auto* made = new Gl;
        made->context = platform::GLContext::create(platform::GLProfile::Compatibility);
        if (made->context != nullptr) {
            made->current = std::make_unique<platform::GLContextCurrent>(*made->context);
            if (made->current->ok()) made->effects = std::make_unique<Context>();
        }
        return made;
    }();
    return *g;
}

// One file per process, rewritten for every input: the text node takes a
// font by its path.
const MemoryFile& fontFile() {
    static const MemoryFile file("orvane-fuzz-text-font");
    return file;
}

}  // namespace

// Mesa's software driver keeps a few allocations of its own for the life of
// the context.
extern "C" const char* __lsan_default_suppressions() { return "leak:swrast_dri.so\n"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_logLevel = 0;
    // The software renderer draws on this thread instead of handing each draw
    // to a pool of its own threads: an input's few small draws cost more in
    // the hand-over than in the drawing, and a process of one thread unmaps
    // a freed texture's memory without stopping other cores to flush it.
    // Asked for otherwise in the environment, the environment holds.
    setenv("LP_NUM_THREADS", "0", 0);
    if (gl().effects == nullptr) {
        std::fprintf(stderr, "no GL context: %s\n", platform::GLContext::lastError().c_str());
        return 1;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t kHead = 5;
    if (size < kHead || size > (1u << 20) || gl().effects == nullptr) return 0;
    const size_t textLength = size_t(data[3]) | size_t(data[4]) << 8;
    if (textLength > 512 || size < kHead + textLength + 4) return 0;
    const std::string text(reinterpret_cast<const char*>(data + kHead), textLength);
    if (!fontFile().write(data + kHead + textLength, size - kHead - textLength)) return 0;

    Text node(gl().effects.get());
    Text::TTFConfig config;
    config.fontFilePath = fontFile().path();
    config.fontSize = float(4 + data[0] % 60);
    config.outlineSize = data[1] % 4;
    config.bold = data[2] & 1;
    node.createWithTTF(config);
    node.setAlignment(static_cast<Text::TextAlignment>((data[2] >> 1) % 3));
    node.setDirection((data[2] >> 3) & 1);
    node.setText(text);
    node.getTexture();
    return 0;
}
