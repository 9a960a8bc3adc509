// Shader text from effect packages and scripts, checked against the bounds
// of what it may declare and rewritten for desktop GL before it is compiled.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "effects/render/Program.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string source(reinterpret_cast<const char*>(data), size);
    std::string why;
    uint64_t elements = 0;
    const bool accepted = SaffraFilter::ShaderSourceAcceptable(source, &why, &elements);
    if (accepted == !why.empty()) abort();
    if (accepted && elements > SaffraFilter::kMaxShaderArrayElements) abort();
    if (accepted && source.size() > SaffraFilter::kMaxShaderSourceBytes) abort();
    const std::string out = SaffraFilter::Program::rewriteForDesktop(source);
    static const std::string prefix = "#version 120\n#define highp\n#define mediump\n#define lowp\n";
    if (out.compare(0, prefix.size(), prefix) != 0) abort();
    if (out.size() > prefix.size() + source.size()) abort();
    return 0;
}
