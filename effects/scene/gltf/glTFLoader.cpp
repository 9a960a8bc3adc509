#include "effects/scene/gltf/glTFLoader.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <functional>
#include <set>

#include "effects/foundation/Data.h"
#include "effects/foundation/FileUtils.h"
#include "effects/foundation/Log.h"
#include "effects/foundation/ImageIO.h"
#include "effects/foundation/PngIO.h"
#include "effects/foundation/StringUtils.h"
#include "effects/model/AnimationCurve.h"
#include "effects/model/MemoryStream.h"
#include "effects/particles/ParticleSystem.h"
#include "effects/physics/DynamicBone.h"
#include "effects/particles/ParticleSystemData.h"
#include "effects/render/CompressedTexture.h"
#include "effects/render/Context.h"
#include "effects/render/Texture.h"
#include "effects/scene/Animation.h"
#include "effects/scene/AnimationClip.h"
#include "effects/scene/Entity.h"
#include "effects/scene/Material.h"
#include "effects/scene/MeshRenderer.h"
#include "effects/scene/RenderCamera.h"
#include "effects/scene/Shader.h"
#include "effects/scene/SkinnedMeshRenderer.h"
#include "effects/scene/TextureWrapper.h"
#include "effects/scene/Transform.h"
#include "effects/scene/World.h"
#include "effects/foundation/ResourcePath.h"
#include "platform/opengl/GL.h"

namespace SaffraFilter {

void LoadingCache::sizeFor(const glTFAsset& asset) {
    meshes.assign(asset.meshes.size(), MeshCache());
    buffers.assign(asset.buffers.size(), {});
    buffersLoaded.assign(asset.buffers.size(), false);
    textures.assign(asset.textures.size(), nullptr);
    materials.assign(asset.materials.size(), nullptr);
    entities.assign(asset.nodes.size(), nullptr);
}

namespace glTF {

namespace {

template <typename T>
bool inRange(int index, const std::vector<T>& list) {
    return index >= 0 && size_t(index) < list.size();
}

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

std::string lowerExtension(const std::string& path) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// The bytes of a file, empty when it cannot be read.
std::vector<uint8_t> readFile(const std::string& path) {
    Data data = GetDataFromFile(path);
    if (data.isNull() || data.getSize() == 0) return {};
    return std::vector<uint8_t>(data.getBytes(), data.getBytes() + data.getSize());
}

}  // namespace

std::optional<std::string> DocumentFile(const glTFAsset& asset, const std::string& name) {
    size_t start = 0;
    while (start <= name.size()) {
        const size_t end = name.find_first_of("/\\", start);
        const std::string piece = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (piece == "..") return std::nullopt;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    // The character form: backslashes become slashes and the last one ends the folder.
    std::vector<char> parent(asset.path.size() + 1, '\0');
    GetParentPath(asset.path.c_str(), parent.data());
    const std::string dir = parent.data();
    // A name that starts at a separator is still taken beside the document
    // (the folder, one '/', then the name); only without a folder would it
    // be a path from the root.
    if (dir.empty() && !name.empty() && (name[0] == '/' || name[0] == '\\')) return std::nullopt;
    std::string file = dir + "/" + name;
    // Nor may a link in the document's folder lead out of it. An empty name
    // is the folder itself, which holds no bytes of a file.
    if (!dir.empty() && !name.empty() && !IsResourcePathInside(file, dir)) return std::nullopt;
    return file;
}

void LoadBufferForView(const glTFAsset& asset, LoadingCache& cache, int view) {
    if (!inRange(view, asset.bufferViews)) return;
    const int b = asset.bufferViews[size_t(view)].buffer;
    if (!inRange(b, asset.buffers) || size_t(b) >= cache.buffers.size() || cache.buffersLoaded[size_t(b)]) return;
    cache.buffersLoaded[size_t(b)] = true;
    const glTFBuffer& buffer = asset.buffers[size_t(b)];
    // A length of 0 reserves nothing but the buffer is still looked for.
    if (buffer.byteLength < 0) return;
    if (buffer.byteLength > kMaxBufferBytes) {
        _LogError("SaffraFilter", "glTF buffer %d is too large: %d bytes", b, buffer.byteLength);
        return;
    }
    std::vector<uint8_t>& bytes = cache.buffers[size_t(b)];
    bytes.assign(size_t(buffer.byteLength), 0);
    const std::string& uri = buffer.uri;
    if (uri.size() > 17 && startsWith(uri, "data:application/")) {
        const char* prefixes[] = {"data:application/octet-stream;base64,", "data:application/gltf-buffer;base64,"};
        for (const char* prefix : prefixes) {
            if (!startsWith(uri, prefix)) continue;
            const std::string text = uri.substr(std::strlen(prefix));
            // The buffer's length is the decoder's room: it writes the groups that fit and
            // stops before the first that does not, or at a flaw in the text, keeping what
            // it wrote; the rest stays zero whatever it answers.
            unsigned long room = bytes.size();
            if (room > 0)
                Base64Decode(reinterpret_cast<const unsigned char*>(text.data()), text.size(), bytes.data(), &room);
            break;
        }
        return;
    }
    const std::optional<std::string> file = DocumentFile(asset, uri);
    if (!file) {
        _LogError("SaffraFilter", "glTF buffer outside the document's folder: %s", uri.c_str());
        return;
    }
    const std::vector<uint8_t> content = readFile(*file);
    const size_t n = std::min(content.size(), bytes.size());
    if (n > 0) std::memcpy(bytes.data(), content.data(), n);
}

float HalfToFloat(uint16_t h) {
    const uint32_t sign = uint32_t(h & 0x8000) << 16;
    const uint32_t exponent = (h >> 10) & 0x1f;
    const uint32_t mantissa = uint32_t(h & 0x3ff) << 13;
    const uint32_t bits = sign | (exponent ? (exponent + 112) << 23 : 0) | mantissa;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

namespace {

// The bytes of one accessor's elements: where the first lies, the stride and
// the element size, checked against the buffer.
struct AccessorSpan {
    const uint8_t* first = nullptr;
    size_t stride = 0;
    int32_t count = 0;
};

int componentSize(int32_t type) {
    switch (type) {
        case kByte:
        case kUnsignedByte:
            return 1;
        case kShort:
        case kUnsignedShort:
            return 2;
        case kUnsignedInt:
        case kFloat:
            return 4;
        default:
            return 0;
    }
}

bool locate(const glTFAsset& asset, LoadingCache& cache, int accessor, size_t elementSize, AccessorSpan& span) {
    if (!inRange(accessor, asset.accessors)) return false;
    const glTFAccessor& a = asset.accessors[size_t(accessor)];
    if (!inRange(a.bufferView, asset.bufferViews) || a.count <= 0 || a.count > kMaxAccessorCount || a.byteOffset < 0)
        return false;
    const glTFBufferView& v = asset.bufferViews[size_t(a.bufferView)];
    if (!inRange(v.buffer, asset.buffers) || v.byteOffset < 0 || v.byteStride < 0) return false;
    LoadBufferForView(asset, cache, a.bufferView);
    const std::vector<uint8_t>& bytes = cache.buffers[size_t(v.buffer)];
    const size_t stride = v.byteStride > 0 ? size_t(v.byteStride) : elementSize;
    const uint64_t start = uint64_t(v.byteOffset) + uint64_t(a.byteOffset);
    const uint64_t end = start + uint64_t(a.count - 1) * stride + elementSize;
    // The elements lie inside the buffer, and inside the view when it has a length.
    if (end > bytes.size()) return false;
    if (v.byteLength > 0 && end > uint64_t(v.byteOffset) + uint64_t(v.byteLength)) return false;
    span.first = bytes.data() + start;
    span.stride = stride;
    span.count = a.count;
    return true;
}

float component(const uint8_t* p, int32_t type, bool normalized, bool half) {
    if (half) {
        uint16_t h;
        std::memcpy(&h, p, 2);
        return HalfToFloat(h);
    }
    switch (type) {
        case kByte: {
            const int8_t v = int8_t(*p);
            return normalized ? std::max(float(v) / 127.0f, -1.0f) : float(v);
        }
        case kUnsignedByte:
            return normalized ? float(*p) / 255.0f : float(*p);
        case kShort: {
            int16_t v;
            std::memcpy(&v, p, 2);
            return normalized ? std::max(float(v) / 32767.0f, -1.0f) : float(v);
        }
        case kUnsignedShort: {
            uint16_t v;
            std::memcpy(&v, p, 2);
            return normalized ? float(v) / 65535.0f : float(v);
        }
        case kUnsignedInt: {
            uint32_t v;
            std::memcpy(&v, p, 4);
            return float(v);
        }
        default: {
            float v;
            std::memcpy(&v, p, 4);
            return v;
        }
    }
}

}  // namespace

bool ReadAccessor(const glTFAsset& asset, LoadingCache& cache, int accessor, int components, Use use,
                  std::vector<float>& out) {
    out.clear();
    if (!inRange(accessor, asset.accessors) || components <= 0) return false;
    int32_t type = asset.accessors[size_t(accessor)].componentType;
    // Documents of the engine's exporter store 16-bit floats under the float type.
    const bool half = use == Use::HalfAllowed && asset.extras.half && (type == 0 || type == kFloat);
    if (type == 0) type = kFloat;
    const int size = half ? 2 : componentSize(type);
    if (size == 0) return false;
    AccessorSpan span;
    if (!locate(asset, cache, accessor, size_t(size) * size_t(components), span)) return false;
    const bool normalized = asset.accessors[size_t(accessor)].normalized;
    out.resize(size_t(span.count) * size_t(components));
    for (int32_t i = 0; i < span.count; ++i) {
        const uint8_t* e = span.first + size_t(i) * span.stride;
        for (int c = 0; c < components; ++c)
            out[size_t(i) * size_t(components) + size_t(c)] =
                component(e + size_t(c) * size_t(size), type, normalized, half);
    }
    return true;
}

bool ReadAccessorIntegers(const glTFAsset& asset, LoadingCache& cache, int accessor, int components,
                          std::vector<uint32_t>& out) {
    out.clear();
    if (!inRange(accessor, asset.accessors) || components <= 0) return false;
    int32_t type = asset.accessors[size_t(accessor)].componentType;
    if (type == 0) type = kUnsignedShort;
    if (type != kUnsignedByte && type != kUnsignedShort && type != kUnsignedInt) return false;
    const int size = componentSize(type);
    AccessorSpan span;
    if (!locate(asset, cache, accessor, size_t(size) * size_t(components), span)) return false;
    out.resize(size_t(span.count) * size_t(components));
    for (int32_t i = 0; i < span.count; ++i) {
        const uint8_t* e = span.first + size_t(i) * span.stride;
        for (int c = 0; c < components; ++c) {
            const uint8_t* p = e + size_t(c) * size_t(size);
            uint32_t v = 0;
            if (size == 1) v = *p;
            if (size == 2) {
                uint16_t s;
                std::memcpy(&s, p, 2);
                v = s;
            }
            if (size == 4) std::memcpy(&v, p, 4);
            out[size_t(i) * size_t(components) + size_t(c)] = v;
        }
    }
    return true;
}

namespace {

// A little-endian reader that refuses to pass the end.
class ByteReader {
public:
    ByteReader(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}
    template <typename T>
    bool read(T& out) {
        if (size_ - pos_ < sizeof(T)) return false;
        std::memcpy(&out, bytes_ + pos_, sizeof(T));
        pos_ += sizeof(T);
        return true;
    }
    bool readString(size_t length, std::string& out) {
        if (size_ - pos_ < length) return false;
        out.assign(reinterpret_cast<const char*>(bytes_ + pos_), length);
        pos_ += length;
        return true;
    }
    size_t left() const { return size_ - pos_; }

private:
    const uint8_t* bytes_;
    size_t size_;
    size_t pos_ = 0;
};

// Longest delta list of the side file: more vertices than 16-bit indices reach
// are not drawable anyway.
constexpr int32_t kMaxDeltaCount = 1 << 20;

bool readDeltas(ByteReader& r, bool half, std::vector<Vec3f>& out) {
    int32_t count = 0, records = 0;
    if (!r.read(count) || !r.read(records) || count < 0 || count > kMaxDeltaCount || records < 0) return false;
    const size_t recordSize = half ? 8 : 14;
    if (size_t(records) > r.left() / recordSize) return false;
    out.assign(size_t(count), Vec3f{0, 0, 0});
    for (int32_t i = 0; i < records; ++i) {
        uint16_t index = 0;
        float v[3];
        if (!r.read(index)) return false;
        for (float& f : v) {
            if (half) {
                uint16_t h = 0;
                if (!r.read(h)) return false;
                f = HalfToFloat(h);
            } else if (!r.read(f)) {
                return false;
            }
        }
        // A record beyond its list's count is dropped.
        if (index < out.size()) out[index] = Vec3f{v[0], v[1], v[2]};
    }
    return true;
}

}  // namespace

bool ReadBlendShapeSets(const uint8_t* bytes, size_t size, bool half,
                        std::vector<std::vector<Mesh::BlendShape>>& sets) {
    sets.clear();
    if (!bytes) return false;
    ByteReader r(bytes, size);
    int32_t setCount = 0;
    if (!r.read(setCount) || setCount < 0 || size_t(setCount) > r.left() / 4) return false;
    std::vector<std::vector<Mesh::BlendShape>> result(static_cast<size_t>(setCount));
    for (auto& set : result) {
        int32_t shapeCount = 0;
        if (!r.read(shapeCount) || shapeCount < 0 || size_t(shapeCount) > r.left() / 28) return false;
        set.resize(size_t(shapeCount));
        for (Mesh::BlendShape& shape : set) {
            int32_t nameLength = 0;
            if (!r.read(nameLength) || nameLength < 0 || !r.readString(size_t(nameLength), shape.name)) return false;
            if (!readDeltas(r, half, shape.positionDeltas) || !readDeltas(r, half, shape.normalDeltas) ||
                !readDeltas(r, half, shape.tangentDeltas))
                return false;
            shape.weight = 0;
        }
    }
    sets = std::move(result);
    return true;
}

void ReadParticleSystems(const uint8_t* bytes, size_t size, std::vector<std::shared_ptr<ParticleSystemData>>& out) {
    out.clear();
    if (!bytes || size < 4) return;
    int32_t count = 0;
    std::memcpy(&count, bytes, 4);
    // Every record takes at least one byte: entries past the bytes after the
    // count could only stay empty, and a count near 2^31 would ask for tens
    // of gigabytes of them. A negative count holds nothing.
    out.resize(std::min(size_t(std::max(count, 0)), size - 4));
    MemoryStream stream(bytes + 4, int32_t(std::min<size_t>(size - 4, INT32_MAX)));
    for (auto& entry : out) entry = ParticleSystemData::ReadParticleSystemData(stream);
}

namespace {

void copyVec3(const std::vector<float>& v, std::vector<Vec3f>& out) {
    out.resize(v.size() / 3);
    for (size_t i = 0; i < out.size(); ++i) out[i] = Vec3f{v[3 * i], v[3 * i + 1], v[3 * i + 2]};
}

void copyVec2(const std::vector<float>& v, std::vector<Vec2f>& out) {
    out.resize(v.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) out[i] = Vec2f{v[2 * i], v[2 * i + 1]};
}

void copyVec4(const std::vector<float>& v, std::vector<Vec4f>& out) {
    out.resize(v.size() / 4);
    for (size_t i = 0; i < out.size(); ++i) out[i] = Vec4f{v[4 * i], v[4 * i + 1], v[4 * i + 2], v[4 * i + 3]};
}

std::shared_ptr<Material> createMaterial(const std::string& shader) { return Material::Create(shader.c_str()); }

Color colorOf(const std::vector<float>& v) {
    // Missing components take those of opaque white.
    Color c(1, 1, 1, 1);
    if (v.size() > 0) c.r = v[0];
    if (v.size() > 1) c.g = v[1];
    if (v.size() > 2) c.b = v[2];
    if (v.size() > 3) c.a = v[3];
    return c;
}

std::shared_ptr<Material> defaultMaterial(const glTFAsset& asset, LoadingCache& cache, const glTFPrimitive& p,
                                          const Mesh& mesh, bool skinned) {
    const std::string prefix = skinned ? "SkinnedMesh/" : "";
    std::shared_ptr<Material> m;
    if (inRange(p.material, asset.materials)) {
        const glTFMaterial& gm = asset.materials[size_t(p.material)];
        const int texture = gm.pbrMetallicRoughness.baseColorTexture.index;
        if (!inRange(texture, asset.textures)) {
            m = createMaterial(prefix + "Unlit/Color");
            if (m) m->setColor("_Color", colorOf(gm.pbrMetallicRoughness.baseColorFactor));
        } else {
            const bool lit = !mesh.normals.empty();
            m = createMaterial(prefix + (lit ? "Legacy Shaders/Diffuse" : "Unlit/Texture"));
            if (m) {
                if (lit) {
                    m->setColor("uLightColor", Color(1, 1, 1, 1));
                    m->setVector("uLightDir", Vec4f(1, -1, -1, 0));
                    m->setColor("_Color", Color(1, 1, 1, 1));
                }
                m->setTexture("_MainTex",
                              size_t(texture) < cache.textures.size() ? cache.textures[size_t(texture)] : nullptr);
            }
        }
    }
    if (!m) {
        m = createMaterial(prefix + "Unlit/Color");
        if (m) m->setColor("_Color", Color(1, 1, 1, 1));
    }
    return m;
}

}  // namespace

std::shared_ptr<Mesh> BuildMesh(const glTFAsset& asset, LoadingCache& cache, int meshIndex, bool defaultMaterials,
                                std::vector<std::shared_ptr<Material>>& materials, bool skinned) {
    if (!inRange(meshIndex, asset.meshes) || size_t(meshIndex) >= cache.meshes.size()) return nullptr;
    MeshCache& cached = cache.meshes[size_t(meshIndex)];
    if (cached.mesh) {
        materials = cached.materials;
        return cached.mesh;
    }
    const glTFMesh& gm = asset.meshes[size_t(meshIndex)];
    auto mesh = std::make_shared<Mesh>();
    mesh->setName(gm.name.c_str());
    mesh->submeshes.resize(gm.primitives.size());
    materials.assign(gm.primitives.size(), nullptr);
    std::vector<float> values;
    if (!gm.primitives.empty()) {
        const glTFAttributes& a = gm.primitives[0].attributes;
        if (ReadAccessor(asset, cache, a.POSITION, 3, Use::HalfAllowed, values)) copyVec3(values, mesh->positions);
        if (ReadAccessor(asset, cache, a.NORMAL, 3, Use::HalfAllowed, values)) copyVec3(values, mesh->normals);
        if (ReadAccessor(asset, cache, a.TANGENT, 4, Use::HalfAllowed, values)) copyVec4(values, mesh->tangents);
        if (ReadAccessor(asset, cache, a.TEXCOORD_0, 2, Use::HalfAllowed, values)) copyVec2(values, mesh->uv);
        if (ReadAccessor(asset, cache, a.TEXCOORD_1, 2, Use::HalfAllowed, values)) copyVec2(values, mesh->uv2);
        if (ReadAccessor(asset, cache, a.COLOR_0, 4, Use::HalfAllowed, values)) {
            mesh->colors.resize(values.size() / 4);
            for (size_t i = 0; i < mesh->colors.size(); ++i)
                mesh->colors[i] = Color(values[4 * i], values[4 * i + 1], values[4 * i + 2], values[4 * i + 3]);
        }
        std::vector<uint32_t> joints;
        if (ReadAccessorIntegers(asset, cache, a.JOINTS_0, 4, joints)) {
            mesh->boneIndices.resize(joints.size() / 4);
            for (size_t i = 0; i < mesh->boneIndices.size(); ++i) {
                auto j = [&](size_t k) { return int16_t(std::min<uint32_t>(joints[4 * i + k], 32767)); };
                mesh->boneIndices[i] = Vec4s{j(0), j(1), j(2), j(3)};
            }
        }
        if (ReadAccessor(asset, cache, a.WEIGHTS_0, 4, Use::HalfAllowed, values)) copyVec4(values, mesh->boneWeights);
    }
    const size_t vertexCount = mesh->positions.size();
    for (size_t p = 0; p < gm.primitives.size(); ++p) {
        const glTFPrimitive& prim = gm.primitives[p];
        if (!prim.targets.empty()) {
            mesh->blendShapes.resize(prim.targets.size());
            for (size_t j = 0; j < prim.targets.size(); ++j) {
                Mesh::BlendShape& shape = mesh->blendShapes[j];
                shape.name = "target_" + std::to_string(j);
                std::vector<Vec3f> deltas;
                if (ReadAccessor(asset, cache, prim.targets[j].POSITION, 3, Use::HalfAllowed, values)) {
                    copyVec3(values, deltas);
                    shape.positionDeltas.insert(shape.positionDeltas.end(), deltas.begin(), deltas.end());
                }
                if (ReadAccessor(asset, cache, prim.targets[j].NORMAL, 3, Use::HalfAllowed, values)) {
                    copyVec3(values, deltas);
                    shape.normalDeltas.insert(shape.normalDeltas.end(), deltas.begin(), deltas.end());
                }
                if (ReadAccessor(asset, cache, prim.targets[j].TANGENT, 3, Use::HalfAllowed, values)) {
                    copyVec3(values, deltas);
                    shape.tangentDeltas.insert(shape.tangentDeltas.end(), deltas.begin(), deltas.end());
                }
            }
            if (prim.targetBlendShapeNames.size() == prim.targets.size())
                for (size_t j = 0; j < prim.targets.size(); ++j)
                    mesh->blendShapes[j].name = prim.targetBlendShapeNames[j];
        }
        if (inRange(prim.blendShapeIndex, cache.blendShapeSets))
            mesh->blendShapes = cache.blendShapeSets[size_t(prim.blendShapeIndex)];
        std::vector<uint32_t> indices;
        if (prim.indices >= 0 && ReadAccessorIntegers(asset, cache, prim.indices, 1, indices)) {
            // An index past the vertices would make the GPU read outside the vertex buffer.
            const bool valid =
                std::all_of(indices.begin(), indices.end(), [&](uint32_t i) { return i < vertexCount && i <= 0xffff; });
            if (valid)
                mesh->submeshes[p].assign(indices.begin(), indices.end());
            else
                _LogError("SaffraFilter", "glTF mesh %s: primitive %zu indexes past its %zu vertices", gm.name.c_str(),
                          p, vertexCount);
        }
        if (defaultMaterials) materials[p] = defaultMaterial(asset, cache, prim, *mesh, skinned);
    }
    for (size_t i = 0; i < gm.weights.size() && i < mesh->blendShapes.size(); ++i)
        mesh->blendShapes[i].weight = gm.weights[i];
    cached.mesh = mesh;
    cached.materials = materials;
    return mesh;
}

namespace {

Texture* textureFromPixels(Context* ctx, const uint8_t* pixels, int width, int height, int format, int filter,
                           int wrap) {
    auto* t = new Texture(ctx, GL_TEXTURE_2D);
    t->create(width, height, format, pixels, filter, wrap, false);
    return t;
}

void createTextures(const glTFAsset& asset, LoadingCache& cache, Context* ctx) {
    for (size_t t = 0; t < asset.textures.size(); ++t) {
        const glTFTexture& gt = asset.textures[t];
        int filter = GL_LINEAR, wrap = GL_CLAMP_TO_EDGE;
        if (inRange(gt.sampler, asset.samplers)) {
            filter = asset.samplers[size_t(gt.sampler)].magFilter;
            wrap = asset.samplers[size_t(gt.sampler)].wrapS;
        }
        if (!inRange(gt.source, asset.images)) continue;
        const glTFImage& image = asset.images[size_t(gt.source)];
        Texture* texture = nullptr;
        if (image.bufferView < 0) {
            if (image.uri.size() >= 18 && startsWith(image.uri, "data:application/")) continue;
            const std::optional<std::string> path = DocumentFile(asset, image.uri);
            if (!path || !FileIsExist(path->c_str())) {
                _LogError("SaffraFilter", "image file not exist: %s", path ? path->c_str() : image.uri.c_str());
                continue;
            }
            const std::string ext = lowerExtension(*path);
            if (ext == ".png" || ext == ".jpg" || ext == ".jpeg") {
                if (ctx) texture = ctx->loadTextureFromFile(path->c_str(), GL_TEXTURE_2D, filter, wrap, false, false);
            } else if (ext == ".sftc") {
                if (image.isCubemap)
                    UpdateTextureCubeFromCompressedTexture(ctx, &texture, path->c_str());
                else
                    UpdateTextureFromCompressedTexture(ctx, &texture, path->c_str());
            }
        } else {
            LoadBufferForView(asset, cache, image.bufferView);
            if (!inRange(image.bufferView, asset.bufferViews)) continue;
            const glTFBufferView& v = asset.bufferViews[size_t(image.bufferView)];
            if (!inRange(v.buffer, asset.buffers)) continue;
            const std::vector<uint8_t>& bytes = cache.buffers[size_t(v.buffer)];
            if (v.byteOffset < 0 || v.byteLength <= 0 || uint64_t(v.byteOffset) + uint64_t(v.byteLength) > bytes.size())
                continue;
            const uint8_t* data = bytes.data() + v.byteOffset;
            int width = 0, height = 0;
            if (image.mimeType == "image/png") {
                uint8_t* pixels = LoadPngFromMemory(data, v.byteLength, width, height);
                // An image that does not decode makes no texture.
                if (pixels) texture = textureFromPixels(ctx, pixels, width, height, GL_RGBA, filter, wrap);
                FreePngMemory(pixels);
            } else if (image.mimeType == "image/jpeg" || image.mimeType == "image/jpg") {
                uint8_t* pixels = LoadJpegFromMemory(data, v.byteLength, width, height);
                if (pixels) texture = textureFromPixels(ctx, pixels, width, height, GL_RGB, filter, wrap);
                FreeJpegMemory(pixels);
            }
        }
        if (texture) cache.textures[t] = std::make_shared<TextureWrapper>(texture);
    }
}

void createExtrasMaterials(const glTFAsset& asset, LoadingCache& cache) {
    for (size_t m = 0; m < asset.materials.size(); ++m) {
        const glTFMaterial& gm = asset.materials[m];
        if (gm.extras.shader.empty()) continue;
        std::string shader = gm.extras.shader;
        if (shader == "mesh3d_skin_cutout_pass" || shader == "mesh3d_skin_pass" ||
            shader == "mesh3d_skin_pass/transparent")
            shader = "SkinnedMesh/" + shader;
        std::shared_ptr<Material> material = createMaterial(shader);
        if (!material) continue;
        if (!gm.extras.keywords.empty())
            if (Shader* s = Shader::Find(shader.c_str(), gm.extras.keywords)) material->setShader(s);
        material->setName(gm.name.c_str());
        material->setColor("uLightColor", Color(1, 1, 1, 1));
        material->setVector("uLightDir", Vec4f(1, -1, 1, 0));
        for (const glTFMaterialExtrasProperty& p : gm.extras.properties) {
            const std::vector<float>& v = p.values;
            const char* name = p.name.c_str();
            if (p.type == "Texture") {
                std::shared_ptr<TextureWrapper> texture;
                if (!v.empty()) {
                    const int index = int(v[0]);
                    // Texture indices outside the document give an empty texture.
                    if (v[0] > -1 && v[0] < float(cache.textures.size()) && inRange(index, cache.textures))
                        texture = cache.textures[size_t(index)];
                }
                material->setTexture(name, texture);
            } else if (p.type == "Float") {
                // A property without its values is skipped.
                if (!v.empty()) material->setFloat(name, v[0]);
            } else if (p.type == "Vector") {
                if (v.size() >= 4) material->setVector(name, Vec4f(v[0], v[1], v[2], v[3]));
            } else if (p.type == "Color") {
                if (v.size() >= 4) material->setColor(name, Color(v[0], v[1], v[2], v[3]));
            }
        }
        cache.materials[m] = material;
    }
}

// Walks of the node graph follow no node twice on one path (a cycle) and go
// no deeper than this.
constexpr int kMaxNodeDepth = 512;

struct NodeWalk {
    std::set<int> path;
    int depth = 0;
    bool enter(int n) {
        if (depth >= kMaxNodeDepth || !path.insert(n).second) return false;
        ++depth;
        return true;
    }
    void leave(int n) {
        path.erase(n);
        --depth;
    }
};

Quaternion quaternionOf(const std::vector<float>& r) { return Quaternion(r[0], r[1], r[2], r[3]); }

Entity* CreateNodeEntity(const glTFAsset& asset, LoadingCache& cache, int n, Entity* parent, NodeWalk& walk) {
    if (!walk.enter(n)) return nullptr;
    const glTFNode& node = asset.nodes[size_t(n)];
    Entity* e = Entity::Create(node.name.c_str());
    cache.entities[size_t(n)] = e;
    if (node.name.empty()) e->setName(("node_" + std::to_string(n)).c_str());
    Transform* t = e->getTransform();
    if (parent) t->setParent(parent->getTransform());
    t->setLocalPosition({0, 0, 0});
    t->setLocalRotation(Quaternion(0, 0, 0, 1));
    t->setLocalScale({1, 1, 1});
    if (node.translation.size() == 3)
        t->setLocalPosition({node.translation[0], node.translation[1], node.translation[2]});
    if (node.rotation.size() == 4) t->setLocalRotation(quaternionOf(node.rotation));
    if (node.scale.size() == 3) t->setLocalScale({node.scale[0], node.scale[1], node.scale[2]});
    if (node.matrix.size() == 16) {
        Matrix4f m;
        m.set(node.matrix.data());
        Vec3f translation, rotation{0, 0, 0}, scale;
        m.decompose(translation, rotation, scale);
        t->setLocalPosition(translation);
        t->setLocalRotation(Quaternion::EulerRadians(rotation.x, rotation.y, rotation.z));
        t->setLocalScale(scale);
    }
    for (int c : node.children)
        if (inRange(c, asset.nodes)) CreateNodeEntity(asset, cache, c, e, walk);
    walk.leave(n);
    return e;
}

bool declaresRenderer(const glTFNode& node) {
    for (const auto& c : node.components)
        if (c.typeName == "MeshRenderer" || c.typeName == "SkinnedMeshRenderer") return true;
    return false;
}

void swapToSkinnedShaders(const std::vector<std::shared_ptr<Material>>& materials) {
    for (const auto& m : materials) {
        if (!m || !m->getShader()) continue;
        const std::string name = m->getShader()->getName();
        if (name == "PBR" || name == "SSSSkin" || name == "PBRTransparent2Pass" || startsWith(name, "SkinnedMesh/"))
            continue;
        if (Shader* s = Shader::Find(("SkinnedMesh/" + name).c_str(), {})) m->setShader(s);
    }
}

void AttachNodeComponents(const glTFAsset& asset, LoadingCache& cache, int n, NodeWalk& walk) {
    if (!walk.enter(n)) return;
    const glTFNode& node = asset.nodes[size_t(n)];
    Entity* e = cache.entities[size_t(n)];
    if (e) {
        const bool declared = declaresRenderer(node);
        std::shared_ptr<Mesh> mesh;
        if (inRange(node.mesh, asset.meshes)) {
            std::vector<std::shared_ptr<Material>> materials;
            mesh = BuildMesh(asset, cache, node.mesh, !declared, materials, node.skin >= 0);
            if (!declared && mesh) {
                if (node.skin < 0 && mesh->blendShapes.empty()) {
                    auto* r = e->addComponent<MeshRenderer>();
                    r->setSharedMesh(mesh);
                    r->setSharedMaterials(materials);
                } else {
                    auto* r = e->addComponent<SkinnedMeshRenderer>();
                    r->setSharedMesh(mesh);
                    r->setSharedMaterials(materials);
                }
            }
        }
        if (inRange(node.camera, asset.cameras)) {
            const glTFCamera& gc = asset.cameras[size_t(node.camera)];
            auto* camera = e->addComponent<RenderCamera>();
            if (gc.type == "perspective") {
                camera->setOrthographic(false);
                camera->setFieldOfView(gc.yfovOrYmag * 57.29578f);
                camera->setClipNear(gc.znear);
                camera->setClipFar(gc.zfar);
            } else if (gc.type == "orthographic") {
                camera->setOrthographic(true);
                camera->setOrthographicSize(gc.yfovOrYmag);
                camera->setClipNear(gc.znear);
                camera->setClipFar(gc.zfar);
            }
        }
        for (const glTFNodeExtrasComponent& c : node.components) {
            std::vector<std::shared_ptr<Material>> materials;
            for (int32_t index : c.materials)
                materials.push_back(inRange(index, cache.materials) ? cache.materials[size_t(index)] : nullptr);
            if (c.typeName == "MeshRenderer") {
                auto* r = e->addComponent<MeshRenderer>();
                r->setSharedMaterials(materials);
                r->setSharedMesh(mesh);
            } else if (c.typeName == "SkinnedMeshRenderer") {
                auto* r = e->addComponent<SkinnedMeshRenderer>();
                r->setSharedMaterials(materials);
                r->setSharedMesh(mesh);
                if (node.skin >= 0) swapToSkinnedShaders(materials);
            } else if (c.typeName == "ParticleSystem") {
                auto* r = e->addComponent<ParticleSystem>();
                r->setSharedMaterials(materials);
                if (inRange(c.particleSystemIndex, cache.particleSystems))
                    r->setParticleSystem(cache.particleSystems[size_t(c.particleSystemIndex)]);
                if (inRange(c.mesh, asset.meshes)) {
                    std::vector<std::shared_ptr<Material>> unused;
                    r->setMesh(BuildMesh(asset, cache, c.mesh, false, unused, false));
                }
            } else if (c.typeName == "DynamicBone") {
                auto* b = e->addComponent<DynamicBone>();
                const DynamicBone& d = c.dynamicBone;
                b->updateRate = d.updateRate;
                b->updateMode = d.updateMode;
                b->damping = d.damping;
                b->dampingDistrib = d.dampingDistrib;
                b->elasticity = d.elasticity;
                b->elasticityDistrib = d.elasticityDistrib;
                b->stiffness = d.stiffness;
                b->stiffnessDistrib = d.stiffnessDistrib;
                b->inert = d.inert;
                b->inertDistrib = d.inertDistrib;
                b->radius = d.radius;
                b->radiusDistrib = d.radiusDistrib;
                b->endLength = d.endLength;
                b->endOffset = d.endOffset;
                b->gravity = d.gravity;
                b->force = d.force;
                b->freezeAxis = d.freezeAxis;
                b->distantDisable = d.distantDisable;
                b->distanceToObject = d.distanceToObject;
            } else if (c.typeName == "DynamicBoneCollider") {
                auto* b = e->addComponent<DynamicBoneCollider>();
                const DynamicBoneCollider& d = c.dynamicBoneCollider;
                b->center = d.center;
                b->radius = d.radius;
                b->height = d.height;
                b->direction = d.direction;
                b->bound = d.bound;
            }
        }
    }
    for (int c : node.children)
        if (inRange(c, asset.nodes)) AttachNodeComponents(asset, cache, c, walk);
    walk.leave(n);
}

Transform* transformOf(const LoadingCache& cache, int n) {
    if (n < 0 || size_t(n) >= cache.entities.size() || !cache.entities[size_t(n)]) return nullptr;
    return cache.entities[size_t(n)]->getTransform();
}

// Node references of a dynamic bone resolve to the entities of the built
// tree; a node in range but outside the tree resolves to nothing.
void LinkDynamicBones(const glTFAsset& asset, LoadingCache& cache, int n, NodeWalk& walk) {
    if (!walk.enter(n)) return;
    const glTFNode& node = asset.nodes[size_t(n)];
    Entity* e = cache.entities[size_t(n)];
    for (const glTFNodeExtrasComponent& c : node.components) {
        if (c.typeName != "DynamicBone") continue;
        _LogWarn("SaffraFilter", "Load DynamicBone Start");
        DynamicBone* bone = e ? e->getComponent<DynamicBone>() : nullptr;
        if (!bone) continue;
        if (c.root < 0) {
            bone->root = nullptr;
        } else if (inRange(c.root, asset.nodes)) {
            bone->root = transformOf(cache, c.root);
        } else {
            _LogWarn("SaffraFilter", "Load DynamicBone dynamicBoneRoot Out of Range: %d", c.root);
            bone->root = nullptr;
        }
        for (int32_t k : c.colliders) {
            if (!inRange(k, asset.nodes)) {
                _LogWarn("SaffraFilter", "Load DynamicBone dynamicBoneColliders Out of Range: %d", k);
                continue;
            }
            Entity* ce = cache.entities[size_t(k)];
            DynamicBoneCollider* collider = ce ? ce->getComponent<DynamicBoneCollider>() : nullptr;
            if (!collider) {
                _LogError("SaffraFilter", "No DynamicBoneCollider in node(index:%d).", k);
                continue;
            }
            bone->colliders.push_back(collider);
        }
        for (int32_t k : c.exclusions) {
            if (!inRange(k, asset.nodes)) {
                _LogWarn("SaffraFilter", "Load DynamicBone dynamicBoneExclusions Out of Range: %d", k);
                continue;
            }
            if (Transform* t = transformOf(cache, k)) bone->exclusions.push_back(t);
        }
        if (c.referenceObject < 0)
            bone->referenceObject = nullptr;
        else if (inRange(c.referenceObject, asset.nodes))
            bone->referenceObject = transformOf(cache, c.referenceObject);
        else
            _LogWarn("SaffraFilter", "Load DynamicBone dynamicBoneReferenceObject Out of Range: %d", c.referenceObject);
    }
    for (int c : node.children)
        if (inRange(c, asset.nodes)) LinkDynamicBones(asset, cache, c, walk);
    walk.leave(n);
}

void buildAnimations(const glTFAsset& asset, LoadingCache& cache) {
    for (size_t ai = 0; ai < asset.animations.size(); ++ai) {
        const glTFAnimation& a = asset.animations[ai];
        Transform* root = nullptr;
        if (a.target >= 0) {
            root = transformOf(cache, a.target);
        } else {
            for (const glTFChannel& ch : a.channels) {
                Transform* t = transformOf(cache, ch.target.node);
                if (!t) continue;
                root = root ? ObjectUtils::GetSameParent(root, t) : t;
                if (!root) break;
            }
        }
        if (!root) {
            _LogError("SaffraFilter", "glTF Loader: Animation(index:%d) no same parent node.", int(ai));
            continue;
        }
        Entity* rootEntity = root->getEntity();
        Animation* animation = rootEntity->getComponent<Animation>();
        if (!animation) animation = rootEntity->addComponent<Animation>();
        const std::string clipName = a.name.empty() ? "DefaultClip_" + std::to_string(ai) : a.name;
        AnimationClip* clip = animation->getClip(clipName);
        if (!clip) {
            clip = new AnimationClip();
            clip->setName(clipName.c_str());
            animation->addClip(clipName, clip);
        }
        for (const glTFChannel& ch : a.channels) {
            Transform* target = transformOf(cache, ch.target.node);
            if (!target) {
                _LogError("SaffraFilter", "Animation's target(node index: %d) is null.", ch.target.node);
                continue;
            }
            // A target outside the root gets the lookup's error text as its path, which names
            // no node, so its curves move nothing.
            std::string path = ObjectUtils::GetPath(root, target);
            if (!inRange(ch.sampler, a.samplers)) continue;
            const glTFAnimationSampler& s = a.samplers[size_t(ch.sampler)];
            std::vector<float> times;
            if (s.input >= 0) ReadAccessor(asset, cache, s.input, 1, Use::Float, times);
            int components = 0;
            if (ch.target.path == "translation" || ch.target.path == "scale")
                components = 3;
            else if (ch.target.path == "rotation")
                components = 4;
            else if (ch.target.path == "weights")
                components = 1;
            else
                continue;
            std::vector<float> output;
            if (s.output >= 0) ReadAccessor(asset, cache, s.output, components, Use::Float, output);
            const bool cubic = s.interpolation == "CUBICSPLINE";
            const size_t elements = output.size() / size_t(components);
            // Keys need one element each (three for cubic splines); missing ones end the keys.
            const size_t keys = std::min(times.size(), cubic ? elements / 3 : elements);
            auto element = [&](size_t e, int c) { return output[e * size_t(components) + size_t(c)]; };
            if (components == 4) {
                auto* curve = new AnimationCurve(Free);
                for (size_t k = 0; k < keys; ++k) {
                    auto quat = [&](size_t e) {
                        return Quaternion(element(e, 0), element(e, 1), element(e, 2), element(e, 3));
                    };
                    if (cubic)
                        curve->addKeyQuat(times[k], quat(3 * k + 1), quat(3 * k), quat(3 * k + 2));
                    else
                        curve->addKeyQuat(times[k], quat(k), Quaternion(0, 0, 0, 0), Quaternion(0, 0, 0, 0));
                }
                clip->addCurve(path, "", Rotation, curve);
                continue;
            }
            std::vector<AnimationCurve*> curves;
            for (int c = 0; c < components; ++c) {
                auto* curve = new AnimationCurve(Free);
                for (size_t k = 0; k < keys; ++k) {
                    if (cubic)
                        curve->addKey(times[k], element(3 * k + 1, c), element(3 * k, c), element(3 * k + 2, c));
                    else
                        curve->addKey(times[k], element(k, c), 0, 0);
                }
                curves.push_back(curve);
            }
            if (components == 1) {
                std::string name = ch.target.extras.propertyName;
                if (startsWith(name, "blendShape.")) name = name.substr(11);
                clip->addCurve(path, name, BlendShapeWeight, curves[0]);
            } else {
                const bool scale = ch.target.path == "scale";
                clip->addCurve(path, "", scale ? ScaleX : PositionX, curves[0]);
                clip->addCurve(path, "", scale ? ScaleY : PositionY, curves[1]);
                clip->addCurve(path, "", scale ? ScaleZ : PositionZ, curves[2]);
            }
        }
    }
}

void bindSkins(const glTFAsset& asset, LoadingCache& cache) {
    for (size_t n = 0; n < asset.nodes.size(); ++n) {
        const glTFNode& node = asset.nodes[n];
        Entity* e = cache.entities[n];
        if (!e || !inRange(node.mesh, asset.meshes) || !inRange(node.skin, asset.skins)) continue;
        const glTFSkin& skin = asset.skins[size_t(node.skin)];
        auto* renderer = e->getComponent<SkinnedMeshRenderer>();
        if (!renderer) continue;
        Transform* rootBone = transformOf(cache, skin.skeleton >= 0 ? skin.skeleton : 0);
        std::vector<Transform*> bones;
        for (int32_t j : skin.joints) bones.push_back(transformOf(cache, j));
        std::vector<Matrix4f> poses;
        std::vector<float> values;
        if (skin.inverseBindMatrices >= 0 &&
            ReadAccessor(asset, cache, skin.inverseBindMatrices, 16, Use::Float, values)) {
            poses.resize(values.size() / 16);
            for (size_t i = 0; i < poses.size(); ++i) poses[i].set(&values[i * 16]);
        }
        renderer->setRootBone(rootBone);
        renderer->setBones(bones);
        renderer->setBonePoseMatrices(poses);
    }
}

}  // namespace

Entity* Build(glTFAsset& asset) {
    World* world = World::Current();
    if (!world) return nullptr;
    LoadingCache cache;
    cache.sizeFor(asset);
    if (!asset.extras.blendShapesBinary.empty()) {
        const std::optional<std::string> file = DocumentFile(asset, asset.extras.blendShapesBinary);
        const std::vector<uint8_t> bytes = file ? readFile(*file) : std::vector<uint8_t>();
        if (!bytes.empty() && !ReadBlendShapeSets(bytes.data(), bytes.size(), asset.extras.half, cache.blendShapeSets))
            _LogError("SaffraFilter", "glTF blend shapes file is damaged: %s", asset.extras.blendShapesBinary.c_str());
    }
    if (!asset.extras.particleSystemsBinary.empty()) {
        const std::optional<std::string> file = DocumentFile(asset, asset.extras.particleSystemsBinary);
        const std::vector<uint8_t> bytes = file ? readFile(*file) : std::vector<uint8_t>();
        ReadParticleSystems(bytes.data(), bytes.size(), cache.particleSystems);
    }
    createTextures(asset, cache, world->context());
    createExtrasMaterials(asset, cache);

    Entity* result = nullptr;
    if (asset.scene >= 0 && size_t(asset.scene) < asset.scenes.size() && !asset.nodes.empty()) {
        const glTFScene& scene = asset.scenes[size_t(asset.scene)];
        NodeWalk walk;
        if (scene.nodes.size() < 2) {
            result = CreateNodeEntity(asset, cache, 0, nullptr, walk);
            AttachNodeComponents(asset, cache, 0, walk);
            LinkDynamicBones(asset, cache, 0, walk);
        } else {
            result = Entity::Create(scene.name.c_str());
            for (int r : scene.nodes)
                if (inRange(r, asset.nodes)) CreateNodeEntity(asset, cache, r, result, walk);
            for (int r : scene.nodes)
                if (inRange(r, asset.nodes)) AttachNodeComponents(asset, cache, r, walk);
            for (int r : scene.nodes)
                if (inRange(r, asset.nodes)) LinkDynamicBones(asset, cache, r, walk);
        }
    }
    buildAnimations(asset, cache);
    bindSkins(asset, cache);
    if (result) result->getTransform()->setScale({1, 1, 1});
    return result;
}

}  // namespace glTF

Entity* Resources::LoadGLTF(const char* path) {
    World* world = World::Current();
    if (!world || !path) return nullptr;
    const std::string relative = path;
    // Scripts load documents of their own resource folder only.
    if (!glTF::DocumentFile(glTFAsset(), relative)) {
        _LogError("SaffraFilter", "glTF path outside the resource directory: %s", path);
        return nullptr;
    }
    const std::string full = world->resourceDir() + "/" + relative;
    if (!IsResourcePathInside(full, world->resourceDir())) {
        _LogError("SaffraFilter", "glTF path outside the resource directory: %s", path);
        return nullptr;
    }
    glTFAsset asset;
    if (!asset.load(full.c_str())) return nullptr;
    return glTF::Build(asset);
}

}  // namespace SaffraFilter
