#include "effects/mesh/MeshLegacy.h"

#include <algorithm>

#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/render/RenderBuffer.h"

namespace SaffraFilter {

namespace {

const char kWireVertex[] = R"(uniform mat4 uMVP;
attribute vec3 aPosition;
void main() { gl_Position = uMVP * vec4(aPosition, 1.0); }
)";

const char kWireFragment[] = R"(precision mediump float;
uniform vec4 uColor;
void main() { gl_FragColor = uColor; }
)";

const char* const kNames[] = {"aPosition",      "aColor",         "aTextureCoord", "aTextureCoord1",
                              "aTextureCoord2", "aTextureCoord3", "aNormal",       "aBlendWeight",
                              "aBlendIndex",    "aTangent",       "aBinormal"};

const std::vector<Vec3f> kNoVec3;
const std::vector<Vec2f> kNoVec2;
const std::vector<Color> kNoColors;
const std::vector<uint16_t> kNoIndices;
const BoundingBox kNoBox;
std::vector<MeshBlendShape> gNoShapes;

}  // namespace

const char* MeshLegacy::attributeName(int kind) { return kind >= 0 && kind <= 10 ? kNames[kind] : nullptr; }

MeshLegacy::MeshLegacy(Context* context) : context_(context) {
    if (context_) wireframeProgram_ = context_->createCustomShaderPass(kWireVertex, kWireFragment);
}

MeshLegacy::~MeshLegacy() {
    if (context_) context_->destroyCustomShaderPass(wireframeProgram_);
    clear();
    kept_.reset();
}

bool MeshLegacy::valid(int mesh, int sub) const {
    return valid(mesh) && sub >= 0 && size_t(sub) < meshes_[size_t(mesh)]->indices.size();
}

void MeshLegacy::destroySubMeshes(std::vector<SubMesh>& list) {
    for (SubMesh& s : list)
        if (s.indexBuffer && context_) context_->destroyBuffer(s.indexBuffer);
    list.clear();
}

void MeshLegacy::clear() {
    for (auto& m : meshes_) {
        destroySubMeshes(m->subMeshes);
        destroySubMeshes(m->wireframes);
        if (m->vertexBuffer && context_) context_->destroyBuffer(m->vertexBuffer);
    }
    meshes_.clear();
}

bool MeshLegacy::loadObj(const std::string& path, bool keepData) {
    auto datas = std::make_unique<MeshDatas>();
    MaterialDatas materials;
    NodeDatas nodes;
    if (!Bundle3D::loadObj(*datas, materials, nodes, path, nullptr)) return false;
    setMeshDatas(datas.get(), keepData);
    if (keepData) datas.release();
    return true;
}

void MeshLegacy::setMeshDatas(MeshDatas* datas, bool keepData) {
    // The data may be the very record kept from before.
    std::unique_ptr<MeshDatas> previous = std::move(kept_);
    clear();
    if (datas) {
        for (const MeshData* m : datas->meshes)
            if (m) build(*m);
        for (const auto& m : meshes_)
            for (const SubMesh& s : m->subMeshes) boundingBox.makeUnion(s.box);
    }
    if (keepData && datas) {
        if (previous.get() == datas) previous.release();
        kept_.reset(datas);
    }
}

void MeshLegacy::rebuildStreams(MeshVertData& m) {
    m.streams.clear();
    int32_t offset = 0;
    for (const MeshVertexAttrib& a : m.attributes) {
        m.streams[a.attribute] = VertexStreamAttr{false, offset, a.attribute, a.type, a.size};
        offset += a.sizeInBytes;
    }
}

void MeshLegacy::fillCpuLists(MeshVertData& m) {
    m.positions.clear();
    m.texCoords.clear();
    m.colors.clear();
    m.normals.clear();
    m.displacement.clear();
    const size_t stride = size_t(m.vertexSize / 4);
    if (stride == 0) return;
    const size_t n = std::min(size_t(m.vertexCount), m.base.size() / stride);
    auto at = [&](size_t v, int32_t offset, int k) { return m.base[v * stride + size_t(offset / 4) + size_t(k)]; };
    auto fits = [&](int32_t offset, int width) { return offset >= 0 && size_t(offset / 4 + width) <= stride; };
    for (size_t v = 0; v < n; ++v) {
        if (fits(m.offPosition, 3))
            m.positions.emplace_back(at(v, m.offPosition, 0), at(v, m.offPosition, 1), at(v, m.offPosition, 2));
        if (fits(m.offColor, 4))
            m.colors.emplace_back(at(v, m.offColor, 0), at(v, m.offColor, 1), at(v, m.offColor, 2),
                                  at(v, m.offColor, 3));
        if (fits(m.offTexCoord, 2)) m.texCoords.emplace_back(at(v, m.offTexCoord, 0), at(v, m.offTexCoord, 1));
        if (fits(m.offNormal, 3))
            m.normals.emplace_back(at(v, m.offNormal, 0), at(v, m.offNormal, 1), at(v, m.offNormal, 2));
    }
    if (fits(m.offPosition, 3)) m.displacement.assign(n, Vec3f(0, 0, 0));
}

void MeshLegacy::build(const MeshData& data) {
    auto m = std::make_unique<MeshVertData>();
    for (const MeshVertexAttrib& a : data.attributes) m->vertexSize += std::max(0, a.sizeInBytes);
    // Whole vertices only: trailing floats that make no vertex are left out.
    m->vertexCount = m->vertexSize >= 4 ? int32_t(data.vertices.size() / size_t(m->vertexSize / 4)) : 0;
    const size_t floats = size_t(m->vertexCount) * size_t(m->vertexSize / 4);
    m->base.assign(data.vertices.begin(), data.vertices.begin() + long(floats));
    m->working = m->base;
    if (context_) m->vertexBuffer = context_->createVertexBuffer(uint32_t(floats * 4), m->base.data(), GL_DYNAMIC_DRAW);
    m->attributes = data.attributes;
    rebuildStreams(*m);
    for (size_t l = 0; l < data.partIndices.size(); ++l) {
        const std::vector<uint16_t>& list = data.partIndices[l];
        // The GPU never reads past the vertices: stray indices draw vertex 0.
        std::vector<uint16_t> drawn = list;
        for (uint16_t& i : drawn)
            if (i >= m->vertexCount) i = 0;
        SubMesh s;
        if (context_)
            s.indexBuffer = context_->createIndexBuffer(uint32_t(drawn.size() * 2), drawn.data(), GL_DYNAMIC_DRAW);
        s.name = l < data.partIds.size() ? data.partIds[l] : std::string();
        s.box = data.partBoxes.size() == data.partIndices.size()
                    ? data.partBoxes[l]
                    : Bundle3D::calculateAABB(m->base, m->vertexSize, list);
        s.indexCount = int32_t(list.size());
        m->subMeshes.push_back(s);
        SubMesh wire;
        wire.primitive = GL_LINES;
        m->wireframes.push_back(wire);
    }
    int32_t offset = 0;
    for (const MeshVertexAttrib& a : data.attributes) {
        switch (a.attribute) {
            case 0:
                m->offPosition = offset;
                break;
            case 1:
                m->offColor = offset;
                break;
            case 2:
                m->offTexCoord = offset;
                break;
            case 6:
                m->offNormal = offset;
                break;
            case 7:
                m->offWeight = offset;
                break;
            case 8:
                m->offIndex = offset;
                break;
            case 9:
                m->offTangent = offset;
                break;
            default:
                break;
        }
        offset += a.sizeInBytes;
    }
    m->blendShapes = data.blendShapes;
    m->indices = data.partIndices;
    fillCpuLists(*m);
    meshes_.push_back(std::move(m));
}

int MeshLegacy::getVertexCount(int mesh) const { return valid(mesh) ? meshes_[size_t(mesh)]->vertexCount : 0; }

void MeshLegacy::getVertices(int mesh, float* out) const {
    if (!valid(mesh) || !out) return;
    // From the base copy, which vertex updates write, not the position list
    // kept from when the mesh was built.
    const MeshVertData& m = *meshes_[size_t(mesh)];
    const size_t stride = size_t(m.vertexSize / 4);
    if (m.offPosition < 0 || size_t(m.offPosition / 4 + 3) > stride) return;
    const size_t off = size_t(m.offPosition / 4);
    for (size_t v = 0; v < size_t(m.vertexCount) && (v + 1) * stride <= m.base.size(); ++v)
        for (size_t k = 0; k < 3; ++k) out[3 * v + k] = m.base[v * stride + off + k];
}

namespace {
void copyFour(const std::vector<float>& base, int32_t vertexSize, int32_t vertexCount, int32_t offset, float* out) {
    const size_t stride = size_t(vertexSize / 4);
    if (offset < 0 || !out || size_t(offset / 4 + 4) > stride) return;
    for (size_t v = 0; v < size_t(vertexCount) && (v + 1) * stride <= base.size(); ++v)
        for (int k = 0; k < 4; ++k) out[4 * v + size_t(k)] = base[v * stride + size_t(offset / 4) + size_t(k)];
}
}  // namespace

void MeshLegacy::getBoneWeights(int mesh, float* out) const {
    if (!valid(mesh)) return;
    const MeshVertData& m = *meshes_[size_t(mesh)];
    copyFour(m.base, m.vertexSize, m.vertexCount, m.offWeight, out);
}

void MeshLegacy::getBoneIndices(int mesh, float* out) const {
    if (!valid(mesh)) return;
    const MeshVertData& m = *meshes_[size_t(mesh)];
    copyFour(m.base, m.vertexSize, m.vertexCount, m.offIndex, out);
}

int MeshLegacy::getSubmeshCount(int mesh) const { return valid(mesh) ? int(meshes_[size_t(mesh)]->indices.size()) : 0; }

int MeshLegacy::getIndexCount(int mesh, int sub) const {
    return valid(mesh, sub) ? int(meshes_[size_t(mesh)]->indices[size_t(sub)].size()) : 0;
}

void MeshLegacy::getIndices(int mesh, int sub, uint16_t* out) const {
    if (!valid(mesh, sub) || !out) return;
    const auto& list = meshes_[size_t(mesh)]->indices[size_t(sub)];
    std::copy(list.begin(), list.end(), out);
}

bool MeshLegacy::findSubMesh(const std::string& name, int& mesh, int& sub) const {
    for (size_t i = 0; i < meshes_.size(); ++i)
        for (size_t j = 0; j < meshes_[i]->subMeshes.size(); ++j)
            if (meshes_[i]->subMeshes[j].name == name) {
                mesh = int(i);
                sub = int(j);
                return true;
            }
    mesh = sub = -1;
    return false;
}

const std::vector<Vec3f>& MeshLegacy::getSubMeshVertices(int mesh, int) const {
    return valid(mesh) ? meshes_[size_t(mesh)]->positions : kNoVec3;
}
const std::vector<Vec2f>& MeshLegacy::getSubMeshUVs(int mesh, int) const {
    return valid(mesh) ? meshes_[size_t(mesh)]->texCoords : kNoVec2;
}
const std::vector<Color>& MeshLegacy::getSubMeshColors(int mesh, int) const {
    return valid(mesh) ? meshes_[size_t(mesh)]->colors : kNoColors;
}
const std::vector<uint16_t>& MeshLegacy::getSubMeshIndices(int mesh, int sub) const {
    return valid(mesh, sub) ? meshes_[size_t(mesh)]->indices[size_t(sub)] : kNoIndices;
}
const BoundingBox& MeshLegacy::getSubmeshBoundingBox(int mesh, int sub) const {
    if (!valid(mesh) || sub < 0 || size_t(sub) >= meshes_[size_t(mesh)]->subMeshes.size()) return kNoBox;
    return meshes_[size_t(mesh)]->subMeshes[size_t(sub)].box;
}
std::vector<MeshBlendShape>& MeshLegacy::getBlendShapes(int mesh) {
    gNoShapes.clear();
    return valid(mesh) ? meshes_[size_t(mesh)]->blendShapes : gNoShapes;
}

void MeshLegacy::drawSubMesh(int mesh, int sub, Program* program, const Matrix4f* mvp) {
    if (!program || !valid(mesh)) return;
    MeshVertData& m = *meshes_[size_t(mesh)];
    if (sub < 0 || size_t(sub) >= m.subMeshes.size() || !m.vertexBuffer) return;
    SubMesh& s = m.subMeshes[size_t(sub)];
    // Only the streams the program reads: a shader need not take every
    // attribute a model file carries.
    auto reads = [program](const char* name) { return name && program->getHandle(name, false) >= 0; };
    glBindBuffer(GL_ARRAY_BUFFER, m.vertexBuffer->glID());
    for (const auto& [kind, st] : m.streams)
        if (const char* name = attributeName(kind); reads(name))
            program->setVertexAttribPointer(name, st.size, st.type, st.normalize, m.vertexSize,
                                            reinterpret_cast<const void*>(uintptr_t(st.offset)));
    if (s.indexBuffer) {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s.indexBuffer->glID());
        glDrawElements(s.primitive, s.indexCount, GL_UNSIGNED_SHORT, nullptr);
    }
    if (wireframe_ && mvp && wireframeProgram_ && m.streams.count(0)) {
        SubMesh& wire = m.wireframes[size_t(sub)];
        wireframeProgram_->use();
        wireframeProgram_->setUniformMatrix4fv("uMVP", 1, false, mvp->m);
        wireframeProgram_->setUniform4f("uColor", 0, 1, 0, 1);
        const VertexStreamAttr& pos = m.streams[0];
        glBindBuffer(GL_ARRAY_BUFFER, m.vertexBuffer->glID());
        wireframeProgram_->setVertexAttribPointer("aPosition", pos.size, pos.type, pos.normalize, m.vertexSize,
                                                  reinterpret_cast<const void*>(uintptr_t(pos.offset)));
        if (!wire.indexBuffer && context_) {
            std::vector<uint16_t> lines;
            const auto& list = m.indices[size_t(sub)];
            for (size_t t = 0; t + 2 < list.size(); t += 3) {
                const uint16_t a = list[t], b = list[t + 1], c = list[t + 2];
                lines.insert(lines.end(), {a, b, b, c, c, a});
            }
            wire.indexBuffer = context_->createIndexBuffer(uint32_t(lines.size() * 2), lines.data(), GL_STATIC_DRAW);
            wire.indexCount = int32_t(lines.size());
        }
        if (wire.indexBuffer) {
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, wire.indexBuffer->glID());
            glDrawElements(GL_LINES, wire.indexCount, GL_UNSIGNED_SHORT, nullptr);
        }
        wireframeProgram_->disableVertexAttrib("aPosition");
    }
    for (const auto& [kind, st] : m.streams)
        if (const char* name = attributeName(kind); reads(name)) program->disableVertexAttrib(name);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void MeshLegacy::render(Program* program) {
    for (size_t i = 0; i < meshes_.size(); ++i)
        for (size_t j = 0; j < meshes_[i]->subMeshes.size(); ++j) drawSubMesh(int(i), int(j), program, nullptr);
}

void MeshLegacy::updateMesh(int mesh, const float* vertices, int vertexCount, const uint16_t* indices, int indexCount) {
    if (!valid(mesh) || vertexCount < 0 || indexCount < 0 || (vertexCount && !vertices) || (indexCount && !indices))
        return;
    MeshVertData& m = *meshes_[size_t(mesh)];
    const size_t floats = size_t(vertexCount) * size_t(m.vertexSize / 4);
    m.vertexCount = vertexCount;
    if (m.vertexBuffer && context_) context_->destroyBuffer(m.vertexBuffer);
    m.vertexBuffer = context_ ? context_->createVertexBuffer(uint32_t(floats * 4), vertices, GL_DYNAMIC_DRAW) : nullptr;
    rebuildStreams(m);
    destroySubMeshes(m.subMeshes);
    SubMesh s;
    if (context_) s.indexBuffer = context_->createIndexBuffer(uint32_t(indexCount) * 2, indices, GL_DYNAMIC_DRAW);
    s.indexCount = indexCount;
    m.subMeshes.push_back(s);
    m.base.assign(vertices, vertices + floats);
    m.working = m.base;
    m.blendShapes.clear();
    m.indices.assign(1, std::vector<uint16_t>(indices, indices + indexCount));
    // The overlay follows the new index list.
    destroySubMeshes(m.wireframes);
    SubMesh wire;
    wire.primitive = GL_LINES;
    m.wireframes.push_back(wire);
    fillCpuLists(m);
}

void MeshLegacy::updateVertices(int mesh, const float* values, int count) {
    if (!valid(mesh) || !values) return;
    MeshVertData& m = *meshes_[size_t(mesh)];
    if (m.offPosition < 0 || count <= 0 || count > m.vertexCount || m.positions.size() < size_t(count)) return;
    const size_t stride = size_t(m.vertexSize / 4), off = size_t(m.offPosition / 4);
    for (size_t v = 0; v < size_t(count); ++v) {
        const Vec3f p(values[3 * v] * updateScale_.x, values[3 * v + 1] * updateScale_.y,
                      values[3 * v + 2] * updateScale_.z);
        const Vec3f old(m.base[v * stride + off], m.base[v * stride + off + 1], m.base[v * stride + off + 2]);
        m.displacement[v] = old - p;
        for (int k = 0; k < 3; ++k) {
            const float c = k == 0 ? p.x : (k == 1 ? p.y : p.z);
            m.base[v * stride + off + size_t(k)] = c;
            m.working[v * stride + off + size_t(k)] = c;
        }
    }
}

void MeshLegacy::updateTextureCoords(int mesh, const float* values, int count) {
    if (!valid(mesh) || !values) return;
    MeshVertData& m = *meshes_[size_t(mesh)];
    const size_t stride = size_t(m.vertexSize / 4);
    if (m.offTexCoord < 0 || size_t(m.offTexCoord / 4 + 2) > stride || count <= 0 || count > m.vertexCount ||
        size_t(count) * stride > m.base.size())
        return;
    const size_t off = size_t(m.offTexCoord / 4);
    for (size_t v = 0; v < size_t(count); ++v)
        for (int k = 0; k < 2; ++k) {
            m.base[v * stride + off + size_t(k)] = values[2 * v + size_t(k)];
            m.working[v * stride + off + size_t(k)] = values[2 * v + size_t(k)];
        }
}

void MeshLegacy::upload(MeshVertData& m) {
    if (m.vertexBuffer) m.vertexBuffer->update(0, uint32_t(m.working.size() * 4), m.working.data());
}

void MeshLegacy::updateVertexBuffer(int mesh) {
    if (valid(mesh)) upload(*meshes_[size_t(mesh)]);
}

Vec3f MeshLegacy::getDynamicVertex(int mesh, int vertex) const {
    if (!valid(mesh)) return Vec3f(0, 0, 0);
    const MeshVertData& m = *meshes_[size_t(mesh)];
    const size_t stride = size_t(m.vertexSize / 4);
    if (m.offPosition < 0 || vertex < 0 || vertex >= m.vertexCount || (size_t(vertex) + 1) * stride > m.working.size())
        return Vec3f(0, 0, 0);
    const size_t at = size_t(vertex) * stride + size_t(m.offPosition / 4);
    return Vec3f(m.working[at], m.working[at + 1], m.working[at + 2]);
}

void MeshLegacy::update() {
    for (auto& mp : meshes_) {
        MeshVertData& m = *mp;
        if (m.blendShapes.empty()) continue;
        const size_t stride = size_t(m.vertexSize / 4);
        bool first = true;
        for (const MeshBlendShape& shape : m.blendShapes) {
            if (!(shape.weight / 100 > 0) || shape.frames.empty()) continue;
            for (const BlendShapeFrameLegacy& frame : shape.frames) {
                const float f = (shape.weight / 100) * frame.frameWeight / 100;
                // Frames shorter than nine floats a vertex move only the vertices
                // they cover.
                const size_t n = std::min(size_t(m.vertexCount), frame.deltas.size() / 9);
                auto blend = [&](int32_t offset, size_t v, const float* d, const Vec3f& scale) {
                    if (offset < 0) return;
                    const size_t at = v * stride + size_t(offset / 4);
                    if (at + 3 > m.working.size()) return;
                    for (int k = 0; k < 3; ++k) {
                        const float s = k == 0 ? scale.x : (k == 1 ? scale.y : scale.z);
                        const float term = d[k] * s * f;
                        m.working[at + size_t(k)] =
                            first ? m.base[at + size_t(k)] + term : m.working[at + size_t(k)] + term;
                    }
                };
                for (size_t v = 0; v < n; ++v) {
                    const float* d = &frame.deltas[v * 9];
                    blend(m.offPosition, v, d, updateScale_);
                    blend(m.offNormal, v, d + 3, Vec3f(1, 1, 1));
                    blend(m.offTangent, v, d + 6, Vec3f(1, 1, 1));
                }
                first = false;
            }
        }
        upload(m);
    }
}

}  // namespace SaffraFilter
