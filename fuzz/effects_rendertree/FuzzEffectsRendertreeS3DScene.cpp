// Legacy 3D scene texts and the OBJ files they name. Input starting with '{'
// is a scene text loaded against a folder holding a cube and an image; any
// other input is OBJ text read the way the scene reads its geometries. No GL
// context is current: GL calls do nothing, the readers run in full.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "effects/foundation/PngIO.h"
#include "effects/model/ObjShapes.h"
#include "effects/render/Context.h"
#include "effects/rendertree/saffra3d/Scene.h"

namespace {

std::string folder() {
    static const std::string dir = [] {
        char name[] = "/tmp/fuzz-s3d-XXXXXX";
        std::string d = mkdtemp(name) ? std::string(name) + "/" : std::string("/tmp/");
        std::ofstream(d + "cube.obj") << "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nf 1/1 2/2 3/3\n";
        const uint8_t px[4] = {255, 0, 0, 255};
        SaffraFilter::SavePngToFile((d + "red.png").c_str(), px, 1, 1, 3);
        return d;
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 18)) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (!text.empty() && text[0] == '{') {
        SaffraFilter::Context ctx;
        Saffra3D::Scene scene(&ctx);
        scene.setResDir(folder());
        scene.load(text);
        return 0;
    }
    std::istringstream in(text);
    std::vector<SaffraFilter::ObjShape> shapes;
    std::string warn, err;
    if (SaffraFilter::LoadObjShapes(shapes, nullptr, warn, err, in, nullptr, true)) {
        for (const SaffraFilter::ObjShape& s : shapes) {
            const size_t vertices = s.positions.size() / 3;
            for (uint16_t i : s.indices)
                if (i >= vertices) abort();
            if (s.normals.size() != s.positions.size()) abort();
        }
    }
    return 0;
}
