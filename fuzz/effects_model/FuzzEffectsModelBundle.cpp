// Model bundles from effect packages: the first byte picks the binary or the
// JSON form, the rest is the file. Every section reader runs over it; the
// mesh records must only index vertices they hold.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "effects/foundation/Log.h"
#include "effects/model/Bundle3D.h"

using namespace SaffraFilter;

namespace {
void quiet(const char*) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    SetLogCallback(quiet);
    static const std::string base = "/tmp/orvane_fuzz_model_" + std::to_string(getpid());
    const std::string path = base + ((data[0] & 1) ? ".sfmodel" : ".sfmodeltext");
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));
    Bundle3D bundle;
    if (bundle.load(path)) {
        MeshDatas meshes;
        bundle.loadMeshDatas(meshes);
        for (const MeshData* m : meshes.meshes)
            if (m->partBoxes.size() != m->partIndices.size()) abort();
        SkinData skin;
        bundle.loadSkinData("", &skin);
        NodeDatas nodes;
        bundle.loadNodes(nodes);
        MaterialDatas materials;
        bundle.loadMaterials(materials);
        Animation3DData clip;
        bundle.loadAnimationData("", &clip);
        for (const std::string& name : bundle.getAnimationNames()) bundle.loadAnimationData(name, &clip);
        Bundle3D::getTrianglesList(path);
    }
    unlink(path.c_str());
    return 0;
}
