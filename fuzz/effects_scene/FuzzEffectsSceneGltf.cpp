// glTF documents: any bytes parsed as a document, then every accessor read
// for every use (buffers come from data URIs only: the document's folder does
// not exist), every mesh built without GL, and the bytes also read as the
// blend shapes and particle systems side files. Nothing may read outside its buffer.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "effects/foundation/Log.h"
#include "effects/particles/ParticleSystemData.h"
#include "effects/scene/Material.h"
#include "effects/scene/gltf/glTFLoader.h"

using namespace SaffraFilter;

namespace {
void quiet(const char*) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    SetLogCallback(&quiet);
    std::vector<std::vector<Mesh::BlendShape>> sets;
    glTF::ReadBlendShapeSets(data, size, size % 2 == 0, sets);
    std::vector<std::shared_ptr<ParticleSystemData>> particles;
    glTF::ReadParticleSystems(data, size, particles);

    glTFAsset asset;
    if (!asset.parse(data, size, "/nonexistent-orvane-fuzz/doc.gltf")) return 0;
    LoadingCache cache;
    cache.sizeFor(asset);
    std::vector<float> values;
    std::vector<uint32_t> integers;
    for (int i = -1; i <= int(asset.accessors.size()); ++i) {
        for (int components : {1, 2, 3, 4, 16}) {
            glTF::ReadAccessor(asset, cache, i, components, glTF::Use::Float, values);
            glTF::ReadAccessor(asset, cache, i, components, glTF::Use::HalfAllowed, values);
            glTF::ReadAccessorIntegers(asset, cache, i, components, integers);
        }
    }
    // Without a world no material is made: the geometry alone.
    for (size_t m = 0; m < asset.meshes.size(); ++m) {
        std::vector<std::shared_ptr<Material>> materials;
        auto mesh = glTF::BuildMesh(asset, cache, int(m), false, materials, false);
        if (!mesh) abort();
        for (const auto& submesh : mesh->submeshes)
            for (uint16_t index : submesh)
                if (index >= mesh->positions.size()) abort();
    }
    return 0;
}
