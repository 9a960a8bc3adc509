#pragma once
// Sources of the built-in shader passes (GLSL 1.20, compatibility profile).

namespace SaffraFilter {

struct ShaderPassSource {
  const char* name;
  const char* vertex;
  const char* fragment;
};

// Null when the name is not a built-in pass.
const ShaderPassSource* FindShaderPass(const char* name);

}  // namespace SaffraFilter
