#pragma once
// A shader paired with named parameters (matrices, vectors, colours, floats,
// integers, textures) and a render queue. Renderers store their per-draw
// values here and then upload every parameter the program declares; textures
// without an image fall back to the world's default textures.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "effects/foundation/MathTypes.h"
#include "effects/foundation/SFTypes.h"
#include "effects/scene/Object.h"

namespace SaffraFilter {

class Program;
class Shader;
class TextureWrapper;

class Material : public Object {
public:
    struct Property {
        enum Type : int32_t { Matrix = 0, Vector = 1, Colour = 2, Float = 3, Int = 4, Texture = 5 };
        std::string name;
        Type type = Matrix;
        // A matrix, a vector or colour in the first four words, one float or
        // integer in the first word, or an engine texture record in the first seven.
        uint32_t value[16] = {};
        std::shared_ptr<TextureWrapper> texture;
        bool engineTexture = false;
    };

    // Null when the shader cannot be found.
    static std::shared_ptr<Material> Create(const char* shaderName);
    explicit Material(Shader* shader);

    Shader* getShader() const { return shader_; }
    void setShader(Shader* shader);
    int getQueue() const { return queue_; }
    void setQueue(int queue);
    void enableKeywords(std::vector<std::string> keywords);
    void enableKeyword(const std::string& keyword);
    void disableKeyword(const std::string& keyword);

    void setMatrix(const char* name, const Matrix4f& m);
    void setVector(const char* name, const Vec4f& v);
    void setColor(const char* name, const Color& c);
    void setFloat(const char* name, float v);
    void setInt(const char* name, int v);
    void setTexture(const char* name, const std::shared_ptr<TextureWrapper>& texture);
    void setTextureSF(const char* name, const _SF_Texture* texture);

    void applyUniforms(Program* program);

    const std::map<std::string, Property>& properties() const { return properties_; }
    const Property* property(const std::string& name) const;

private:
    void setWords(const char* name, Property::Type type, const void* words, size_t count);
    void takeQueue(int queue);

    std::map<std::string, Property> properties_;
    Shader* shader_;
    int queue_ = 0;
};

}  // namespace SaffraFilter
