// OBJ model files from effect packages, read into mesh records: every index
// the records hold must name a vertex they hold.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "effects/model/Bundle3D.h"

using namespace SaffraFilter;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MeshDatas meshes;
    MaterialDatas materials;
    NodeDatas nodes;
    if (!Bundle3D::loadObjFromText(meshes, materials, nodes, std::string(reinterpret_cast<const char*>(data), size),
                                   "fuzz.obj", "/nonexistent/"))
        return 0;
    for (const MeshData* m : meshes.meshes) {
        size_t stride = 0;
        for (const MeshVertexAttrib& a : m->attributes) stride += size_t(a.sizeInBytes / 4);
        if (stride == 0) {  // a shape without triangles: nothing to index
            if (!m->vertices.empty() || !m->partIndices.empty()) abort();
            continue;
        }
        if (m->vertices.size() % stride != 0) abort();
        const size_t count = m->vertices.size() / stride;
        for (const auto& list : m->partIndices)
            for (uint16_t i : list)
                if (i >= count) abort();
    }
    return 0;
}
