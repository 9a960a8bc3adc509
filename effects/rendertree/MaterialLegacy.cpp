#include "effects/rendertree/MaterialLegacy.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "effects/foundation/Data.h"
#include "effects/foundation/FileUtils.h"
#include "effects/foundation/Log.h"
#include "effects/foundation/SFTypes.h"
#include "effects/render/CompressedTexture.h"
#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/render/Texture.h"

namespace SaffraFilter {

namespace {

using Type = NMaterialPropertyData::Type;

NMaterialPropertyData* find(std::vector<NMaterialPropertyData>& list, const std::string& name, Type type) {
    for (NMaterialPropertyData& p : list)
        if (p.name == name && p.type == type) return &p;
    return nullptr;
}

void update(std::vector<NMaterialPropertyData>& list, const std::string& name, Type type, const float* values,
            void* pointer) {
    NMaterialPropertyData* p = find(list, name, type);
    if (!p) {
        list.emplace_back();
        p = &list.back();
        p->name = name;
        p->type = type;
    }
    if (type == NMaterialPropertyData::Float) {
        p->value[0] = values[0];
    } else if (type == NMaterialPropertyData::Color || type == NMaterialPropertyData::Vector) {
        std::memcpy(p->value, values, sizeof p->value);
    } else {
        p->texture = pointer;
    }
}

void checkGl(int line) {
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR)
        _LogError("SaffraFilter", "glGetError: 0x%x in file:%s line:%d", unsigned(error), "MaterialLegacy.cpp", line);
}

}  // namespace

MaterialLegacy::MaterialLegacy(Context* context) : d_(new MaterialLegacyPrivate) {
    d_->owner = this;
    d_->context = context;
}

MaterialLegacy::~MaterialLegacy() {
    for (auto& [path, t] : d_->textures)
        if (t && d_->context)
            d_->context->destroyTexture(t);
        else if (t)
            t->decRef();
    for (auto& [name, t] : d_->defaults)
        if (t) t->decRef();
    delete d_;
}

void MaterialLegacy::setProperty(const std::string& name, Type type, const float* values, void* pointer) {
    if (d_->passes.empty()) return update(d_->spare, name, type, values, pointer);
    for (NMaterialData& pass : d_->passes) update(pass.properties, name, type, values, pointer);
}

bool MaterialLegacy::hasProperty(const std::string& name, Type type) const {
    auto& self = const_cast<MaterialLegacyPrivate&>(*d_);
    if (self.passes.empty()) return find(self.spare, name, type) != nullptr;
    for (NMaterialData& pass : self.passes)
        if (find(pass.properties, name, type)) return true;
    return false;
}

size_t MaterialLegacy::propertyCount() const {
    size_t most = d_->passes.empty() ? d_->spare.size() : 0;
    for (const NMaterialData& pass : d_->passes) most = std::max(most, pass.properties.size());
    return most;
}

void MaterialLegacy::setMaterialDatas(const MaterialDatas* datas) {
    if (datas && &datas->materials != &d_->passes) d_->passes = datas->materials;
    d_->programs.assign(d_->passes.size(), nullptr);
    for (size_t i = 0; i < d_->passes.size(); ++i)
        if (!d_->passes[i].shader.empty() && d_->context)
            d_->programs[i] = d_->context->shaderPass(d_->passes[i].shader.c_str());
    loadTextures();
    const float one = 1.0f, zero = 0.0f;
    if (!hasProperty("_FrameCount", NMaterialPropertyData::Float)) {
        setFloat("_FrameCount", one);
        setFloat("_FrameX", one);
        setFloat("_FrameY", one);
        setFloat("_FrameRate", zero);
    }
    if (!hasProperty("_OffsetSpeed", NMaterialPropertyData::Vector)) setVector("_OffsetSpeed", Vec4f(0, 0, 0, 0));
    if (!hasProperty("uColor", NMaterialPropertyData::Color)) setColor("uColor", Color{1, 1, 1, 1});
}

Texture* MaterialLegacy::getDefaultTexture(const std::string& name) {
    auto it = d_->defaults.find(name);
    if (it != d_->defaults.end()) return it->second;
    auto* t = new Texture(d_->context, GL_TEXTURE_2D);
    uint8_t pixel[4] = {0, 0, 0, 0};
    bool fill = true;
    if (name == "white")
        std::memcpy(pixel, "\xff\xff\xff\xff", 4);
    else if (name == "black")
        std::memcpy(pixel, "\x00\x00\x00\xff", 4);
    else if (name == "bump")
        std::memcpy(pixel, "\x7f\x7f\xff\xff", 4);
    else
        fill = false;
    t->create(1, 1, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    if (fill) t->update(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    d_->defaults[name] = t;
    return t;
}

Texture* MaterialLegacy::loadImage(const std::string& path, bool cube, bool repeat) {
    Texture* texture = nullptr;
    const std::string compressed = GetPathWithoutFileExtension(path) + ".sftc";
    if (FileIsExist(compressed.c_str())) {
        if (cube)
            UpdateTextureCubeFromCompressedTexture(d_->context, &texture, compressed.c_str());
        else
            UpdateTextureFromCompressedTexture(d_->context, &texture, compressed.c_str());
    } else if (d_->context) {
        texture = d_->context->loadTextureFromFile(path.c_str(), cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D, GL_LINEAR,
                                                   GL_CLAMP_TO_EDGE, false, false);
    }
    if (!texture) {
        _LogError("SaffraFilter", "Texture load failed:%s", path.c_str());
        return nullptr;
    }
    texture->setWrapMode(repeat && texture->target() != GL_TEXTURE_CUBE_MAP ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    return texture;
}

void MaterialLegacy::loadTextures() {
    for (auto& [path, t] : d_->textures)
        if (t && d_->context)
            d_->context->destroyTexture(t);
        else if (t)
            t->decRef();
    d_->textures.clear();
    bool flag = false;
    for (NMaterialData& pass : d_->passes) {
        if (NMaterialPropertyData* speed = find(pass.properties, "_OffsetSpeed", NMaterialPropertyData::Vector)) {
            flag = std::fabs(speed->value[0]) > 0.001f || std::fabs(speed->value[1]) > 0.001f;
            break;
        }
    }
    for (NMaterialData& pass : d_->passes) {
        for (NMaterialPropertyData& p : pass.properties) {
            if (p.type != NMaterialPropertyData::Texture) continue;
            const NTextureData* entry = nullptr;
            for (const NTextureData& t : pass.textures)
                if (t.id == p.name) {
                    entry = &t;
                    break;
                }
            if (entry) {
                const bool repeat = flag || entry->wrapModeU == GL_REPEAT || entry->wrapModeV == GL_REPEAT;
                flag = repeat;
                if (!d_->textures.count(entry->filename)) {
                    if (Texture* t = loadImage(entry->filename, entry->type == 10, repeat))
                        d_->textures[entry->filename] = t;
                }
                auto it = d_->textures.find(entry->filename);
                if (it != d_->textures.end()) {
                    p.texture = it->second;
                    continue;
                }
            }
            p.texture = getDefaultTexture(p.name == "_Normal" ? "bump" : "white");
        }
    }
}

void MaterialLegacy::setFloat(const std::string& name, float value) {
    setProperty(name, NMaterialPropertyData::Float, &value, nullptr);
}

void MaterialLegacy::setVector(const std::string& name, const Vec4f& v) {
    const float values[4] = {v.x, v.y, v.z, v.w};
    setProperty(name, NMaterialPropertyData::Vector, values, nullptr);
}

void MaterialLegacy::setColor(const std::string& name, const Color& c) {
    const float values[4] = {c.r, c.g, c.b, c.a};
    setProperty(name, NMaterialPropertyData::Color, values, nullptr);
}

void MaterialLegacy::setTexture(const std::string& name, Texture* texture) {
    setProperty(name, NMaterialPropertyData::Texture, nullptr, texture ? texture : getDefaultTexture("white"));
}

void MaterialLegacy::setTextureRef(const std::string& name, const _SF_Texture* texture) {
    // A null record draws with the white default texture (see apply).
    if (!texture) getDefaultTexture("white");
    setProperty(name, NMaterialPropertyData::SFTexture, nullptr, const_cast<_SF_Texture*>(texture));
}

// A material without passes keeps its values in its own list, which the
// setters fill; the lookup reads the same lists they write.
Texture* MaterialLegacy::getTexture(const std::string& name) const {
    auto first = [&name](const std::vector<NMaterialPropertyData>& list) -> Texture* {
        for (const NMaterialPropertyData& p : list)
            if (p.name == name && p.type == NMaterialPropertyData::Texture && p.texture)
                return static_cast<Texture*>(p.texture);
        return nullptr;
    };
    if (d_->passes.empty()) return first(d_->spare);
    for (const NMaterialData& pass : d_->passes)
        if (Texture* t = first(pass.properties)) return t;
    return nullptr;
}

void MaterialLegacy::setBlend(const std::string& word) {
    for (NMaterialData& p : d_->passes) p.blend = word;
}
void MaterialLegacy::setCull(const std::string& word) {
    for (NMaterialData& p : d_->passes) p.cull = word;
}
void MaterialLegacy::setZWrite(const std::string& word) {
    for (NMaterialData& p : d_->passes) p.zWrite = word;
}
void MaterialLegacy::setZTest(const std::string& word) {
    for (NMaterialData& p : d_->passes) p.zTest = word;
}
void MaterialLegacy::setCullByIndex(int pass, const std::string& word) {
    if (pass >= 0 && size_t(pass) < d_->passes.size()) d_->passes[size_t(pass)].cull = word;
}

bool MaterialLegacy::findMaterial(const std::string& name, int& pass) const {
    for (size_t i = 0; i < d_->passes.size(); ++i)
        if (d_->passes[i].id == name) {
            pass = int(i);
            return true;
        }
    pass = -1;
    return false;
}

bool MaterialLegacy::isMaterialValid(int pass) const {
    return pass >= 0 && size_t(pass) < d_->passes.size() && !d_->passes[size_t(pass)].shader.empty();
}

// A valid pass whose shader the context does not know has no program and
// draws nothing.
bool MaterialLegacy::usable(int pass) const {
    return isMaterialValid(pass) && size_t(pass) < d_->programs.size() && d_->programs[size_t(pass)] &&
           d_->programs[size_t(pass)]->valid();
}

Program* MaterialLegacy::getProgram(int pass) const {
    return pass >= 0 && size_t(pass) < d_->programs.size() ? d_->programs[size_t(pass)] : nullptr;
}

std::string MaterialLegacy::getProgramName(int pass) const {
    return isMaterialValid(pass) ? d_->passes[size_t(pass)].shader : std::string();
}

void MaterialLegacy::replaceProgram(int pass, Program* program) {
    if (isMaterialValid(pass)) {
        d_->programs[size_t(pass)] = program;
        return;
    }
    for (Program*& p : d_->programs) p = program;
}

void MaterialLegacy::replacePass(int pass, const std::string& shader) {
    replaceProgram(pass, d_->context ? d_->context->shaderPass(shader.c_str()) : nullptr);
}

int MaterialLegacy::getQueue(int pass) const {
    return pass >= 0 && size_t(pass) < d_->passes.size() ? d_->passes[size_t(pass)].queue : 2000;
}

bool MaterialLegacy::isTransparent() const {
    for (const NMaterialData& p : d_->passes)
        if (p.blend != "OFF") return true;
    return false;
}

void MaterialLegacy::apply(int pass) {
    if (!usable(pass)) return;
    Program* program = d_->programs[size_t(pass)];
    const NMaterialData& m = d_->passes[size_t(pass)];
    int unit = 0;
    for (const NMaterialPropertyData& p : m.properties) {
        if (program->getHandle(p.name, false) < 0) continue;
        switch (p.type) {
            case NMaterialPropertyData::Float:
                program->setUniform1f(p.name.c_str(), p.value[0]);
                break;
            case NMaterialPropertyData::Color:
            case NMaterialPropertyData::Vector:
                program->setUniform4fv(p.name.c_str(), 1, p.value);
                break;
            case NMaterialPropertyData::Texture:
                if (p.texture) {
                    auto* t = static_cast<Texture*>(p.texture);
                    program->setUniformTexture(p.name.c_str(), unit++, t->textureID(), t->target());
                }
                break;
            case NMaterialPropertyData::SFTexture:
                if (p.texture) {
                    auto* t = static_cast<const _SF_Texture*>(p.texture);
                    program->setUniformTexture(p.name.c_str(), unit++, t->textureID, t->target);
                } else {
                    Texture* white = getDefaultTexture("white");
                    program->setUniformTexture(p.name.c_str(), unit++, white->textureID(), white->target());
                }
                break;
            default:
                break;
        }
    }
    if (m.blend == "OFF") {
        glDisable(GL_BLEND);
    } else {
        glEnable(GL_BLEND);
        if (m.blend == "DEFAULT")
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
        else if (m.blend == "ADD")
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE);
    }
    if (m.cull == "OFF") {
        glDisable(GL_CULL_FACE);
    } else {
        glEnable(GL_CULL_FACE);
        glFrontFace(m.frontFace == "CW" ? GL_CW : GL_CCW);
        if (m.cull == "BACK") glCullFace(GL_BACK);
        if (m.cull == "FRONT") glCullFace(GL_FRONT);
    }
    glDepthMask(m.zWrite == "OFF" ? GL_FALSE : GL_TRUE);
    if (m.zTest == "OFF") {
        glDisable(GL_DEPTH_TEST);
    } else {
        glEnable(GL_DEPTH_TEST);
        if (m.zTest == "LEQUAL") glDepthFunc(GL_LEQUAL);
        if (m.zTest == "GEQUAL") glDepthFunc(GL_GEQUAL);
        if (m.zTest == "ALWAYS") glDepthFunc(GL_ALWAYS);
    }
}

void MaterialLegacy::onDrawBegin() {
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
}

void MaterialLegacy::onDrawEnd() {
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

void MaterialLegacy::render(int pass, const Matrix4f& mvp, GLuint vertexBuffer, GLuint indexBuffer,
                            const std::vector<VertexAttr>& attributes, int stride, int indexOffset, int indexCount) {
    if (!usable(pass)) return;
    Program* program = d_->programs[size_t(pass)];
    program->use();
    checkGl(__LINE__);
    onDrawBegin();
    checkGl(__LINE__);
    program->setUniformMatrix4fv("uMVP", 1, false, mvp.m);
    if (program->getHandle("uIsMirror", false) >= 0) program->setUniform1i("uIsMirror", 0);
    checkGl(__LINE__);
    apply(pass);
    checkGl(__LINE__);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    for (const VertexAttr& a : attributes)
        if (program->getHandle(a.name, false) >= 0)
            program->setVertexAttribPointer(a.name.c_str(), a.size, GL_FLOAT, false, stride,
                                            reinterpret_cast<const void*>(intptr_t(a.offset)));
    checkGl(__LINE__);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(intptr_t(indexOffset)));
    checkGl(__LINE__);
    for (const VertexAttr& a : attributes)
        if (program->getHandle(a.name, false) >= 0) program->disableVertexAttrib(a.name.c_str());
    checkGl(__LINE__);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    onDrawEnd();
    checkGl(__LINE__);
}

void MaterialLegacy::renderInstance(int pass, const Matrix4f& mvp, GLuint vertexBuffer, GLuint indexBuffer,
                                    const std::vector<VertexAttr>& attributes, int stride, int /*indexOffset*/,
                                    int indexCount, GLuint instanceBuffer,
                                    const std::vector<VertexAttr>& instanceAttributes, int instanceStride,
                                    int instanceCount) {
    if (!usable(pass)) return;
    Program* program = d_->programs[size_t(pass)];
    program->use();
    onDrawBegin();
    program->setUniformMatrix4fv("uMVP", 1, false, mvp.m);
    apply(pass);
    auto pointer = [](int offset) { return reinterpret_cast<const void*>(intptr_t(offset)); };
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    for (const VertexAttr& a : attributes)
        program->setVertexAttribPointer(a.name.c_str(), a.size, GL_FLOAT, false, stride, pointer(a.offset));
    glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer);
    for (const VertexAttr& a : instanceAttributes) {
        program->setVertexAttribPointer(a.name.c_str(), a.size, GL_FLOAT, false, instanceStride, pointer(a.offset));
        program->setVertexAttribDivisor(a.name.c_str(), 1);
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    glDrawElementsInstanced(GL_TRIANGLES, indexCount, GL_UNSIGNED_SHORT, nullptr, instanceCount);
    for (const VertexAttr& a : instanceAttributes) {
        program->setVertexAttribDivisor(a.name.c_str(), 0);
        program->disableVertexAttrib(a.name.c_str());
    }
    for (const VertexAttr& a : attributes) program->disableVertexAttrib(a.name.c_str());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    onDrawEnd();
}

}  // namespace SaffraFilter
