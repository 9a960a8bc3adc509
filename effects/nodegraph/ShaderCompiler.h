#pragma once
// The material-expression shader compiler: turns the expression part of a
// node graph into shader text. Work is kept in numbered code chunks per
// shader stage; each operation returns a chunk index, or -1 for "no value"
// (and an operation given -1 returns -1 without emitting anything). Values
// the shader does not compute itself (CPU-side numbers, textures) become
// uniform chunks that read a vec4 register array or a sampler slot.
//
// On the Glsl platform the text is desktop GLSL 1.20: interpolation is
// written "mix", the remainder "mod", and texture samples never use
// gradients.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "effects/render/Program.h"

namespace SaffraFilter {

class NodeInput;
class NodeOutput;

enum EMaterialValueType : uint32_t {
    Float1 = 1,
    Float2 = 2,
    Float3 = 4,
    Float4 = 8,
    Float4x4 = 16,
    AnyFloat = 31,
    Texture2D = 32,
    TextureCube = 64,
    StaticBool = 128,
    Statement = 256,
    Unknown = 512,
    MaterialAttributes = 1024,
};
constexpr uint32_t MCT_Float = 0x1F;
constexpr uint32_t MCT_Texture = 0x60;

enum EShaderPlatform : int32_t { HlslStyle = 0, Glsl = 1, Metal = 2 };
enum EShaderFrequency : int32_t { Vertex = 0, Pixel = 1 };

int GetNumComponents(EMaterialValueType type);
EMaterialValueType GetVectorType(uint32_t count);
const char* DescribeType(EMaterialValueType type);
int SwizzleComponentToIndex(char c);

struct FShaderCodeChunk {
    FShaderCodeChunk(std::string c, std::string local, EMaterialValueType t, bool inl)
        : code(std::move(c)), localName(std::move(local)), valueType(t), inlined(inl) {}
    std::string code;
    std::string localName;
    NodeInput* uniformInput = nullptr;
    EMaterialValueType valueType;
    bool inlined;
};

struct SProgramInputInfo {
    NodeInput* input = nullptr;
    int32_t regOffset = 0;
    int32_t regMask = 0;
};

struct SUserDefMacroInfo {
    std::string name;
    std::string value;
    uint32_t flags = 0;
};

class CShaderCompiler {
public:
    CShaderCompiler(EShaderPlatform platform, bool genPreview);
    virtual ~CShaderCompiler();
    CShaderCompiler(const CShaderCompiler&) = delete;
    CShaderCompiler& operator=(const CShaderCompiler&) = delete;

    void setCurrentChunk(EShaderFrequency frequency) { currentFrequency = frequency; }
    EShaderFrequency frequency() const { return currentFrequency; }
    EShaderPlatform getPlatform() const { return platform; }
    bool setGenPreview(bool on);
    bool isCompilerError() const { return compilerError; }
    void setCompilerError(bool on) { compilerError = on; }
    void setPreEvalTex2DNum(int n) { preEvalTex2DNum = n; }
    int errorf(const char* format, ...);

    // Chunks.
    int addCodeChunk(EMaterialValueType type, const char* format, ...);
    int addInlinedCodeChunk(EMaterialValueType type, const char* format, ...);
    int insertCode(const std::string& text);
    int addCodeChunkInner(const std::string& text, EMaterialValueType type, bool inlined);
    virtual int localConstant(float x);
    virtual int localConstant2(float x, float y);
    virtual int localConstant3(float x, float y, float z);
    virtual int localConstant4(float x, float y, float z, float w);
    EMaterialValueType getParameterType(int chunk) const;
    NodeInput* getParameterUniformExpression(int chunk) const;
    std::string getParameterCode(int chunk, const char* fallback = nullptr);
    int compile(NodeInput* input);
    int addUniformExpression(NodeInput* input, EMaterialValueType type, const char* format, ...);
    int accessUniformExpression(int chunk);
    static EMaterialValueType toMaterialValueType(EUniformDataType type, int32_t count);

    // Results.
    void generateShaderCode(int first, int last, int result, EShaderFrequency frequency, std::string& code,
                            std::string& resultExpression);
    int getRegUsedNum() const { return regUsedNum; }
    // The vec4 registers the uniform array needs: up to the one being filled,
    // all four of a matrix read last included (at least one).
    int getRegisterCount() const { return regUsedNum + (componentCursor > 0 ? (componentCursor + 3) / 4 : 1); }
    std::vector<SProgramInputInfo> getShaderVecParam() const;
    std::vector<SProgramInputInfo> getShaderTex2DParam() const;
    std::vector<SProgramInputInfo> getShaderCubeTexParam() const;
    void insertMacro(const char* text);
    std::string getMacroDef() const;
    void addMacroInfo(const std::string& name, const std::string& value, uint32_t flags);
    const std::vector<SUserDefMacroInfo>& getUserDefMacroInfo() const { return macroInfos; }
    const std::vector<FShaderCodeChunk>& chunks(EShaderFrequency f) const { return chunkLists[f]; }

    // Expression operations.
    EMaterialValueType getArithmeticResultType(EMaterialValueType a, EMaterialValueType b);
    EMaterialValueType getArithmeticResultType(int a, int b);
    std::string coerceParameter(int chunk, EMaterialValueType target);
    int forceCast(int chunk, EMaterialValueType target, bool exact, bool replicate);
    int componentMask(int chunk, bool r, bool g, bool b, bool a);
    int appendVector(int a, int b);
    int abs(int a);
    int sine(int a);
    int cosine(int a);
    int squareRoot(int a);
    int floor(int a);
    int ceil(int a);
    int frac(int a);
    int length(int a);
    int DDX(int a);
    int DDY(int a);
    int add(int a, int b);
    int sub(int a, int b);
    int mul(int a, int b);
    int divide(int a, int b);
    int div(int a, int b) { return divide(a, b); }
    int fmod(int a, int b);
    int min(int a, int b);
    int max(int a, int b);
    int power(int a, int e);
    int dot(int a, int b);
    int cross(int a, int b);
    int transformPoint(int m, int p);
    int transformDirection(int m, int d);
    int lerp(int a, int b, int f);
    int clamp(int v, int lo, int hi);
    int textureSample(int texture, int coordinates, int dx, int dy);
    int textureCoordinate(int set, bool mirrorU, bool mirrorV);

    const char* shaderTypeString(EMaterialValueType type) const;

private:
    std::vector<FShaderCodeChunk>& list() { return chunkLists[currentFrequency]; }
    const FShaderCodeChunk* chunk(int i) const;
    // "Local" and the current stage's counter, which then moves on.
    std::string createSymbolName(const char* prefix);
    int unary(int a, const char* format);
    int binary(int a, int b, const char* format);
    int typeOfA(int a, int b, const char* format);

    EShaderPlatform platform;
    bool genPreview;
    EShaderFrequency currentFrequency = Pixel;
    std::vector<FShaderCodeChunk> chunkLists[2];
    int localCounters[2] = {0, 0};
    std::map<NodeOutput*, int> compiledOutputs;
    std::map<NodeInput*, int> vectorUniforms;
    std::map<NodeInput*, int> texture2DSlots;
    std::map<NodeInput*, int> textureCubeSlots;
    int regUsedNum = 0;
    int componentCursor = 0;
    int preEvalTex2DNum = 0;
    std::set<std::string> macroSet;
    std::vector<SUserDefMacroInfo> macroInfos;
    bool compilerError = false;
    // Outputs whose code is being written, the ones a link cycle comes back to.
    std::set<NodeOutput*> compiling;
};

}  // namespace SaffraFilter
