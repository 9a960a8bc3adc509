#pragma once
// The graph's arithmetic. Each node works two ways: compiled, it writes its
// expression through the shader compiler; when every value upstream is
// known on the CPU, its execute computes the value every frame and shaders
// read it as a uniform. checkAllLinkType decides after linking whether the
// inputs fit and what the output's type and count are.

#include <cstdint>

#include "effects/nodegraph/GraphicsNode.h"

namespace SaffraFilter {

enum EOperSymbol : int32_t {
    Oper_Add = 0,
    Oper_Sub,
    Oper_Mul,
    Oper_Div,
    Oper_Combine,
    Oper_Power,
    Oper_Dot,
    Oper_Cross,
    Oper_Max,
    Oper_Min,
    Oper_TransformPoint,
    Oper_TransformDirection,
};
enum EOneParamFun : int32_t {
    Fun_Sin = 0,
    Fun_Cos,
    Fun_Tan,
    Fun_Sqrt,
    Fun_Vec2Split,
    Fun_Vec3Split,
    Fun_Vec4Split,
    Fun_Abs,
    Fun_Frac,
    Fun_Floor,
    Fun_Ceil,
};
enum EThreeParamFun : int32_t { Fun_Lerp = 0, Fun_Clamp = 1 };
enum EFourParamFun : int32_t { Fun_If = 0 };

// Common to the four: one wildcard output "out" and a function code.
class MathNode : public GraphicsNode {
public:
    MathNode(unsigned contextId, int32_t code);
    int32_t code() const { return code_; }

protected:
    // Data type and count behind an input; a texture counts as Float[4].
    static void linkedType(NodeInput* in, EUniformDataType* type, int32_t* count);
    // Compiles an input; a texture is sampled at the frame's coordinate.
    static int compileSampled(CShaderCompiler* c, NodeInput* in);
    bool accept(EUniformDataType type, int32_t count);
    void fail() { enableNodeState(ENodeState_Failed); }

    int32_t code_;
};

class MathOperNode : public MathNode {
public:
    MathOperNode(unsigned contextId, int32_t code);
    static GraphicsNode* createForRegistry(unsigned contextId) { return new MathOperNode(contextId, 0); }
    static const CNodeType s_MathOperNodeInfo;
    int writeObject(Archive& archive) override;
    int readObject(Archive& archive) override;
    const CNodeType* getType() const override { return &s_MathOperNodeInfo; }
    GraphicsNode* simpleClone() override { return new MathOperNode(contextId(), code_); }
    int newEditorParam(_SF_Param* params) override;
    void onParamModify(_SF_Param* param) override;
    void checkAllLinkType() override;
    void execute() override;
    int onInSideCompile(CShaderCompiler* compiler, NodeOutput* out) override;
    void onFlushName();
    float defaultX() const { return x_; }
    float defaultY() const { return y_; }

private:
    float x_ = 1.0f, y_ = 1.0f;
};

class MathOneParamFunNode : public MathNode {
public:
    MathOneParamFunNode(unsigned contextId, int32_t code);
    static GraphicsNode* createForRegistry(unsigned contextId) { return new MathOneParamFunNode(contextId, 0); }
    static const CNodeType s_MathOneParamFunNodeInfo;
    int writeObject(Archive& archive) override;
    int readObject(Archive& archive) override;
    const CNodeType* getType() const override { return &s_MathOneParamFunNodeInfo; }
    GraphicsNode* simpleClone() override { return new MathOneParamFunNode(contextId(), code_); }
    int newEditorParam(_SF_Param* params) override;
    void onParamModify(_SF_Param* param) override;
    void checkAllLinkType() override;
    void execute() override;
    int onInSideCompile(CShaderCompiler* compiler, NodeOutput* out) override;
    void onFlushName();

private:
    bool isSplit() const { return code_ >= Fun_Vec2Split && code_ <= Fun_Vec4Split; }
    float x_ = 1.0f;
};

class MathThreeParamFunNode : public MathNode {
public:
    MathThreeParamFunNode(unsigned contextId, int32_t code);
    static GraphicsNode* createForRegistry(unsigned contextId) { return new MathThreeParamFunNode(contextId, 0); }
    static const CNodeType s_MathThreeParamFunNodeInfo;
    int writeObject(Archive& archive) override;
    int readObject(Archive& archive) override;
    const CNodeType* getType() const override { return &s_MathThreeParamFunNodeInfo; }
    GraphicsNode* simpleClone() override { return new MathThreeParamFunNode(contextId(), code_); }
    void checkAllLinkType() override;
    void execute() override;
    int onInSideCompile(CShaderCompiler* compiler, NodeOutput* out) override;
    void onFlushName();
};

class MathFourParamFunNode : public MathNode {
public:
    MathFourParamFunNode(unsigned contextId, int32_t code);
    static GraphicsNode* createForRegistry(unsigned contextId) { return new MathFourParamFunNode(contextId, 0); }
    static const CNodeType s_MathFourParamFunNodeInfo;
    int writeObject(Archive& archive) override;
    int readObject(Archive& archive) override;
    const CNodeType* getType() const override { return &s_MathFourParamFunNodeInfo; }
    GraphicsNode* simpleClone() override { return new MathFourParamFunNode(contextId(), code_); }
    void checkAllLinkType() override;
    void execute() override;
    int onInSideCompile(CShaderCompiler* compiler, NodeOutput* out) override;
    void onFlushName();
};

}  // namespace SaffraFilter
