#pragma once
// Model bundles of the binding tests, written at test time: a mesh node
// drawing one triangle and a node carrying a legacy particle system.

#include <string>
#include <vector>

#include "effects/foundation/MathTypes.h"
#include "effects/model/tests/BundleWriter.h"
#include "effects/particles/tests/ParticleWriter.h"

namespace SaffraFilter::LuaCpp::testing {

using model_test::Bytes;

// The mesh "tri" (the triangle (0, 0), (1, 0), (0, 1), positions only) and
// the material "mat" drawn with the additive particle pass.
inline std::vector<model_test::Section> meshAndMaterial() {
    Bytes mesh;
    mesh.u32(1).u32(1).u32(3).str("GL_FLOAT").str("VERTEX_ATTRIB_POSITION").u32(9).floats({0, 0, 0, 1, 0, 0, 0, 1, 0});
    mesh.u32(1).str("tri").u32(3).u16(0).u16(1).u16(2).floats({0, 0, 0, 1, 1, 0});
    mesh.i32(0);  // no blend shapes (a 2.2 bundle and later says so)
    Bytes material;
    material.u32(1).str("mat");
    for (int i = 0; i < 14; ++i) material.f32(0);
    material.u32(0);
    Bytes ext;
    ext.i32(1).str("mat").str("particle_add_pass").str("ADD").str("OFF").str("OFF").str("LEQUAL").str("CCW");
    ext.i32(3000).i32(0);
    return {{"m", 34, mesh}, {"mt", 16, material}, {"me", 17, ext}};
}

// A model bundle whose node "shape" draws the triangle.
inline std::string shapeBundle() {
    std::vector<model_test::Section> sections = meshAndMaterial();
    sections.push_back({"n", 2, Bytes().u32(1).bytes(model_test::node25("shape", Vec3f(0, 0, 0), "tri", {}))});
    return model_test::binaryBundle(2, 5, sections);
}

// A model bundle whose node "shape" draws the triangle of a mesh of
// `vertices` positions (3 floats each; the first three make the triangle).
inline std::string largeShapeBundle(uint32_t vertices) {
    Bytes mesh;
    mesh.u32(1).u32(1).u32(3).str("GL_FLOAT").str("VERTEX_ATTRIB_POSITION").u32(3 * vertices);
    mesh.floats({0, 0, 0, 1, 0, 0, 0, 1, 0});
    for (uint32_t i = 3; i < vertices; ++i) mesh.floats({0, 0, 0});
    mesh.u32(1).str("tri").u32(3).u16(0).u16(1).u16(2).floats({0, 0, 0, 1, 1, 0});
    mesh.i32(0);  // no blend shapes (a 2.2 bundle and later says so)
    std::vector<model_test::Section> sections = meshAndMaterial();
    sections[0].body = mesh;
    sections.push_back({"n", 2, Bytes().u32(1).bytes(model_test::node25("shape", Vec3f(0, 0, 0), "tri", {}))});
    return model_test::binaryBundle(2, 5, sections);
}

// A model bundle like shapeBundle whose material draws with the picture
// `image` (a file beside the model) as its "_MainTex".
inline std::string texturedShapeBundle(const std::string& image) {
    std::vector<model_test::Section> sections = meshAndMaterial();
    Bytes material;
    material.u32(1).str("mat");
    for (int i = 0; i < 14; ++i) material.f32(0);
    material.u32(1).str("_MainTex").str(image).floats({0, 0, 1, 1}).str("DIFFUSE").str("CLAMP").str("CLAMP");
    Bytes ext;
    ext.i32(1).str("mat").str("particle_add_pass").str("ADD").str("OFF").str("OFF").str("LEQUAL").str("CCW");
    ext.i32(3000).i32(1).str("_MainTex").str("Texture").floats({0, 0, 0, 0});
    sections[1].body = material;
    sections[2].body = ext;
    sections.push_back({"n", 2, Bytes().u32(1).bytes(model_test::node25("shape", Vec3f(0, 0, 0), "tri", {}))});
    return model_test::binaryBundle(2, 5, sections);
}

// A model bundle whose node "sparks" emits 8 particles a second for ever
// (at most `maxParticles` alive), drawn with the material "mat".
inline std::string sparksBundle(int32_t maxParticles = 100) {
    particle_test::Writer w;
    w.mainSettings(100, true, 5, 1, maxParticles).u8(1).mmcConst(8).mmcUnset().i32(0);
    w.zeros(13);
    w.u8(1).i32(0).zeros(36).str("mat");
    const std::string system(w.bytes.begin(), w.bytes.end());
    Bytes sparks;
    sparks.str("sparks").u8(0).bytes(model_test::identityMatrix()).floats({0, 0, 0}).floats({0, 0, 0, 1});
    sparks.floats({1, 1, 1}).u8(1).u32(0).u8(1).raw(system.data(), system.size()).u32(0);
    std::vector<model_test::Section> sections = meshAndMaterial();
    sections.push_back({"n", 2, Bytes().u32(1).bytes(sparks)});
    return model_test::binaryBundle(2, 5, sections);
}

}  // namespace SaffraFilter::LuaCpp::testing
