#include "effects/nodegraph/MathNodes.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "effects/foundation/MathTypes.h"
#include "effects/nodegraph/ShaderCompiler.h"

namespace SaffraFilter {

const CNodeType MathOperNode::s_MathOperNodeInfo("MathOperNode", &CreateFunNode<MathOperNode>);
const CNodeType MathOneParamFunNode::s_MathOneParamFunNodeInfo("MathOneParamFunNode",
                                                               &CreateFunNode<MathOneParamFunNode>);
const CNodeType MathThreeParamFunNode::s_MathThreeParamFunNodeInfo("MathThreeParamFunNode",
                                                                   &CreateFunNode<MathThreeParamFunNode>);
const CNodeType MathFourParamFunNode::s_MathFourParamFunNodeInfo("MathFourParamFunNode",
                                                                 &CreateFunNode<MathFourParamFunNode>);

namespace {
constexpr uint32_t kMathOutState = ENodeOutState_Inline | ENodeOutState_CPU;

bool isTexture(EUniformDataType t) { return t == EUniformDataType_Tex2D || t == EUniformDataType_TexCube; }

// An input's values as floats (ints widened), `fallback` when unlinked.
std::vector<float> floatsOf(NodeInput* in, float fallback, bool asInt) {
    const int32_t n = in->getOutput() ? in->getNum() : 1;
    std::vector<float> v(size_t(n > 0 ? n : 1), fallback);
    const void* data = in->getOutput() ? in->getData() : nullptr;
    if (data == nullptr) return v;
    for (int32_t i = 0; i < n; ++i) {
        if (asInt) {
            int32_t x;
            memcpy(&x, static_cast<const uint8_t*>(data) + 4 * i, 4);
            v[size_t(i)] = static_cast<float>(x);
        } else {
            memcpy(&v[size_t(i)], static_cast<const uint8_t*>(data) + 4 * i, 4);
        }
    }
    return v;
}

void writeOut(NodeOutput* out, const std::vector<float>& values, bool asInt) {
    const size_t n = std::min(values.size(), out->bufSize() / 4);
    for (size_t i = 0; i < n; ++i) {
        if (asInt) {
            const int32_t x = static_cast<int32_t>(values[i]);  // toward zero
            memcpy(out->getBuf() + 4 * i, &x, 4);
        } else {
            memcpy(out->getBuf() + 4 * i, &values[i], 4);
        }
    }
}
}  // namespace

MathNode::MathNode(unsigned contextId, int32_t code) : GraphicsNode(contextId), code_(code) {
    new NodeOutput(EUniformDataType_LinkAll, 1, this, "out", kMathOutState);
}

void MathNode::linkedType(NodeInput* in, EUniformDataType* type, int32_t* count) {
    if (in == nullptr || in->getOutput() == nullptr) {
        *type = EUniformDataType_Float, *count = 1;
        return;
    }
    *type = in->getType(), *count = in->getNum();
    if (isTexture(*type)) *type = EUniformDataType_Float, *count = 4;
}

int MathNode::compileSampled(CShaderCompiler* c, NodeInput* in) {
    const int r = c->compile(in);
    if (r == -1) return -1;
    if (c->getParameterType(r) & MCT_Texture)
        return c->textureSample(r, c->addInlinedCodeChunk(Float2, "vTexCoord0"), -1, -1);
    return r;
}

bool MathNode::accept(EUniformDataType type, int32_t count) {
    GetOutput(0)->setType(type, count);
    disableNodeState(ENodeState_Failed);
    return true;
}

// ------------------------------------------------------------ two operands

MathOperNode::MathOperNode(unsigned contextId, int32_t code) : MathNode(contextId, code) {
    new NodeInput(EUniformDataType_LinkAll, 1, this, "X");
    new NodeInput(EUniformDataType_LinkAll, 1, this, "Y");
    onFlushName();
}

void MathOperNode::onFlushName() {
    static const char* const names[] = {"Add", "Sub",   "Mul", "Div", "Combine",        "Power",
                                        "Dot", "Cross", "Max", "Min", "TransformPoint", "TransformDirection"};
    if (code_ >= 0 && code_ < 12) name_ = names[code_];
}

int MathOperNode::newEditorParam(_SF_Param* params) {
    const int at = addEditorParamf(params, GraphicsNode::newEditorParam(params), "X", 0, 0, x_);
    return addEditorParamf(params, at, "Y", 0, 0, y_);
}

void MathOperNode::onParamModify(_SF_Param* param) {
    if (param == nullptr || param->data == nullptr) return;
    const float v = static_cast<_SF_Paramf*>(param->data)->val;
    if (strcmp(param->name, "X") == 0) x_ = v;
    if (strcmp(param->name, "Y") == 0) y_ = v;
}

int MathOperNode::onInSideCompile(CShaderCompiler* c, NodeOutput*) {
    NodeInput* X = GetInput(0);
    NodeInput* Y = GetInput(1);
    const int x = X->getOutput() ? compileSampled(c, X) : c->localConstant(x_);
    const int y = Y->getOutput() ? compileSampled(c, Y) : c->localConstant(y_);
    switch (code_) {
        case Oper_Add:
            return c->add(x, y);
        case Oper_Sub:
            return c->sub(x, y);
        case Oper_Mul:
            return c->mul(x, y);
        case Oper_Div:
            return c->div(x, y);
        case Oper_Combine:
            return c->appendVector(x, y);
        case Oper_Power:
            return c->power(x, y);
        case Oper_Dot:
            return c->dot(x, y);
        case Oper_Cross:
            return c->cross(x, y);
        case Oper_Max:
            return c->max(x, y);
        case Oper_Min:
            return c->min(x, y);
        case Oper_TransformPoint:
            return c->transformPoint(x, y);
        case Oper_TransformDirection:
            return c->transformDirection(x, y);
        default:
            return -1;
    }
}

void MathOperNode::checkAllLinkType() {
    GraphicsNode::checkAllLinkType();
    EUniformDataType tx, ty;
    int32_t nx, ny;
    linkedType(GetInput(0), &tx, &nx);
    linkedType(GetInput(1), &ty, &ny);
    if (tx != ty) return fail();
    const bool xl = GetInput(0)->getOutput() != nullptr, yl = GetInput(1)->getOutput() != nullptr;
    const bool isF = tx == EUniformDataType_Float;
    switch (code_) {
        case Oper_Combine:
            accept(tx, (xl ? nx : 1) + (yl ? ny : 1));
            return;
        case Oper_Power:
            if (!isF || ny != 1) return fail();
            accept(tx, nx);
            return;
        case Oper_Dot:
            if (!isF || nx != 3 || ny != 3) return fail();
            accept(tx, 1);
            return;
        case Oper_Cross:
            if (!isF || nx != 3 || ny != 3) return fail();
            accept(tx, 3);
            return;
        case Oper_TransformPoint:
        case Oper_TransformDirection:
            if (!isF || nx != 16 || ny != 3) return fail();
            accept(tx, 3);
            return;
        default:
            if (nx == ny)
                accept(tx, nx);
            else if (nx == 1)
                accept(tx, ny);
            else if (ny == 1)
                accept(tx, nx);
            else
                fail();
    }
}

void MathOperNode::execute() {
    NodeOutput* out = GetOutput(0);
    const EUniformDataType T = out->getType();
    const int32_t n = out->getNum();
    NodeInput* X = GetInput(0);
    NodeInput* Y = GetInput(1);
    const bool asInt = T == EUniformDataType_Int;
    if (T != EUniformDataType_Float && !asInt) return;
    const std::vector<float> x = floatsOf(X, x_, asInt), y = floatsOf(Y, y_, asInt);
    const float dx = asInt ? std::trunc(x_) : x_, dy = asInt ? std::trunc(y_) : y_;
    std::vector<float> r;
    if (code_ == Oper_Combine) {
        r = X->getOutput() ? x : std::vector<float>{dx};
        const std::vector<float> second = Y->getOutput() ? y : std::vector<float>{dy};
        r.insert(r.end(), second.begin(), second.end());
        writeOut(out, r, asInt);
        return;
    }
    if (!asInt && X->getOutput() && Y->getOutput() && x.size() == 16 && y.size() == 16 && n == 16) {
        Matrix4f a, b;
        memcpy(a.m, x.data(), sizeof a.m);
        memcpy(b.m, y.data(), sizeof b.m);
        const Matrix4f p = a * b;
        writeOut(out, std::vector<float>(p.m, p.m + 16), false);
        return;
    }
    if (!asInt && (code_ == Oper_TransformDirection || code_ == Oper_TransformPoint)) {
        if (x.size() < 16 || y.size() < 3) return;
        r.resize(3);
        const float w = code_ == Oper_TransformPoint ? x[3] * y[0] + x[7] * y[1] + x[11] * y[2] + x[15] : 1.0f;
        for (int i = 0; i < 3; ++i) {
            r[size_t(i)] = x[size_t(i)] * y[0] + x[size_t(4 + i)] * y[1] + x[size_t(8 + i)] * y[2];
            if (code_ == Oper_TransformPoint) r[size_t(i)] = (r[size_t(i)] + x[size_t(12 + i)]) / w;
        }
        writeOut(out, r, false);
        return;
    }
    if (!asInt && code_ == Oper_Dot) {
        if (x.size() < 3 || y.size() < 3) return;
        writeOut(out, {x[0] * y[0] + x[1] * y[1] + x[2] * y[2]}, false);
        return;
    }
    if (code_ == Oper_Cross) return;
    if (asInt && (code_ == Oper_Power || code_ == Oper_Dot || code_ > Oper_Min)) return;
    for (int32_t i = 0; i < n; ++i) {
        const float a = x.size() == 1 ? x[0] : (size_t(i) < x.size() ? x[size_t(i)] : 0.0f);
        const float b = y.size() == 1 ? y[0] : (size_t(i) < y.size() ? y[size_t(i)] : 0.0f);
        float v = 0;
        switch (code_) {
            case Oper_Add:
                v = a + b;
                break;
            case Oper_Sub:
                v = a - b;
                break;
            case Oper_Mul:
                v = a * b;
                break;
            case Oper_Div:
                v = a / b;
                break;
            case Oper_Power:
                v = std::pow(a, b);
                break;
            case Oper_Max:
                v = b > a ? b : a;
                break;
            case Oper_Min:
                v = b < a ? b : a;
                break;
            default:
                return;
        }
        r.push_back(v);
    }
    writeOut(out, r, asInt);
}

int MathOperNode::writeObject(Archive& a) {
    GraphicsNode::writeObject(a);
    a.writeFloat("X", x_);
    a.writeFloat("Y", y_);
    a.writeInt32("Symbol", code_);
    return 0;
}

int MathOperNode::readObject(Archive& a) {
    GraphicsNode::readObject(a);
    x_ = a.readFloat("X", x_);
    y_ = a.readFloat("Y", y_);
    code_ = a.readInt32("Symbol", code_);
    onFlushName();
    return 0;
}

// ------------------------------------------------------------ one operand

MathOneParamFunNode::MathOneParamFunNode(unsigned contextId, int32_t code) : MathNode(contextId, code) {
    onFlushName();
}

void MathOneParamFunNode::onFlushName() {
    static const char* const names[] = {"Sin",       "Cos", "Tan",  "Sqrt",  "Vec2Split", "Vec3Split",
                                        "Vec4Split", "Abs", "Frac", "Floor", "Ceil"};
    deleteInputs();
    new NodeInput(EUniformDataType_LinkAll, 1, this, "X");
    // The first output stays the node's main value (a split renames it "1"),
    // so it may still be written as shader code; the further components are
    // only ever read as uniforms that `execute` fills.
    deleteOutputs();
    new NodeOutput(EUniformDataType_LinkAll, 1, this, isSplit() ? "1" : "out", kMathOutState);
    if (isSplit())
        for (int i = 1; i < code_ - Fun_Vec2Split + 2; ++i)
            new NodeOutput(EUniformDataType_LinkAll, 1, this, std::to_string(i + 1), 0);
    if (code_ >= 0 && code_ < 11) name_ = names[code_];
}

int MathOneParamFunNode::newEditorParam(_SF_Param* params) {
    return addEditorParamf(params, GraphicsNode::newEditorParam(params), "X", 0, 0, x_);
}

void MathOneParamFunNode::onParamModify(_SF_Param* param) {
    if (param != nullptr && param->data != nullptr && strcmp(param->name, "X") == 0)
        x_ = static_cast<_SF_Paramf*>(param->data)->val;
}

int MathOneParamFunNode::onInSideCompile(CShaderCompiler* c, NodeOutput* out) {
    const int x = compileSampled(c, GetInput(0));
    if (x == -1) return -1;
    if (isSplit()) {
        const std::string name = out ? out->getName() : std::string();
        if (name == "1") return c->componentMask(x, true, false, false, false);
        if (name == "2") return c->componentMask(x, false, true, false, false);
        if (name == "3") return c->componentMask(x, false, false, true, false);
        if (name == "4") return c->componentMask(x, false, false, false, true);
        return c->sine(x);
    }
    switch (code_) {
        case Fun_Sin:
            return c->sine(x);
        case Fun_Cos:
            return c->cosine(x);
        case Fun_Sqrt:
            return c->squareRoot(x);
        case Fun_Abs:
            return c->abs(x);
        case Fun_Frac:
            return c->frac(x);
        case Fun_Floor:
            return c->floor(x);
        case Fun_Ceil:
            return c->ceil(x);
        default:
            return -1;
    }
}

void MathOneParamFunNode::checkAllLinkType() {
    GraphicsNode::checkAllLinkType();
    NodeInput* X = GetInput(0);
    if (X->getOutput() == nullptr) return fail();
    EUniformDataType t;
    int32_t n;
    linkedType(X, &t, &n);
    if (isSplit()) {
        if (n != code_ - Fun_Vec2Split + 2) return fail();
        for (size_t i = 0; i < GetOutputSize(); ++i) GetOutput(i)->setType(t, 1);
        return;
    }
    if (t != EUniformDataType_Float) return fail();
    accept(t, n);
}

void MathOneParamFunNode::execute() {
    NodeInput* X = GetInput(0);
    const std::vector<float> x = floatsOf(X, x_, false);
    if (isSplit()) {
        for (size_t i = 0; i < GetOutputSize() && i < x.size(); ++i) GetOutput(i)->setData(&x[i]);
        return;
    }
    std::vector<float> r;
    for (float v : x) {
        switch (code_) {
            case Fun_Sin:
                r.push_back(std::sin(v));
                break;
            case Fun_Cos:
                r.push_back(std::cos(v));
                break;
            case Fun_Tan:
                r.push_back(std::tan(v));
                break;
            case Fun_Sqrt:
                r.push_back(std::sqrt(v));
                break;
            case Fun_Abs:
                r.push_back(std::fabs(v));
                break;
            case Fun_Frac:
                r.push_back(v - std::trunc(v));
                break;
            case Fun_Floor:
                r.push_back(std::floor(v));
                break;
            case Fun_Ceil:
                r.push_back(std::ceil(v));
                break;
            default:
                return;
        }
    }
    if (GetOutput(0)->getType() == EUniformDataType_Float) writeOut(GetOutput(0), r, false);
}

int MathOneParamFunNode::writeObject(Archive& a) {
    GraphicsNode::writeObject(a);
    a.writeFloat("X", x_);
    a.writeInt32("Fun", code_);
    return 0;
}

int MathOneParamFunNode::readObject(Archive& a) {
    GraphicsNode::readObject(a);
    x_ = a.readFloat("X", x_);
    code_ = a.readInt32("Fun", code_);
    onFlushName();
    return 0;
}

// ------------------------------------------------------------ three operands

MathThreeParamFunNode::MathThreeParamFunNode(unsigned contextId, int32_t code) : MathNode(contextId, code) {
    onFlushName();
}

void MathThreeParamFunNode::onFlushName() {
    deleteInputs();
    if (code_ == Fun_Lerp) {
        name_ = "Lerp";
        for (const char* n : {"in", "begin", "end"}) new NodeInput(EUniformDataType_LinkAll, 1, this, n);
    } else if (code_ == Fun_Clamp) {
        name_ = "Clamp";
        for (const char* n : {"in", "min", "max"}) new NodeInput(EUniformDataType_LinkAll, 1, this, n);
    }
}

int MathThreeParamFunNode::onInSideCompile(CShaderCompiler* c, NodeOutput*) {
    if (GetInputSize() != 3) return -1;
    const int a = c->compile(GetInput(0)), b = c->compile(GetInput(1)), d = c->compile(GetInput(2));
    if (a == -1 || b == -1 || d == -1) return -1;
    return code_ == Fun_Lerp ? c->lerp(b, d, a) : c->clamp(a, b, d);
}

void MathThreeParamFunNode::checkAllLinkType() {
    GraphicsNode::checkAllLinkType();
    if (GetInputSize() != 3) return fail();
    EUniformDataType t[3];
    int32_t n[3];
    for (int i = 0; i < 3; ++i) {
        if (GetInput(size_t(i))->getOutput() == nullptr) return fail();
        linkedType(GetInput(size_t(i)), &t[i], &n[i]);
    }
    if (t[0] != EUniformDataType_Float || t[1] != t[0] || t[2] != t[0] || n[1] != n[0] || n[2] != n[0]) return fail();
    accept(t[0], n[0]);
}

void MathThreeParamFunNode::execute() {
    if (GetInputSize() != 3) return;
    const std::vector<float> v = floatsOf(GetInput(0), 0, false), lo = floatsOf(GetInput(1), 0, false),
                             hi = floatsOf(GetInput(2), 0, false);
    std::vector<float> r;
    for (size_t i = 0; i < v.size() && i < lo.size() && i < hi.size(); ++i)
        r.push_back(code_ == Fun_Lerp ? (hi[i] - lo[i]) * v[i] + lo[i]
                                      : (v[i] < lo[i] ? lo[i] : (v[i] > hi[i] ? hi[i] : v[i])));
    writeOut(GetOutput(0), r, false);
}

int MathThreeParamFunNode::writeObject(Archive& a) {
    GraphicsNode::writeObject(a);
    a.writeInt32("Fun", code_);
    return 0;
}

int MathThreeParamFunNode::readObject(Archive& a) {
    GraphicsNode::readObject(a);
    code_ = a.readInt32("Fun", code_);
    onFlushName();
    return 0;
}

// ------------------------------------------------------------ condition

MathFourParamFunNode::MathFourParamFunNode(unsigned contextId, int32_t code) : MathNode(contextId, code) {
    onFlushName();
}

void MathFourParamFunNode::onFlushName() {
    deleteInputs();
    if (code_ != Fun_If) return;
    name_ = "If";
    new NodeInput(EUniformDataType_Float, 1, this, "big");
    new NodeInput(EUniformDataType_Float, 1, this, "small");
    new NodeInput(EUniformDataType_LinkAll, 1, this, "true");
    new NodeInput(EUniformDataType_LinkAll, 1, this, "false");
}

int MathFourParamFunNode::onInSideCompile(CShaderCompiler* c, NodeOutput*) {
    if (GetInputSize() != 4) return -1;
    const int r = c->localConstant4(0, 0, 0, 0);
    const std::string n = c->getParameterCode(r);
    int v[4];
    for (int i = 0; i < 4; ++i)
        if ((v[i] = compileSampled(c, GetInput(size_t(i)))) == -1) return -1;
    const EMaterialValueType R = c->getArithmeticResultType(v[0], v[1]);
    const std::string big = c->coerceParameter(v[0], R), small = c->coerceParameter(v[1], R);
    c->insertCode("\tif ( " + big + " >= " + small + " )\n\t{\n");
    const std::string t = c->coerceParameter(c->forceCast(v[2], Float4, true, true), Float4);
    c->insertCode("\t" + n + " = " + t + ";\n");
    c->insertCode("\t}\n\telse\n\t{\n");
    const std::string f = c->coerceParameter(c->forceCast(v[3], Float4, true, true), Float4);
    c->insertCode("\t" + n + " = " + f + ";\n");
    c->insertCode("\t}");
    return c->forceCast(r, c->getArithmeticResultType(v[2], v[3]), true, true);
}

void MathFourParamFunNode::checkAllLinkType() {
    GraphicsNode::checkAllLinkType();
    if (GetInputSize() != 4) return fail();
    for (size_t i = 0; i < 4; ++i)
        if (GetInput(i)->getOutput() == nullptr) return fail();
    NodeInput* t = GetInput(2);
    NodeInput* f = GetInput(3);
    if (t->getType() != f->getType() || t->getNum() != f->getNum()) return fail();
    if (isTexture(t->getType()))
        accept(EUniformDataType_Float, 4);
    else
        accept(t->getType(), t->getNum());
}

void MathFourParamFunNode::execute() {
    if (GetInputSize() != 4) return;
    const auto* big = static_cast<const float*>(GetInput(0)->getData());
    const auto* small = static_cast<const float*>(GetInput(1)->getData());
    if (big == nullptr || small == nullptr) return;
    NodeInput* chosen = *big >= *small ? GetInput(2) : GetInput(3);
    NodeOutput* out = GetOutput(0);
    const void* data = chosen->getData();
    if (data != nullptr && chosen->getOutput()->bufSize() == out->bufSize()) out->setData(data);
}

int MathFourParamFunNode::writeObject(Archive& a) {
    GraphicsNode::writeObject(a);
    a.writeInt32("Fun", code_);
    return 0;
}

int MathFourParamFunNode::readObject(Archive& a) {
    GraphicsNode::readObject(a);
    code_ = a.readInt32("Fun", code_);
    onFlushName();
    return 0;
}

}  // namespace SaffraFilter
