#include "effects/scene/Material.h"

#include <algorithm>
#include <cstring>

#include "effects/foundation/Log.h"
#include "effects/render/Program.h"
#include "effects/render/Texture.h"
#include "effects/scene/Shader.h"
#include "effects/scene/TextureWrapper.h"
#include "effects/scene/World.h"

namespace SaffraFilter {

std::shared_ptr<Material> Material::Create(const char* shaderName) {
    Shader* shader = Shader::Find(shaderName, {});
    if (!shader) return nullptr;
    return std::make_shared<Material>(shader);
}

Material::Material(Shader* shader) : shader_(shader), queue_(shader ? shader->getQueue() : 0) {
    setColor("uColor", Color(1, 1, 1, 1));
}

void Material::takeQueue(int queue) {
    if (queue == queue_) return;
    queue_ = queue;
    if (World* w = World::Current()) w->setRenderersNeedSorting();
}

void Material::setShader(Shader* shader) {
    shader_ = shader;
    if (shader) takeQueue(shader->getQueue());
}

void Material::setQueue(int queue) { takeQueue(queue); }

void Material::enableKeywords(std::vector<std::string> keywords) {
    if (!shader_) return;
    Shader* variant = Shader::Find(shader_->getName(), std::move(keywords));
    // A variant that can no longer be built leaves the material as it was.
    if (!variant) return;
    shader_ = variant;
    takeQueue(variant->getQueue());
}

void Material::enableKeyword(const std::string& keyword) {
    if (!shader_) return;
    std::vector<std::string> list = shader_->keywords();
    if (std::find(list.begin(), list.end(), keyword) != list.end()) return;
    list.push_back(keyword);
    enableKeywords(std::move(list));
}

void Material::disableKeyword(const std::string& keyword) {
    if (!shader_) return;
    std::vector<std::string> list = shader_->keywords();
    auto it = std::find(list.begin(), list.end(), keyword);
    if (it == list.end()) return;
    list.erase(it);
    enableKeywords(std::move(list));
}

void Material::setWords(const char* name, Property::Type type, const void* words, size_t count) {
    if (!name) return;
    auto it = properties_.find(name);
    if (it == properties_.end()) {
        Property p;
        p.name = name;
        p.type = type;
        it = properties_.emplace(p.name, std::move(p)).first;
    }
    std::memcpy(it->second.value, words, count * 4);
}

void Material::setMatrix(const char* name, const Matrix4f& m) { setWords(name, Property::Matrix, m.m, 16); }

void Material::setVector(const char* name, const Vec4f& v) {
    const float w[4] = {v.x, v.y, v.z, v.w};
    setWords(name, Property::Vector, w, 4);
}

void Material::setColor(const char* name, const Color& c) {
    const float w[4] = {c.r, c.g, c.b, c.a};
    setWords(name, Property::Colour, w, 4);
}

void Material::setFloat(const char* name, float v) { setWords(name, Property::Float, &v, 1); }

void Material::setInt(const char* name, int v) { setWords(name, Property::Int, &v, 1); }

void Material::setTexture(const char* name, const std::shared_ptr<TextureWrapper>& texture) {
    if (!name) return;
    auto it = properties_.find(name);
    if (it != properties_.end()) {
        it->second.texture = texture;
        it->second.engineTexture = false;
        return;
    }
    Property p;
    p.name = name;
    p.type = Property::Texture;
    p.texture = texture;
    properties_.emplace(p.name, std::move(p));
}

void Material::setTextureSF(const char* name, const _SF_Texture* texture) {
    if (!name || !texture) return;
    static_assert(sizeof(_SF_Texture) == 7 * 4);
    setWords(name, Property::Texture, texture, 7);
    properties_[name].engineTexture = true;
}

const Material::Property* Material::property(const std::string& name) const {
    auto it = properties_.find(name);
    return it == properties_.end() ? nullptr : &it->second;
}

void Material::applyUniforms(Program* program) {
    if (!program) return;
    int unit = 0;
    for (auto& [name, p] : properties_) {
        if (program->getHandle(name, false) < 0) continue;
        float f[16];
        std::memcpy(f, p.value, sizeof f);
        switch (p.type) {
            case Property::Matrix:
                program->setUniformMatrix4fv(name.c_str(), 1, false, f);
                break;
            case Property::Vector:
            case Property::Colour:
                program->setUniform4fv(name.c_str(), 1, f);
                break;
            case Property::Float:
                program->setUniform1f(name.c_str(), f[0]);
                break;
            case Property::Int: {
                int32_t i;
                std::memcpy(&i, p.value, 4);
                program->setUniform1i(name.c_str(), i);
                break;
            }
            case Property::Texture: {
                _SF_Texture record;
                std::memcpy(&record, p.value, sizeof record);
                if (p.engineTexture && record.textureID != 0) {
                    program->setUniformTexture(name.c_str(), unit++, record.textureID, record.target);
                    break;
                }
                Texture* t = p.texture ? p.texture->texture() : nullptr;
                if (!t) {
                    if (name == "_CubeMap") {
                        _LogError("SaffraFilter", "cubemap texture must be set");
                        break;
                    }
                    World* w = World::Current();
                    t = w ? w->getDefaultTexture(name == "_Normal" ? "bump" : "white") : nullptr;
                    if (!t) break;
                }
                const _SF_Texture data = t->toData();
                if (data.textureID == 0) break;
                program->setUniformTexture(name.c_str(), unit++, data.textureID, data.target);
                break;
            }
        }
    }
}

}  // namespace SaffraFilter
