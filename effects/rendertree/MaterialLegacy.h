#pragma once
// How geometry of the legacy renderers is drawn: an ordered list of passes,
// each naming a shader pass of the context with render-state words, a queue
// number, named uniform values and textures. Textures are loaded once per
// file; missing ones get 1×1 defaults.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "effects/foundation/MathTypes.h"
#include "effects/model/MeshData.h"
#include "platform/opengl/GL.h"

struct _SF_Texture;

namespace SaffraFilter {

class Context;
class MaterialLegacy;
class Program;
class Texture;

struct VertexAttr {
    std::string name;
    int32_t size = 0;    // floats
    int32_t offset = 0;  // bytes inside one vertex
};

struct MaterialLegacyPrivate {
    MaterialLegacy* owner = nullptr;
    Context* context = nullptr;
    std::vector<Program*> programs;  // borrowed from the context
    std::map<std::string, Texture*> textures;
    std::map<std::string, Texture*> defaults;  // owned
    std::vector<NMaterialData> passes;
    std::vector<NMaterialPropertyData> spare;
};

class MaterialLegacy {
public:
    explicit MaterialLegacy(Context* context);
    ~MaterialLegacy();
    MaterialLegacy(const MaterialLegacy&) = delete;
    MaterialLegacy& operator=(const MaterialLegacy&) = delete;

    void setMaterialDatas(const MaterialDatas* datas);

    void setFloat(const std::string& name, float value);
    void setVector(const std::string& name, const Vec4f& value);
    void setColor(const std::string& name, const Color& value);
    void setTexture(const std::string& name, Texture* texture);
    void setTextureRef(const std::string& name, const _SF_Texture* texture);
    Texture* getTexture(const std::string& name) const;

    void setBlend(const std::string& word);
    void setCull(const std::string& word);
    void setZWrite(const std::string& word);
    void setZTest(const std::string& word);
    void setCullByIndex(int pass, const std::string& word);

    bool findMaterial(const std::string& name, int& pass) const;
    bool isMaterialValid(int pass) const;
    Program* getProgram(int pass) const;
    std::string getProgramName(int pass) const;
    void replacePass(int pass, const std::string& shader);
    void replaceProgram(int pass, Program* program);
    int getQueue(int pass) const;
    bool isTransparent() const;

    void apply(int pass);
    static void onDrawBegin();
    static void onDrawEnd();
    void render(int pass, const Matrix4f& mvp, GLuint vertexBuffer, GLuint indexBuffer,
                const std::vector<VertexAttr>& attributes, int stride, int indexOffset, int indexCount);
    void renderInstance(int pass, const Matrix4f& mvp, GLuint vertexBuffer, GLuint indexBuffer,
                        const std::vector<VertexAttr>& attributes, int stride, int indexOffset, int indexCount,
                        GLuint instanceBuffer, const std::vector<VertexAttr>& instanceAttributes, int instanceStride,
                        int instanceCount);

    // Test access: the pass list as the material holds it.
    const std::vector<NMaterialData>& passes() const { return d_->passes; }
    // Whether a value of that name and type is set (in any pass), and the
    // most values any pass holds (the spare list while there are no passes).
    bool hasProperty(const std::string& name, NMaterialPropertyData::Type type) const;
    size_t propertyCount() const;
    Texture* getDefaultTexture(const std::string& name);

private:
    void setProperty(const std::string& name, NMaterialPropertyData::Type type, const float* values, void* pointer);
    void loadTextures();
    Texture* loadImage(const std::string& path, bool cube, bool repeat);
    bool usable(int pass) const;
    MaterialLegacyPrivate* d_;
};

}  // namespace SaffraFilter
