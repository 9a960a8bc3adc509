#include "effects/foundation/Log.h"
#include "effects/model/Bundle3D.h"
#include "effects/model/BundleFields.h"
#include "effects/foundation/ResourcePath.h"

namespace SaffraFilter {

using namespace bundle_fields;

namespace {

bool skip(BundleReader& r, uint64_t n) {
    if (r.position() + n > r.length()) {
        r.seek(0, 2);
        return false;
    }
    return r.seek(int64_t(n), 1);
}

const char* const kTextureTypes[] = {"NONE",      "DIFFUSE", "EMISSIVE", "AMBIENT",      "SPECULAR",
                                     "SHININESS", "NORMAL",  "BUMP",     "TRANSPARENCY", "REFLECTION"};

}  // namespace

NMaterialPropertyData::Type NMaterialPropertyData::typeFromString(const std::string& word) {
    if (word == "Color") return Color;
    if (word == "Float") return Float;
    if (word == "Vector") return Vector;
    if (word == "Texture") return Texture;
    return Unknown;
}

int32_t Bundle3D::parseGLTextureType(const std::string& word) {
    for (int32_t i = 0; i < 10; ++i)
        if (word == kTextureTypes[i]) return i + 1;
    return 0;
}

std::string Bundle3D::texturePath(const std::string& name) const {
    const std::string folder = containingFolder(modelPath_);
    return staysInside(name) && IsResourcePathInside(folder + name, folder) ? modelPath_ + name : std::string();
}

bool Bundle3D::loadMaterials(MaterialDatas& datas) {
    datas.resetData();
    if (isBinary_) {
        if (version_ == "0.1") return loadMaterialsBinary_0_1(datas);
        if (version_ == "0.2") return loadMaterialsBinary_0_2(datas);
        const bool ok = loadMaterialsBinary(datas);
        loadMaterialsBinaryExt(datas);
        return ok;
    }
    if (version_ == "1.2") return loadMaterialDataJson_0_1(datas);
    if (version_ == "0.2") return loadMaterialDataJson_0_2(datas);
    return loadMaterialsJson(datas);
}

namespace {

NMaterialData oneTexture(const std::string& filename) {
    NMaterialData m;
    NTextureData t;
    t.filename = filename;
    t.type = 2;
    m.textures.push_back(t);
    return m;
}

}  // namespace

bool Bundle3D::loadMaterialsBinary_0_1(MaterialDatas& datas) {
    if (!seekToFirstType(16)) return false;
    const std::string file = texturePath(reader_.readString());
    if (file.empty()) {
        _LogError("SaffraFilter", "warning: Failed to read Materialdata: texturePath is empty '%s'.", path_.c_str());
        return false;
    }
    datas.materials.push_back(oneTexture(file));
    return true;
}

bool Bundle3D::loadMaterialsBinary_0_2(MaterialDatas& datas) {
    if (!seekToFirstType(16)) return false;
    uint32_t count = 1;
    if (!readU32(reader_, count)) count = 1;
    for (uint32_t i = 0; i < count; ++i) {
        const std::string file = texturePath(reader_.readString());
        if (file.empty()) {
            _LogError("SaffraFilter", "warning: Failed to read Materialdata: texturePath is empty '%s'.",
                      path_.c_str());
            break;
        }
        datas.materials.push_back(oneTexture(file));
    }
    return true;
}

bool Bundle3D::loadMaterialsBinary(MaterialDatas& datas) {
    if (!seekToFirstType(16)) return false;
    BundleReader& r = reader_;
    uint32_t count = 1;
    if (!readU32(r, count)) count = 1;
    for (uint32_t i = 0; i < count; ++i) {
        NMaterialData m;
        m.id = r.readString();
        skip(r, 56);
        uint32_t textures = 1;
        if (!readU32(r, textures)) textures = 1;
        for (uint32_t t = 0; t < textures; ++t) {
            NTextureData tex;
            tex.id = r.readString();
            if (tex.id.empty()) {
                _LogError("SaffraFilter", "warning: Failed to read Materialdata: texturePath is empty '%s'.",
                          tex.id.c_str());
                return false;
            }
            tex.filename = texturePath(r.readString());
            if (tex.filename.empty()) {
                _LogError("SaffraFilter", "warning: Failed to read Materialdata: texturePath is empty '%s'.",
                          path_.c_str());
                return false;
            }
            skip(r, 16);
            tex.type = parseGLTextureType(r.readString());
            tex.wrapModeU = parseGLType(r.readString());
            tex.wrapModeV = parseGLType(r.readString());
            m.textures.push_back(tex);
        }
        datas.materials.push_back(std::move(m));
    }
    return true;
}

bool Bundle3D::loadMaterialsBinaryExt(MaterialDatas& datas) {
    if (!seekToFirstType(17)) return false;
    BundleReader& r = reader_;
    int32_t count = 0;
    if (!readI32(r, count) || count <= 0 || size_t(count) != datas.materials.size()) return false;
    const int32_t version = versionMajor_ * 65536 + versionMinor_;
    for (NMaterialData& m : datas.materials) {
        if (r.readString() != m.id) return false;
        m.shader = r.readString();
        if (version < 131075) {
            uint8_t transparent = 0;
            if (r.position() < r.length()) r.read(&transparent, 1, 1);
            m.blend = transparent ? "DEFAULT" : "OFF";
            m.cull = transparent ? "OFF" : "BACK";
            m.zWrite = transparent ? "OFF" : "ON";
            m.zTest = "LEQUAL";
            m.frontFace = "CW";
        } else {
            m.blend = r.readString();
            m.cull = r.readString();
            m.zWrite = r.readString();
            m.zTest = r.readString();
            m.frontFace = version >= 131077 ? r.readString() : std::string("CW");
        }
        readI32(r, m.queue);
        int32_t properties = 0;
        if (!readI32(r, properties)) properties = 0;
        for (int32_t p = 0; p < properties && !r.eof(); ++p) {
            NMaterialPropertyData prop;
            prop.name = r.readString();
            prop.type = NMaterialPropertyData::typeFromString(r.readString());
            if (r.position() + 16 <= r.length()) r.read(prop.value, 4, 4);
            m.properties.push_back(prop);
        }
    }
    return true;
}

bool Bundle3D::loadMaterialsJson(MaterialDatas& datas) {
    const Value* list = memberOf(jsonDocument_, "materials");
    if (!list) return false;
    if (!list->IsArray()) return true;
    for (const Value& mv : list->GetArray()) {
        NMaterialData m;
        m.id = stringOf(mv, "id");
        if (const Value* ts = memberOf(mv, "textures"); ts && ts->IsArray()) {
            for (const Value& tv : ts->GetArray()) {
                NTextureData t;
                t.id = stringOf(tv, "id");
                t.filename = texturePath(stringOf(tv, "filename"));
                t.type = parseGLTextureType(stringOf(tv, "type"));
                t.wrapModeU = parseGLType(stringOf(tv, "wrapModeU"));
                t.wrapModeV = parseGLType(stringOf(tv, "wrapModeV"));
                m.textures.push_back(t);
            }
        }
        m.shader = stringOf(mv, "shader");
        if (const Value* q = memberOf(mv, "queue"); q && q->IsInt()) m.queue = q->GetInt();
        if (const Value* ps = memberOf(mv, "properties"); ps && ps->IsArray()) {
            for (const Value& pv : ps->GetArray()) {
                NMaterialPropertyData p;
                p.name = stringOf(pv, "id");
                p.type = NMaterialPropertyData::typeFromString(stringOf(pv, "type"));
                if (const Value* vs = memberOf(pv, "values"); vs && vs->IsArray())
                    for (rapidjson::SizeType i = 0; i < vs->Size() && i < 4; ++i)
                        p.value[i] = (*vs)[i].IsNumber() ? float((*vs)[i].GetDouble()) : 0.0f;
                m.properties.push_back(p);
            }
        }
        datas.materials.push_back(std::move(m));
    }
    return true;
}

bool Bundle3D::loadMaterialDataJson_0_1(MaterialDatas& datas) {
    const Value* list = memberOf(jsonDocument_, "material");
    if (!list) return false;
    if (!list->IsArray() || list->Empty()) return true;
    const Value* base = memberOf((*list)[0], "base");
    if (!base || !base->IsArray() || base->Empty()) return true;
    datas.materials.push_back(oneTexture(texturePath(stringOf((*base)[0], "filename"))));
    return true;
}

bool Bundle3D::loadMaterialDataJson_0_2(MaterialDatas& datas) {
    const Value* list = memberOf(jsonDocument_, "material");
    if (!list) return false;
    NMaterialData m;
    if (list->IsArray()) {
        for (const Value& e : list->GetArray()) {
            NTextureData t;
            t.filename = texturePath(stringOf(e, "textures"));
            t.type = 2;
            m.textures.push_back(t);
        }
    }
    datas.materials.push_back(std::move(m));
    return true;
}

}  // namespace SaffraFilter
