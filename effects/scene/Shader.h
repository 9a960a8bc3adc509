#pragma once
// A named multi-pass shader described by a Lua file ("shader/<name>.shader.lua"
// or ".shader.sflua" under the world's resource directory). Each keyword set
// of a name is loaded and compiled once and cached by the world.
//
// Descriptions come from effect packages: they run in a confined Lua state
// (no io, os, debug or native modules, modules only from the shader folder
// and the description's own folder, bounded memory and running time), which
// is closed before the passes are compiled.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "effects/scene/Object.h"

namespace SaffraFilter {

class Context;
class Program;

class Shader : public Object {
public:
    struct Pass {
        std::string vs;
        std::string fs;
        int32_t Cull = 1029;
        int32_t ZTest = 515;
        int32_t ZWrite = 1;
        int32_t Blend = 0;
        int32_t SrcBlendMode = 770;
        int32_t DstBlendMode = 771;
        int32_t Mask = 1;
        int32_t Queue = 2000;
        Program* program = nullptr;
    };

    // The cached or newly built shader of the current world; null when no
    // description file exists (or no world is current). Not owned by the caller.
    static Shader* Find(const char* name, std::vector<std::string> keywords);
    // The cache key of a name and its sorted keywords: N, or N[K1,K2].
    static std::string CacheKey(const std::string& name, const std::vector<std::string>& sortedKeywords);

    Shader(const char* name, Context* context);
    ~Shader() override;

    // Runs the description at path and fills the passes and the queue.
    void load(const std::string& path);
    void compile(const std::vector<std::string>& sortedKeywords);
    void applyRenderStates(int passIndex);

    int getPassCount() const { return int(passes_.size()); }
    // Null for a pass that failed to compile or an index outside the list.
    Program* getProgram(int index) const;
    int getQueue() const { return queue_; }
    const std::vector<std::string>& keywords() const { return keywords_; }
    const std::vector<Pass>& passes() const { return passes_; }

    // The source with the keyword defines placed as the engine places them.
    static std::string InsertDefines(const std::string& source, const std::string& defines);

private:
    std::vector<Pass> passes_;
    int32_t queue_ = 0;
    std::vector<std::string> keywords_;
    Context* context_;
};

}  // namespace SaffraFilter
