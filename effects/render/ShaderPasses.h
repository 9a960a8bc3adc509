#pragma once
// The catalogue of built-in shader passes: 225 names in a fixed order, with
// the GLSL sources of the passes built so far (null for the others).

namespace SaffraFilter {

struct ShaderPassSource {
  const char* name;
  const char* vertex;    // null: not available in this build
  const char* fragment;
};

// Null when the name is not in the catalogue.
const ShaderPassSource* FindShaderPass(const char* name);
int ShaderPassCount();
// Null outside 0 .. count - 1.
const char* ShaderPassName(int index);

}  // namespace SaffraFilter
