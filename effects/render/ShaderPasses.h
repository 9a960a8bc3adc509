#pragma once
// The catalogue of built-in shader passes: 225 names in a fixed order, with
// the GLSL sources of the passes built so far (null for the others).

#include <span>

namespace SaffraFilter {

struct ShaderPassSource {
    const char* name;
    const char* vertex;  // null: not available in this build
    const char* fragment;
};

// Null when the name is not in the catalogue.
const ShaderPassSource* FindShaderPass(const char* name);
int ShaderPassCount();
// Null outside 0 .. count - 1.
const char* ShaderPassName(int index);
// Sources kept by the module that draws with the pass fill a catalogue
// entry that has none in this file; the texts must outlive the process's
// contexts. False for a name outside the catalogue or an entry that already
// has sources.
bool ProvideShaderPassSource(const char* name, const char* vertex, const char* fragment);
// Each entry of a module's table, as ProvideShaderPassSource.
void ProvideShaderPassSources(std::span<const ShaderPassSource> passes);

}  // namespace SaffraFilter
