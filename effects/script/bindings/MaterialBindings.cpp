// The pass list of a legacy material ("MaterialLegacy") and the meshes of a
// legacy model ("MeshLegacy") as scripts see them: reached through a trail
// renderer or a model, never made by a script.
//
// Pass indices are checked; values under new names count against the
// script's memory bound; vertex and index arrays must hold what a mesh
// reads or writes; a texture or texture record a material goes on
// sampling is held by the script's state (records the engine lends are
// copied at the call), so nothing freed later is sampled by a draw. A texture, record
// or program argument that is no object at all means none.

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "effects/foundation/Log.h"
#include "effects/foundation/MathTypes.h"
#include "effects/mesh/MeshLegacy.h"
#include "effects/render/Program.h"
#include "effects/render/Texture.h"
#include "effects/rendertree/MaterialLegacy.h"
#include "effects/script/bindings/RenderBindings.h"
#include "effects/script/bindings/ScriptMade.h"
#include "effects/script/core/DocGen.h"
#include "effects/script/core/LuaBinding.h"
#include "effects/script/core/TypedArrays.h"

namespace SaffraFilter {
namespace LuaCpp {

// Materials belong to their renderer or model.
template <>
struct ReleasePolicy<MaterialLegacy> {
    static void release(MaterialLegacy*) {}
};
template <>
struct ReleasePolicy<MeshLegacy> {
    static void release(MeshLegacy*) {}
};

namespace {

void deleteRecord(void*, void* record) { delete static_cast<_SF_Texture*>(record); }

constexpr char kTag[] = "SaffraFilter";
// Registry table of the script's own texture records materials sample.
constexpr char kSampledRecordsKey[] = "saffrafilter.sampledrecords";
// What one value under a new name adds to a list of values: its record, two
// of them for the list's worst growth, and its name when the name is too
// long to live in the record.
uint64_t valueBytes(const std::string& name) {
    return 2 * sizeof(NMaterialPropertyData) + (name.size() > 15 ? name.size() + 1 : 0);
}

// The materials of script trails, with what each holds against its state.
struct TrackedValues {
    lua_State* owner;
    uint64_t bytes;
};
std::mutex& trackedMutex() {
    static auto* m = new std::mutex;  // never destroyed: states may close at exit
    return *m;
}
std::map<const MaterialLegacy*, TrackedValues>& tracked() {
    static auto* m = new std::map<const MaterialLegacy*, TrackedValues>;
    return *m;
}

// Charges `more` bytes of values to whatever keeps the material (past the
// bound the budget's error is raised, nothing changed).
void chargeValues(lua_State* L, const MaterialLegacy& m, uint64_t more) {
    if (IsHeldPart(L, &m)) return ResizeHeldPart(L, &m, HeldPartBytes(L, &m) + more);
    {
        std::lock_guard<std::mutex> lock(trackedMutex());
        if (tracked().find(&m) == tracked().end()) return;
    }
    ChargeScriptStorage(L, more);
    std::lock_guard<std::mutex> lock(trackedMutex());
    auto it = tracked().find(&m);
    if (it != tracked().end()) it->second.bytes += more;
}

// Before a value is set: one under a new name (and type) is a new value in
// every pass, charged first. A script adding names without end is stopped
// at the memory bound.
void chargeNewValue(lua_State* L, const MaterialLegacy& m, const std::string& name, NMaterialPropertyData::Type type) {
    if (m.hasProperty(name, type)) return;
    chargeValues(L, m, uint64_t(std::max<size_t>(1, m.passes().size())) * valueBytes(name));
}

template <class V, void (MaterialLegacy::*Set)(const std::string&, const V&), NMaterialPropertyData::Type Type>
int setValue(lua_State* L) {
    CheckArgCount(L, 2, 2);
    MaterialLegacy* m = checkObject<MaterialLegacy>(L, 1);
    const int base = lua_gettop(L) - 1;
    const std::string name = Arg<std::string>::get(L, base);
    const V& value = *checkObject<V>(L, base + 1);
    chargeNewValue(L, *m, name, Type);
    (m->*Set)(name, value);
    return 0;
}

int setFloat(lua_State* L) {
    CheckArgCount(L, 2, 2);
    MaterialLegacy* m = checkObject<MaterialLegacy>(L, 1);
    const int base = lua_gettop(L) - 1;
    const std::string name = Arg<std::string>::get(L, base);
    const float value = Arg<float>::get(L, base + 1);
    chargeNewValue(L, *m, name, NMaterialPropertyData::Float);
    m->setFloat(name, value);
    return 0;
}

int setTexture(lua_State* L) {
    CheckArgCount(L, 2, 2);
    MaterialLegacy* m = checkObject<MaterialLegacy>(L, 1);
    const int base = lua_gettop(L) - 1;
    const std::string name = Arg<std::string>::get(L, base);
    Texture* texture = objectOrNull<Texture>(L, base + 1);
    chargeNewValue(L, *m, name, NMaterialPropertyData::Texture);
    HoldTexture(L, texture);
    m->setTexture(name, texture);
    return 0;
}

// A record the script owns is sampled as it stands at each draw (the
// script may change it afterwards): its handle is kept, and the record with
// it, while the state lives. A record the engine lends lives only as long as
// the call that lent it: the material samples a copy taken now.
int setTextureRef(lua_State* L) {
    CheckArgCount(L, 2, 2);
    MaterialLegacy* m = checkObject<MaterialLegacy>(L, 1);
    const int base = lua_gettop(L) - 1;
    const std::string name = Arg<std::string>::get(L, base);
    _SF_Texture* record = objectOrNull<_SF_Texture>(L, base + 1);
    chargeNewValue(L, *m, name, NMaterialPropertyData::SFTexture);
    _SF_Texture* kept = nullptr;
    if (record != nullptr && TestRecord(L, base + 1)->owns != 0) {
        luaL_getsubtable(L, LUA_REGISTRYINDEX, kSampledRecordsKey);
        lua_pushvalue(L, base + 1);
        lua_rawsetp(L, -2, record);
        lua_pop(L, 1);
        kept = record;
    } else if (record != nullptr) {
        kept = new _SF_Texture(*record);
        NoteMade(L, kept, &deleteRecord);
    }
    m->setTextureRef(name, kept);
    return 0;
}

// Programs have no reference count: one the script made stays until the
// state closes once a material draws with it.
int replaceProgram(lua_State* L) {
    CheckArgCount(L, 2, 2);
    MaterialLegacy* m = checkObject<MaterialLegacy>(L, 1);
    const int base = lua_gettop(L) - 1;
    const int pass = Arg<int>::get(L, base);
    Program* program = objectOrNull<Program>(L, base + 1);
    if (IsMade(L, program)) NoteInUse(L, program);
    m->replaceProgram(pass, program);
    return 0;
}

int getProgram(lua_State* L) {
    CheckArgCount(L, 2, 1);
    MaterialLegacy* m = checkObject<MaterialLegacy>(L, 1);
    objPush(L, m->getProgram(Arg<int>::get(L, lua_gettop(L))));
    return 1;
}

bool arrayHolds(const char* what, int count, int per, size_t size) {
    if (count >= 0 && uint64_t(count) * uint64_t(per) <= size) return true;
    _LogError(kTag, "MeshLegacy:%s, %d items of %d values do not fit an array of %zu.", what, count, per, size);
    return false;
}

void getIndices(MeshLegacy& m, int mesh, int sub, ArrayRef<uint16_t> out) {
    if (arrayHolds("getIndices", m.getIndexCount(mesh, sub), 1, out.count)) m.getIndices(mesh, sub, out.data);
}
void updateVertices(MeshLegacy& m, int mesh, ArrayRef<const float> values, int count) {
    if (arrayHolds("updateVertices", count, 3, values.count)) m.updateVertices(mesh, values.data, count);
}
// The storage one mesh of a model holds: each vertex in its GL buffer and
// its two copies in memory (as loaded and as animated), each index in its
// buffer and in memory.
uint64_t oneMeshBytes(uint64_t vertices, uint64_t stride, uint64_t indices) {
    return 3 * vertices * stride + 2 * 2 * indices;
}

uint64_t meshBytes(const MeshLegacy& m, int mesh) {
    uint64_t indices = 0;
    for (int s = 0; s < m.getSubmeshCount(mesh); ++s) indices += uint64_t(std::max(m.getIndexCount(mesh, s), 0));
    return oneMeshBytes(uint64_t(std::max(m.getVertexCount(mesh), 0)), uint64_t(std::max(m.getVertexStride(mesh), 0)),
                        indices);
}

// The vertices in the mesh's own layout (its stride a vertex), and indices
// that name only those vertices.
bool meshUpdatable(MeshLegacy& m, int mesh, ArrayRef<const float> vertices, int vertexCount, ArrayRef<uint16_t> indices,
                   int indexCount) {
    const int stride = m.getVertexStride(mesh);
    if (stride <= 0 || stride % 4 != 0) {
        _LogError(kTag, "MeshLegacy:updateMesh, mesh %d has no vertex layout.", mesh);
        return false;
    }
    if (!arrayHolds("updateMesh", vertexCount, stride / 4, vertices.count) ||
        !arrayHolds("updateMesh", indexCount, 1, indices.count))
        return false;
    for (int i = 0; i < indexCount; ++i)
        if (indices.data[i] >= vertexCount) {
            _LogError(kTag, "MeshLegacy:updateMesh, index %d names vertex %d of %d.", i, int(indices.data[i]),
                      vertexCount);
            return false;
        }
    return true;
}

// mesh:updateMesh(mesh, vertices, vertexCount, indices, indexCount): what
// the model's meshes will hold with the new one is charged first.
int updateMesh(lua_State* L) {
    CheckArgCount(L, 2, 5);
    MeshLegacy* m = checkObject<MeshLegacy>(L, 1);
    const int base = lua_gettop(L) - 4;
    const int mesh = Arg<int>::get(L, base);
    const ArrayRef<const float> vertices = Arg<ArrayRef<const float>>::get(L, base + 1);
    const int vertexCount = Arg<int>::get(L, base + 2);
    const ArrayRef<uint16_t> indices = Arg<ArrayRef<uint16_t>>::get(L, base + 3);
    const int indexCount = Arg<int>::get(L, base + 4);
    if (!meshUpdatable(*m, mesh, vertices, vertexCount, indices, indexCount)) return 0;
    if (mesh >= 0 && mesh < m->getMeshCount())
        ResizeHeldPart(L, m,
                       MeshStorageBytes(m) - meshBytes(*m, mesh) +
                           oneMeshBytes(uint64_t(std::max(vertexCount, 0)), uint64_t(m->getVertexStride(mesh)),
                                        uint64_t(std::max(indexCount, 0))));
    m->updateMesh(mesh, vertices.data, vertexCount, indices.data, indexCount);
    return 0;
}

void updateTextureCoords(MeshLegacy& m, int mesh, ArrayRef<const float> values, int count) {
    if (arrayHolds("updateTextureCoords", count, 2, values.count)) m.updateTextureCoords(mesh, values.data, count);
}

}  // namespace

uint64_t MaterialValueBytes(const MaterialLegacy* material) {
    if (material == nullptr) return 0;
    // Without passes the values wait in one list of their own.
    if (material->passes().empty()) return material->propertyCount() * valueBytes(std::string());
    uint64_t bytes = 0;
    for (const NMaterialData& pass : material->passes())
        for (const NMaterialPropertyData& p : pass.properties) bytes += valueBytes(p.name);
    return bytes;
}

void TrackMaterialValues(lua_State* L, const MaterialLegacy* material) {
    if (material == nullptr) return;
    lua_State* owner = MainState(L);
    {
        std::lock_guard<std::mutex> lock(trackedMutex());
        tracked()[material] = TrackedValues{owner, 0};
    }
    chargeValues(L, *material, MaterialValueBytes(material));
}

void UntrackMaterialValues(const MaterialLegacy* material) {
    TrackedValues values{nullptr, 0};
    {
        std::lock_guard<std::mutex> lock(trackedMutex());
        auto it = tracked().find(material);
        if (it == tracked().end()) return;
        values = it->second;
        tracked().erase(it);
    }
    ReleaseScriptStorage(values.owner, values.bytes);
}

uint64_t MeshStorageBytes(const MeshLegacy* mesh) {
    uint64_t bytes = 0;
    for (int m = 0; mesh != nullptr && m < mesh->getMeshCount(); ++m) bytes += meshBytes(*mesh, m);
    return bytes;
}

void RegisterMaterialBindings(lua_State* L) {
    reg_cclass<MaterialLegacy>::reg(L, "MaterialLegacy", "", "", "3.6")
        .method("isMaterialValid", &MaterialLegacy::isMaterialValid, "", "3.6", "", "", 0)
        .raw_method("getProgram", &getProgram, 1, "", "3.6", "", "", 0)
        .method("getProgramName", &MaterialLegacy::getProgramName, "", "3.6", "", "", 0)
        .method("replacePass", &MaterialLegacy::replacePass, "", "3.6", "", "", 0)
        .raw_method("replaceProgram", &replaceProgram, 2, "", "3.6", "", "", 0)
        .method("getQueue", &MaterialLegacy::getQueue, "", "3.6", "", "", 0)
        .raw_method("setFloat", &setFloat, 2, "", "3.6", "", "", 0)
        .raw_method("setVector", &setValue<Vec4f, &MaterialLegacy::setVector, NMaterialPropertyData::Vector>, 2, "",
                    "3.6", "", "", 0)
        .raw_method("setColor", &setValue<Color, &MaterialLegacy::setColor, NMaterialPropertyData::Color>, 2, "", "3.6",
                    "", "", 0)
        .raw_method("setTexture", &setTexture, 2, "", "3.6", "", "", 0)
        .method("getTexture", &MaterialLegacy::getTexture, "", "3.6", "", "", 0)
        .raw_method("setTextureRef", &setTextureRef, 2, "", "3.6", "", "", 0)
        .method("setCull", &MaterialLegacy::setCull, "", "3.6", "", "", 0)
        .method("setCullByIndex", &MaterialLegacy::setCullByIndex, "", "3.6", "", "", 0)
        .method("setBlend", &MaterialLegacy::setBlend, "", "3.6", "", "", 0)
        .method("setZWrite", &MaterialLegacy::setZWrite, "", "3.6", "", "", 0)
        .method("setZTest", &MaterialLegacy::setZTest, "", "3.6", "", "", 0);

    reg_cclass<MeshLegacy>::reg(L, "MeshLegacy", "", "", "3.6")
        .method("getMeshCount", &MeshLegacy::getMeshCount, "", "3.6", "", "", 0)
        .raw_method("updateMesh", &updateMesh, 5, "", "3.6", "", "", 0)
        .method("getSubmeshCount", &MeshLegacy::getSubmeshCount, "", "3.6", "", "", 0)
        .method("getIndexCount", &MeshLegacy::getIndexCount, "", "3.6", "", "", 0)
        .method("getIndices", &getIndices, "", "3.6", "", "", 0)
        .method("setUpdateVertexScale", &MeshLegacy::setUpdateVertexScale, "", "3.6", "", "", 0)
        .method("updateVertices", &updateVertices, "", "3.6", "", "", 0)
        .method("updateTextureCoords", &updateTextureCoords, "", "3.6", "", "", 0)
        .method("updateVertexBuffer", &MeshLegacy::updateVertexBuffer, "", "3.6", "", "", 0)
        .method("getDynamicVertex", &MeshLegacy::getDynamicVertex, "", "3.6", "", "", 0)
        .method("enableWireframeMode", &MeshLegacy::enableWireframeMode, "", "3.6", "", "", 0);
}

}  // namespace LuaCpp
}  // namespace SaffraFilter
