#include "effects/nodegraph/ShaderCompiler.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "effects/foundation/Log.h"
#include "effects/nodegraph/GraphicsNode.h"

namespace SaffraFilter {

namespace {
const char kTag[] = "SaffraFilter";

std::string vformat(const char* format, va_list args) {
    if (format == nullptr) return std::string();
    std::string out(256, '\0');
    for (;;) {
        va_list copy;
        va_copy(copy, args);
        const int n = vsnprintf(&out[0], out.size(), format, copy);
        va_end(copy);
        if (n < 0) return std::string();
        if (static_cast<size_t>(n) < out.size()) {
            out.resize(static_cast<size_t>(n));
            return out;
        }
        out.resize(out.size() * 2);
    }
}

std::string format(const char* f, ...) {
    va_list args;
    va_start(args, f);
    std::string s = vformat(f, args);
    va_end(args);
    return s;
}

bool isFloat(EMaterialValueType t) { return (t & MCT_Float) != 0; }
}  // namespace

int GetNumComponents(EMaterialValueType type) {
    switch (type) {
        case Float1:
        case AnyFloat:
            return 1;
        case Float2:
            return 2;
        case Float3:
            return 3;
        case Float4:
            return 4;
        case Float4x4:
            return 16;
        default:
            return 0;
    }
}

EMaterialValueType GetVectorType(uint32_t count) {
    switch (count) {
        case 1:
            return AnyFloat;
        case 2:
            return Float2;
        case 3:
            return Float3;
        case 4:
            return Float4;
        default:
            return Unknown;
    }
}

const char* DescribeType(EMaterialValueType type) {
    switch (type) {
        case Float1:
            return "float";
        case Float2:
            return "float2";
        case Float3:
            return "float3";
        case Float4:
            return "float4";
        case Float4x4:
            return "float4x4";
        case AnyFloat:
            return "float";
        case Texture2D:
            return "texture2D";
        case TextureCube:
            return "textureCube";
        case StaticBool:
            return "static bool";
        case MaterialAttributes:
            return "MaterialAttributes";
        default:
            return "unknown";
    }
}

int SwizzleComponentToIndex(char c) {
    switch (c) {
        case 'r':
        case 'x':
        case 'R':
        case 'X':
            return 0;
        case 'g':
        case 'y':
        case 'G':
        case 'Y':
            return 1;
        case 'b':
        case 'z':
        case 'B':
        case 'Z':
            return 2;
        case 'a':
        case 'w':
        case 'A':
        case 'W':
            return 3;
        default:
            return -1;
    }
}

CShaderCompiler::CShaderCompiler(EShaderPlatform platform, bool genPreview)
    : platform(platform), genPreview(genPreview) {}
CShaderCompiler::~CShaderCompiler() = default;

bool CShaderCompiler::setGenPreview(bool on) {
    const bool previous = genPreview;
    genPreview = on;
    return previous;
}

int CShaderCompiler::errorf(const char*, ...) { return -1; }

const char* CShaderCompiler::shaderTypeString(EMaterialValueType type) const {
    const bool glsl = platform == Glsl, metal = platform == Metal;
    switch (type) {
        case Float1:
        case AnyFloat:
            return "float";
        case Float2:
            return glsl ? "vec2" : "float2";
        case Float3:
            return glsl ? "vec3" : "float3";
        case Float4:
            return glsl ? "vec4" : "float4";
        case Float4x4:
            return glsl ? "mat4" : "float4x4";
        case Texture2D:
            return metal ? "texture2d<float>" : "texture2D";
        case TextureCube:
            return metal ? "texturecube<float>" : "textureCube";
        case StaticBool:
            return "static bool";
        case MaterialAttributes:
            return "MaterialAttributes";
        default:
            return "unknown";
    }
}

const FShaderCodeChunk* CShaderCompiler::chunk(int i) const {
    const auto& l = chunkLists[currentFrequency];
    return i >= 0 && static_cast<size_t>(i) < l.size() ? &l[size_t(i)] : nullptr;
}

std::string CShaderCompiler::createSymbolName(const char* prefix) {
    return format("%s%d", prefix, localCounters[currentFrequency]++);
}

int CShaderCompiler::addCodeChunkInner(const std::string& text, EMaterialValueType type, bool inlined) {
    if (type == Unknown) return -1;
    auto& l = list();
    const int index = static_cast<int>(l.size());
    if (inlined) {
        l.emplace_back(text, std::string(), type, true);
        return index;
    }
    if (type == Statement) {
        l.emplace_back(text, std::string(), type, false);
        return index;
    }
    if (!isFloat(type)) {
        if (type == MaterialAttributes)
            _LogError(kTag, "Operation not supported on Material Attributes");
        else if (type & MCT_Texture)
            _LogError(kTag, "Operation not supported on a Texture");
        else if (type == StaticBool)
            _LogError(kTag, "Operation not supported on a Static Bool");
        return -1;
    }
    const std::string name = createSymbolName("Local");
    l.emplace_back("\t" + std::string(shaderTypeString(type)) + " " + name + " = " + text + ";\n", name, type, false);
    return index;
}

int CShaderCompiler::addCodeChunk(EMaterialValueType type, const char* f, ...) {
    va_list args;
    va_start(args, f);
    const std::string text = vformat(f, args);
    va_end(args);
    return addCodeChunkInner(text, type, false);
}

int CShaderCompiler::addInlinedCodeChunk(EMaterialValueType type, const char* f, ...) {
    va_list args;
    va_start(args, f);
    const std::string text = vformat(f, args);
    va_end(args);
    return addCodeChunkInner(text, type, true);
}

int CShaderCompiler::insertCode(const std::string& text) { return addCodeChunkInner(text, Statement, false); }

int CShaderCompiler::localConstant(float x) { return addCodeChunk(AnyFloat, "%0.8f", x); }
int CShaderCompiler::localConstant2(float x, float y) {
    return addCodeChunk(Float2, platform == Glsl ? "vec2(%0.8f,%0.8f)" : "float2(%0.8f,%0.8f)", x, y);
}
int CShaderCompiler::localConstant3(float x, float y, float z) {
    return addCodeChunk(Float3, platform == Glsl ? "vec3(%0.8f,%0.8f,%0.8f)" : "float3(%0.8f,%0.8f,%0.8f)", x, y, z);
}
int CShaderCompiler::localConstant4(float x, float y, float z, float w) {
    return addCodeChunk(Float4, platform == Glsl ? "vec4(%0.8f,%0.8f,%0.8f,%0.8f)" : "float4(%0.8f,%0.8f,%0.8f,%0.8f)",
                        x, y, z, w);
}

EMaterialValueType CShaderCompiler::getParameterType(int i) const {
    const FShaderCodeChunk* c = chunk(i);
    return c ? c->valueType : Unknown;
}

NodeInput* CShaderCompiler::getParameterUniformExpression(int i) const {
    const FShaderCodeChunk* c = chunk(i);
    return c ? c->uniformInput : nullptr;
}

std::string CShaderCompiler::getParameterCode(int i, const char* fallback) {
    const FShaderCodeChunk* c = chunk(i);
    if (c == nullptr) return fallback ? fallback : "";
    if (c->inlined) return c->code;
    if (c->uniformInput != nullptr) {
        const int access = accessUniformExpression(i);
        const FShaderCodeChunk* a = chunk(access);
        return a ? a->code : std::string();
    }
    return c->localName;
}

EMaterialValueType CShaderCompiler::toMaterialValueType(EUniformDataType type, int32_t count) {
    if (type == EUniformDataType_TexCube) return TextureCube;
    if (type == EUniformDataType_Tex2D) return Texture2D;
    if (type == EUniformDataType_Float) {
        switch (count) {
            case 1:
                return AnyFloat;
            case 2:
                return Float2;
            case 3:
                return Float3;
            case 4:
                return Float4;
            case 16:
                return Float4x4;
            default:
                break;
        }
    }
    return Unknown;
}

int CShaderCompiler::compile(NodeInput* input) {
    NodeOutput* out = input ? input->getOutput() : nullptr;
    if (out == nullptr) return -1;
    auto cached = compiledOutputs.find(out);
    if (cached != compiledOutputs.end()) return cached->second;
    // An output met again while its own code is being written sits on a
    // link cycle: its code can never be finished, so the graph fails.
    if (!compiling.insert(out).second) {
        _LogError(kTag, "node graph link cycle through the output %s", out->getName().c_str());
        compilerError = true;
        return -1;
    }
    struct Compiling {
        std::set<NodeOutput*>& outputs;
        NodeOutput* out;
        ~Compiling() { outputs.erase(out); }
    } compilingOut{compiling, out};
    GraphicsNode* node = out->getParent();
    const uint32_t own = out->getSelfOutState();
    const uint32_t withLink = out->getOutStateWithLink();
    int result;
    if ((own & ENodeOutState_Inline) && (!(own & ENodeOutState_CPU) || !(withLink & ENodeOutState_CPU))) {
        result = node->compile(this, out);
    } else {
        if (!(own & ENodeOutState_Inline) && !(withLink & ENodeOutState_CPU)) node->compile(nullptr, out);
        result = addUniformExpression(input, toMaterialValueType(input->getType(), input->getNum()), "");
    }
    if (result != -1) compiledOutputs[out] = result;
    return result;
}

int CShaderCompiler::addUniformExpression(NodeInput* input, EMaterialValueType type, const char* f, ...) {
    if (type == StaticBool) {
        _LogError(kTag, "Operation not supported on a Static Bool");
        return -1;
    }
    if (type == Unknown) return -1;
    if (type == MaterialAttributes) {
        _LogError(kTag, "Operation not supported on a MaterialAttributes");
        return -1;
    }
    auto& l = list();
    for (size_t i = 0; i < l.size(); ++i)
        if (l[i].uniformInput != nullptr && input != nullptr && l[i].uniformInput->getOutput() == input->getOutput())
            return static_cast<int>(i);
    va_list args;
    va_start(args, f);
    const std::string text = vformat(f, args);
    va_end(args);
    l.emplace_back(text, std::string(), type, false);
    l.back().uniformInput = input;
    return static_cast<int>(l.size() - 1);
}

int CShaderCompiler::accessUniformExpression(int i) {
    const FShaderCodeChunk* c = chunk(i);
    if (c == nullptr || c->uniformInput == nullptr) return -1;
    NodeInput* input = c->uniformInput;
    const EMaterialValueType type = c->valueType;
    if (isFloat(type)) {
        int reg, mask;
        auto seen = vectorUniforms.find(input);
        if (seen != vectorUniforms.end()) {
            reg = input->getRegOffset();
            mask = input->getRegMask() & 0xFF;
        } else {
            const int n = GetNumComponents(type);
            mask = (1 << (n < 16 ? n : 16)) - 1;
            int start;
            if (componentCursor + n < 5) {
                mask <<= componentCursor;
                start = componentCursor;
                componentCursor += n;
            } else {
                regUsedNum += (componentCursor + 3) / 4;
                start = 0;
                componentCursor = n;
            }
            reg = regUsedNum;
            vectorUniforms[input] = reg;
            input->setRegOffset(reg);
            input->setRegMask((start << 16) | mask);
            mask &= 0xFF;
        }
        std::string swizzle;
        if (mask != 15) {
            swizzle = ".";
            const char* letters = "rgba";
            for (int b = 0; b < 4; ++b)
                if (mask & (1 << b)) swizzle += letters[b];
        }
        const unsigned r = static_cast<unsigned>(reg);
        std::string text;
        if (currentFrequency == Pixel)
            text = type == Float4x4
                       ? format(
                             "mat4(vPsVectorInputParam[%u],vPsVectorInputParam[%u],vPsVectorInputParam[%u],"
                             "vPsVectorInputParam[%u])",
                             r, r + 1, r + 2, r + 3)
                       : format("vPsVectorInputParam[%u]%s", r, swizzle.c_str());
        else
            text = type == Float4x4 ? format(
                                          "mat4(vVsVectorInputParam[%u], vVsVectorInputParam[%u], "
                                          "vVsVectorInputParam[%u], vVsVectorInputParam[%u])",
                                          r, r + 1, r + 2, r + 3)
                                    : format("vVsVectorInputParam[%u]%s", r, swizzle.c_str());
        return addCodeChunkInner(text, type, true);
    }
    if (type & MCT_Texture) {
        const char* prefix = "";
        int slot = -1;
        if (type == Texture2D) {
            prefix = "Texture2D";
            auto it = texture2DSlots.find(input);
            slot = it != texture2DSlots.end() ? it->second : static_cast<int>(texture2DSlots.size());
            texture2DSlots[input] = slot;
        } else if (type == TextureCube) {
            prefix = "TextureCube";
            auto it = textureCubeSlots.find(input);
            slot =
                it != textureCubeSlots.end() ? it->second : preEvalTex2DNum + static_cast<int>(textureCubeSlots.size());
            textureCubeSlots[input] = slot;
        } else {
            _LogError(kTag, "Unrecognized texture material value type: %u", static_cast<unsigned>(type));
        }
        if (slot >= 0) input->setRegOffset(slot);
        return addCodeChunkInner(format("%s_%u", prefix, static_cast<unsigned>(slot)), type, true);
    }
    _LogError(kTag, "User input of unknown type: %s", DescribeType(type));
    return -1;
}

void CShaderCompiler::generateShaderCode(int first, int last, int result, EShaderFrequency frequency, std::string& code,
                                         std::string& resultExpression) {
    const auto& l = chunkLists[frequency];
    code.clear();
    for (int i = first < 0 ? 0 : first; i <= last && static_cast<size_t>(i) < l.size(); ++i)
        if (!l[size_t(i)].inlined && l[size_t(i)].uniformInput == nullptr) code += l[size_t(i)].code;
    resultExpression.clear();
    if (result >= 0 && static_cast<size_t>(result) < l.size()) {
        const FShaderCodeChunk& r = l[size_t(result)];
        resultExpression = r.inlined ? r.code : r.localName;
    }
}

std::vector<SProgramInputInfo> CShaderCompiler::getShaderVecParam() const {
    std::vector<SProgramInputInfo> out;
    for (const auto& e : vectorUniforms) out.push_back({e.first, e.first->getRegOffset(), e.first->getRegMask()});
    return out;
}

std::vector<SProgramInputInfo> CShaderCompiler::getShaderTex2DParam() const {
    std::vector<SProgramInputInfo> out(texture2DSlots.size());
    for (const auto& e : texture2DSlots)
        if (e.second >= 0 && static_cast<size_t>(e.second) < out.size())
            out[size_t(e.second)] = {e.first, e.first->getRegOffset(), e.first->getRegMask()};
    return out;
}

std::vector<SProgramInputInfo> CShaderCompiler::getShaderCubeTexParam() const {
    std::vector<SProgramInputInfo> out(textureCubeSlots.size());
    for (const auto& e : textureCubeSlots) {
        const int at = e.second - preEvalTex2DNum;
        if (at >= 0 && static_cast<size_t>(at) < out.size())
            out[size_t(at)] = {e.first, e.first->getRegOffset(), e.first->getRegMask()};
    }
    return out;
}

void CShaderCompiler::insertMacro(const char* text) {
    if (text != nullptr && text[0] != '\0') macroSet.insert(text);
}

std::string CShaderCompiler::getMacroDef() const {
    std::string out;
    for (const auto& m : macroSet) out += m + "\n";
    out += format("#define INPUT_VECTOR_PARAM_NUM %d\n", static_cast<int>(vectorUniforms.size()));
    out += format("#define INPUT_TEX2D_PARAM_NUM %d\n", static_cast<int>(texture2DSlots.size()));
    out += format("#define INPUT_CUBETEX_PARAM_NUM %d\n", static_cast<int>(textureCubeSlots.size()));
    return out;
}

void CShaderCompiler::addMacroInfo(const std::string& name, const std::string& value, uint32_t flags) {
    for (const auto& m : macroInfos)
        if (m.name == name && m.value == value) return;
    macroInfos.push_back({name, value, flags});
}

// ------------------------------------------------------------ operations

EMaterialValueType CShaderCompiler::getArithmeticResultType(EMaterialValueType a, EMaterialValueType b) {
    if (isFloat(a) && isFloat(b)) {
        if (a == b) return a;
        if (a & b) return a == AnyFloat ? b : a;
        return a > b ? a : b;
    }
    _LogError(kTag, "浮点和非浮点不能运算: %s %s", DescribeType(a), DescribeType(b));
    return Unknown;
}

EMaterialValueType CShaderCompiler::getArithmeticResultType(int a, int b) {
    return getArithmeticResultType(getParameterType(a), getParameterType(b));
}

std::string CShaderCompiler::coerceParameter(int i, EMaterialValueType t) {
    const EMaterialValueType s = getParameterType(i);
    if (t == s) return getParameterCode(i);
    if (t < s || ((t & s) && isFloat(s))) {
        const bool any = s == AnyFloat;
        const bool glsl = platform == Glsl;
        auto p = [this, i] { return getParameterCode(i); };
        switch (t) {
            case Float1:
                return format("float(%s)", p().c_str());
            case Float2: {
                const std::string a = p(), b = p();
                return format(
                    any ? (glsl ? "vec2(%s,%s)" : "float2(%s,%s)") : (glsl ? "vec2(%s.r,%s.g)" : "float2(%s.r,%s.g)"),
                    a.c_str(), b.c_str());
            }
            case Float3: {
                const std::string a = p(), b = p(), c = p();
                return format(any ? (glsl ? "vec3(%s,%s,%s)" : "float3(%s,%s,%s)")
                                  : (glsl ? "vec3(%s.r,%s.g,%s.b)" : "float3(%s.r,%s.g,%s.b)"),
                              a.c_str(), b.c_str(), c.c_str());
            }
            case Float4: {
                const std::string a = p(), b = p(), c = p(), d = p();
                return format(any ? (glsl ? "vec4(%s,%s,%s,%s)" : "float4(%s,%s,%s,%s)")
                                  : (glsl ? "vec4(%s.r,%s.g,%s.b,%s.a)" : "float4(%s.r,%s.g,%s.b,%s.a )"),
                              a.c_str(), b.c_str(), c.c_str(), d.c_str());
            }
            default:
                return getParameterCode(i);
        }
    }
    const FShaderCodeChunk* c = chunk(i);
    _LogError(kTag, "类型转换失败: %s: %s -> %s", c ? c->code.c_str() : "", DescribeType(s), DescribeType(t));
    compilerError = true;
    return std::string();
}

int CShaderCompiler::forceCast(int i, EMaterialValueType t, bool exact, bool replicate) {
    const FShaderCodeChunk* c = chunk(i);
    if (c == nullptr) return -1;
    if (c->uniformInput != nullptr) return forceCast(accessUniformExpression(i), t, exact, replicate);
    const EMaterialValueType s = c->valueType;
    if (exact ? s == t : (s & t) != 0) return i;
    if (!isFloat(t) || !isFloat(s)) return -1;
    const int sc = GetNumComponents(s), tc = GetNumComponents(t);
    const std::string text = getParameterCode(i);
    if (tc < sc) {
        if (sc == 16 && tc == 4) {
            _LogError(kTag, "Should never get here!");
            return -1;
        }
        static const char* const suffix[4] = {"", ".r", ".rg", ".rgb"};
        return addInlinedCodeChunk(t, "%s%s", text.c_str(), suffix[tc < 4 ? tc : 0]);
    }
    if (tc > sc) {
        std::string fill;
        const int items = tc - sc < 3 ? tc - sc : 3;
        for (int k = 0; k < items; ++k) fill += (sc == 1 && replicate) ? "," + text : ",0.00";
        return addInlinedCodeChunk(t, "%s(%s%s)", shaderTypeString(t), text.c_str(), fill.c_str());
    }
    return i;
}

int CShaderCompiler::componentMask(int i, bool r, bool g, bool b, bool a) {
    const FShaderCodeChunk* c = chunk(i);
    if (c == nullptr) return -1;
    // A uniform is masked through the expression that reads it.
    if (c->uniformInput != nullptr) return componentMask(accessUniformExpression(i), r, g, b, a);
    const EMaterialValueType s = c->valueType;
    const int n = GetNumComponents(s);
    const bool ok = (!a || s == Float4 || s == Float4x4 || s == AnyFloat) && (!b || n >= 3 || s == AnyFloat) &&
                    (!g || n >= 2 || s == AnyFloat) && (!r || isFloat(s));
    if (!ok) {
        _LogError(kTag, "Not enough components in (%s: %s) for component mask %u%u%u%u", c->code.c_str(),
                  DescribeType(s), r, g, b, a);
        return -1;
    }
    const int k = int(r) + int(g) + int(b) + int(a);
    if (k < 1 || k > 4) {
        _LogError(kTag, "Couldn't determine result type of component mask %u%u%u%u", r, g, b, a);
        return -1;
    }
    const EMaterialValueType result = GetVectorType(static_cast<uint32_t>(k));
    if (s == result) return i;
    const bool flags[4] = {r, g, b, a};
    std::string base = getParameterCode(i);
    std::string letters;
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos) {
        const std::string existing = base.substr(dot + 1);
        base = base.substr(0, dot);
        for (int q = 0; q < 4; ++q)
            if (flags[q]) letters += static_cast<size_t>(q) < existing.size() ? existing[size_t(q)] : existing.back();
    } else {
        for (int q = 0; q < 4; ++q)
            if (flags[q]) letters += s == AnyFloat ? 'r' : "rgba"[q];
    }
    return addInlinedCodeChunk(result, "%s.%s", base.c_str(), letters.c_str());
}

int CShaderCompiler::appendVector(int a, int b) {
    if (a == -1 || b == -1) return -1;
    const int n = GetNumComponents(getParameterType(a)) + GetNumComponents(getParameterType(b));
    const EMaterialValueType t = GetVectorType(static_cast<uint32_t>(n));
    if (t == Unknown || n < 2) return -1;
    const std::string x = getParameterCode(a), y = getParameterCode(b);
    return addInlinedCodeChunk(t, platform == Glsl ? "vec%u(%s,%s)" : "float%u(%s,%s)", static_cast<unsigned>(n),
                               x.c_str(), y.c_str());
}

int CShaderCompiler::unary(int a, const char* f) {
    if (a == -1) return -1;
    const std::string x = getParameterCode(a);
    return addCodeChunk(getParameterType(a), f, x.c_str());
}

int CShaderCompiler::abs(int a) { return unary(a, "abs(%s)"); }
int CShaderCompiler::sine(int a) { return unary(a, "sin(%s)"); }
int CShaderCompiler::cosine(int a) { return unary(a, "cos(%s)"); }
int CShaderCompiler::squareRoot(int a) { return unary(a, "sqrt(%s)"); }
int CShaderCompiler::floor(int a) { return unary(a, "floor(%s)"); }
int CShaderCompiler::ceil(int a) { return unary(a, "ceil(%s)"); }
int CShaderCompiler::frac(int a) { return unary(a, platform == HlslStyle ? "frac(%s)" : "fract(%s)"); }
int CShaderCompiler::length(int a) {
    if (a == -1) return -1;
    const std::string x = getParameterCode(a);
    return addCodeChunk(AnyFloat, "length(%s)", x.c_str());
}
int CShaderCompiler::DDX(int a) {
    return unary(a, platform == HlslStyle ? "ddx(%s)" : (platform == Glsl ? "dFdx(%s)" : "dfdx(%s)"));
}
int CShaderCompiler::DDY(int a) {
    return unary(a, platform == HlslStyle ? "ddy(%s)" : (platform == Glsl ? "dFdy(%s)" : "dfdy(%s)"));
}

int CShaderCompiler::binary(int a, int b, const char* f) {
    if (a == -1 || b == -1) return -1;
    const EMaterialValueType r = getArithmeticResultType(a, b);
    if (r == Unknown) return -1;
    const std::string x = coerceParameter(a, r), y = coerceParameter(b, r);
    return addCodeChunk(r, f, x.c_str(), y.c_str());
}

int CShaderCompiler::add(int a, int b) { return binary(a, b, "(%s + %s)"); }
int CShaderCompiler::sub(int a, int b) { return binary(a, b, "(%s - %s)"); }
int CShaderCompiler::mul(int a, int b) { return binary(a, b, "(%s * %s)"); }
int CShaderCompiler::divide(int a, int b) { return binary(a, b, "(%s / %s)"); }

int CShaderCompiler::typeOfA(int a, int b, const char* f) {
    if (a == -1 || b == -1) return -1;
    const EMaterialValueType t = getParameterType(a);
    const std::string x = getParameterCode(a), y = coerceParameter(b, t);
    return addCodeChunk(t, f, x.c_str(), y.c_str());
}

int CShaderCompiler::fmod(int a, int b) { return typeOfA(a, b, "fmod(%s,%s)"); }
int CShaderCompiler::min(int a, int b) { return typeOfA(a, b, "min(%s,%s)"); }
int CShaderCompiler::max(int a, int b) { return typeOfA(a, b, "max(%s,%s)"); }

int CShaderCompiler::power(int a, int e) {
    if (a == -1 || e == -1) return -1;
    const EMaterialValueType t = getParameterType(a);
    const std::string x = getParameterCode(a), y = coerceParameter(e, platform == Glsl ? t : AnyFloat);
    return addCodeChunk(t, "pow(abs(%s),%s)", x.c_str(), y.c_str());
}

int CShaderCompiler::dot(int a, int b) {
    if (a == -1 || b == -1) return -1;
    const EMaterialValueType ta = getParameterType(a), tb = getParameterType(b);
    std::string x, y;
    if (ta == AnyFloat) {
        x = coerceParameter(a, tb), y = getParameterCode(b);
    } else if (tb == AnyFloat) {
        x = getParameterCode(a), y = coerceParameter(b, ta);
    } else if (GetNumComponents(ta) > GetNumComponents(tb)) {
        x = coerceParameter(a, tb), y = getParameterCode(b);
    } else {
        x = getParameterCode(a), y = coerceParameter(b, ta);
    }
    return addCodeChunk(AnyFloat, "dot(%s, %s)", x.c_str(), y.c_str());
}

int CShaderCompiler::cross(int a, int b) {
    if (a == -1 || b == -1) return -1;
    const std::string x = coerceParameter(a, Float3), y = coerceParameter(b, Float3);
    return addCodeChunk(Float3, "cross(%s,%s)", x.c_str(), y.c_str());
}

int CShaderCompiler::transformPoint(int m, int p) {
    if (m == -1 || p == -1) return -1;
    const std::string point = getParameterCode(p);
    const int P = addCodeChunk(Float4, "vec4(%s, 1.0)", point.c_str());
    const std::string matrix = getParameterCode(m), pp = getParameterCode(P);
    const int M = addCodeChunk(Float4, "(%s * %s)", matrix.c_str(), pp.c_str());
    return componentMask(div(M, componentMask(M, false, false, false, true)), true, true, true, false);
}

int CShaderCompiler::transformDirection(int m, int d) {
    if (m == -1 || d == -1) return -1;
    const std::string direction = getParameterCode(d);
    const int P = addCodeChunk(Float4, "vec4(%s, 0.0)", direction.c_str());
    const std::string matrix = getParameterCode(m), pp = getParameterCode(P);
    const int M = addCodeChunk(Float4, "(%s * %s)", matrix.c_str(), pp.c_str());
    return componentMask(M, true, true, true, false);
}

int CShaderCompiler::lerp(int a, int b, int f) {
    if (a == -1 || b == -1 || f == -1) return -1;
    const EMaterialValueType r = getArithmeticResultType(a, b);
    if (r == Unknown) return -1;
    const std::string x = coerceParameter(a, r), y = coerceParameter(b, r);
    const std::string z = coerceParameter(f, getParameterType(f) == r ? r : Float1);
    return addCodeChunk(r, "lerp(%s,%s,%s)", x.c_str(), y.c_str(), z.c_str());
}

int CShaderCompiler::clamp(int v, int lo, int hi) {
    if (v == -1 || lo == -1 || hi == -1) return -1;
    const EMaterialValueType t = getParameterType(v);
    const std::string x = getParameterCode(v), l = coerceParameter(lo, t), h = coerceParameter(hi, t);
    return addCodeChunk(t, "min(max(%s, %s), %s)", x.c_str(), l.c_str(), h.c_str());
}

int CShaderCompiler::textureSample(int texture, int coordinates, int dx, int dy) {
    if (texture == -1 || coordinates == -1 || currentFrequency != Pixel) return -1;
    const EMaterialValueType t = getParameterType(texture);
    if (t != Texture2D && t != TextureCube) {
        _LogError(kTag, "Sampling unknown texture type: %s", DescribeType(t));
        return -1;
    }
    const EMaterialValueType ct = t == Texture2D ? Float2 : Float3;
    const std::string tex = getParameterCode(texture), uv = coerceParameter(coordinates, ct);
    const bool gradients = dx != -1 && dy != -1;
    if (platform == Glsl) {
        if (!gradients)
            return addCodeChunk(Float4, t == Texture2D ? "texture2D(Sampler%s,%s)" : "textureCube(Sampler%s,%s)",
                                tex.c_str(), uv.c_str());
        const std::string gx = coerceParameter(dx, ct), gy = coerceParameter(dy, ct);
        return addCodeChunk(Float4, "textureGrad(Sampler%s,%s,%s,%s)", tex.c_str(), uv.c_str(), gx.c_str(), gy.c_str());
    }
    if (platform == HlslStyle) {
        if (!gradients)
            return addCodeChunk(Float4, t == Texture2D ? "tex2D(Sampler%s,%s)" : "texCUBE(Sampler%s,%s)", tex.c_str(),
                                uv.c_str());
        const std::string gx = coerceParameter(dx, ct), gy = coerceParameter(dy, ct);
        return addCodeChunk(Float4, t == Texture2D ? "tex2D(Sampler%s,%s,%s,%s)" : "texCUBE(Sampler%s,%s,%s,%s)",
                            tex.c_str(), uv.c_str(), gx.c_str(), gy.c_str());
    }
    if (!gradients) return addCodeChunk(Float4, "%s.sample(Sampler%s,%s)", tex.c_str(), tex.c_str(), uv.c_str());
    const std::string gx = coerceParameter(dx, ct), gy = coerceParameter(dy, ct);
    return addCodeChunk(Float4, "%s.sample(Sampler%s,%s,gradient2d( %s, %s))", tex.c_str(), tex.c_str(), uv.c_str(),
                        gx.c_str(), gy.c_str());
}

int CShaderCompiler::textureCoordinate(int set, bool mirrorU, bool mirrorV) {
    const char* f = mirrorU && mirrorV ? "UnMirrorUV(ps_general.TexCoord%d.xy, ps_general)"
                    : mirrorU          ? "UnMirrorU(ps_general.TexCoord%d.xy, ps_general)"
                    : mirrorV          ? "UnMirrorV(ps_general.TexCoord%d.xy, ps_general)"
                                       : "ps_general.TexCoord%d.xy";
    return addInlinedCodeChunk(Float2, f, set);
}

}  // namespace SaffraFilter
