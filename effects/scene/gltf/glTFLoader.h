#pragma once
// One glTF load: the per-load cache, buffer bytes, accessor reads and the
// steps that turn a parsed document into entities, meshes, materials,
// textures and animation clips of the current world. The entry point for
// scripts is Resources::LoadGLTF.
//
// Documents come from effect packages and are untrusted: every index is
// tested against its list, every read against its buffer, files named by the
// document stay inside the document's folder, and the node graph is walked
// without following cycles.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "effects/scene/Mesh.h"
#include "effects/scene/gltf/glTFAsset.h"

namespace SaffraFilter {

class Entity;
class Material;
class ParticleSystemData;
class TextureWrapper;

struct MeshCache {
    std::shared_ptr<Mesh> mesh;
    std::vector<std::shared_ptr<Material>> materials;
};

struct LoadingCache {
    std::vector<MeshCache> meshes;
    std::vector<std::vector<uint8_t>> buffers;
    std::vector<bool> buffersLoaded;
    std::vector<std::shared_ptr<TextureWrapper>> textures;
    std::vector<std::shared_ptr<Material>> materials;
    std::vector<Entity*> entities;
    std::vector<std::vector<Mesh::BlendShape>> blendShapeSets;
    std::vector<std::shared_ptr<ParticleSystemData>> particleSystems;

    void sizeFor(const glTFAsset& asset);
};

namespace glTF {

// Largest buffer a document may declare, and largest element count of one accessor.
constexpr int64_t kMaxBufferBytes = int64_t(128) << 20;
constexpr int32_t kMaxAccessorCount = 1 << 24;

// The file a document names, beside the document; none for names that leave
// its folder (a ".." piece, a link out of it, or a name from the root when
// there is no folder).
std::optional<std::string> DocumentFile(const glTFAsset& asset, const std::string& name);

// Loads the bytes of the buffer the view names, once per load.
void LoadBufferForView(const glTFAsset& asset, LoadingCache& cache, int view);

// How one use reads its elements.
enum class Use { Float, HalfAllowed, Integer };
// `components` values per element of the accessor, converted by its component
// type (normalised where the accessor says so); without a component type the
// fixed layout of the use: float32 (16-bit floats for HalfAllowed uses of a
// "half" document) or uint16 for Integer uses. False, with nothing read, for
// an accessor out of range or whose data does not lie inside its buffer.
bool ReadAccessor(const glTFAsset& asset, LoadingCache& cache, int accessor, int components, Use use,
                  std::vector<float>& out);
bool ReadAccessorIntegers(const glTFAsset& asset, LoadingCache& cache, int accessor, int components,
                          std::vector<uint32_t>& out);

// A 16-bit float as the engine's files store it.
float HalfToFloat(uint16_t h);

// The blend shapes side file; false (and no sets) for a file that ends early.
bool ReadBlendShapeSets(const uint8_t* bytes, size_t size, bool half, std::vector<std::vector<Mesh::BlendShape>>& sets);

// The particle systems side file: a count, then that many descriptions,
// each read where the one before it stopped; an entry whose description
// does not read stays empty.
void ReadParticleSystems(const uint8_t* bytes, size_t size, std::vector<std::shared_ptr<ParticleSystemData>>& out);

std::shared_ptr<Mesh> BuildMesh(const glTFAsset& asset, LoadingCache& cache, int meshIndex, bool defaultMaterials,
                                std::vector<std::shared_ptr<Material>>& materials, bool skinned);

// Builds a parsed document into the current world; the root entity or null.
Entity* Build(glTFAsset& asset);

}  // namespace glTF
}  // namespace SaffraFilter
