#pragma once
// A model file for mesh-node graphs: one node showing a square from x 0.5
// to 1.5, y -1 to 1, in both windings so that a y-flipped projection culls
// neither; and the shader files "model.vs" and "model.ps" a mesh node
// draws it with. The model's material sets its own colour "uColor"; a
// graph's colour reaches the program as "uTint".

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "effects/foundation/MathTypes.h"
#include "effects/model/tests/BundleWriter.h"

namespace nodegraph_test {

// Writes the three files into `dir`; returns the model's path. `left` moves
// the square (its right edge is one unit further), `file` names the model.
inline std::string writeSquareModel(const std::filesystem::path& dir, float left = 0.5f,
                                    const char* file = "square.sfmodel") {
    using model_test::Bytes;
    Bytes square;
    square.u32(1)
        .u32(1)
        .u32(3)
        .str("GL_FLOAT")
        .str("VERTEX_ATTRIB_POSITION")
        .u32(12)
        .floats({left, -1, 0, left + 1, -1, 0, left + 1, 1, 0, left, 1, 0});
    square.u32(1).str("sq").u32(12);
    for (uint16_t i : {0, 1, 2, 0, 2, 3, 2, 1, 0, 3, 2, 0}) square.u16(i);
    square.floats({left, -1, 0, left + 1, 1, 0});
    Bytes material;
    material.u32(1).str("mat");
    for (int i = 0; i < 14; ++i) material.f32(0);
    material.u32(0);
    Bytes states;
    states.i32(1).str("mat").str("copy_pass").str("OFF").str("OFF").str("ON").str("LEQUAL").str("CCW").i32(2000).i32(0);
    const Bytes tree = Bytes().u32(1).bytes(model_test::node25("square", SaffraFilter::Vec3f(0, 0, 0), "sq", {}));
    const std::string path = (dir / file).string();
    model_test::writeFile(
        path,
        model_test::binaryBundle(2, 5, {{"m", 34, square}, {"mt", 16, material}, {"me", 17, states}, {"n", 2, tree}}));
    std::ofstream(dir / "model.vs") << "attribute vec3 aPosition;\nuniform mat4 uMVP;\n"
                                       "void main() { gl_Position = uMVP * vec4(aPosition, 1.0); }\n";
    std::ofstream(dir / "model.ps") << "uniform vec4 uTint;\nvoid main() { gl_FragColor = uTint; }\n";
    return path;
}

}  // namespace nodegraph_test
