#include "effects/nodegraph/SamplerNodes.h"

#include <cmath>
#include <cstring>

#include "effects/foundation/MathTypes.h"
#include "effects/nodegraph/ShaderCompiler.h"

namespace SaffraFilter {

const CNodeType TexSamplerNode::s_TexSamplerNodeInfo("TexSamplerNode", &CreateFunNode<TexSamplerNode>);
const CNodeType TransformNode::s_TransformNodeInfo("TransformNode", &CreateFunNode<TransformNode>);

namespace {
const char* const kTransformKeys[5] = {"ScaleX", "ScaleY", "RotateAngle", "TranslationX", "TranslationY"};
}

TexSamplerNode::TexSamplerNode(unsigned contextId, EUniformDataType samplerType)
    : GraphicsNode(contextId), samplerType_(samplerType) {
    new NodeOutput(EUniformDataType_Float, 4, this, "RGB", ENodeOutState_Inline);
    onFlushName();
}

void TexSamplerNode::onFlushName() {
    // A sampler of any other type has nothing to sample: no inputs, and the
    // name it had.
    deleteInputs();
    if (samplerType_ != EUniformDataType_Tex2D && samplerType_ != EUniformDataType_TexCube) return;
    const bool cube = samplerType_ == EUniformDataType_TexCube;
    new NodeInput(samplerType_, 1, this, "tex");
    new NodeInput(EUniformDataType_Float, cube ? 3 : 2, this, "uv");
    name_ = cube ? "SamplerCube" : "Sampler2D";
}

int TexSamplerNode::onInSideCompile(CShaderCompiler* c, NodeOutput*) {
    NodeInput* tex = findInput("tex");
    NodeInput* uv = findInput("uv");
    const int t = tex ? c->compile(tex) : -1;
    const int u = uv ? c->compile(uv) : -1;
    return c->textureSample(t, u, -1, -1);
}

int TexSamplerNode::writeObject(Archive& a) {
    GraphicsNode::writeObject(a);
    a.writeInt32("SamplerType", samplerType_);
    return 0;
}

int TexSamplerNode::readObject(Archive& a) {
    GraphicsNode::readObject(a);
    samplerType_ = static_cast<EUniformDataType>(a.readInt32("SamplerType", samplerType_));
    onFlushName();
    return 0;
}

TransformNode::TransformNode(unsigned contextId) : GraphicsNode(contextId) {
    name_ = "Transform";
    new NodeOutput(EUniformDataType_Float, 16, this, "out", ENodeOutState_Inline | ENodeOutState_CPU);
    for (const char* n : {"Scale X", "Scale Y", "Rotate", "Translation X", "Translation Y"})
        new NodeInput(EUniformDataType_Float, 1, this, n);
}

int TransformNode::newEditorParam(_SF_Param* params) {
    static const float kMax[5] = {10, 10, 360, 10, 10};
    int at = GraphicsNode::newEditorParam(params);
    for (int i = 0; i < 5; ++i) at = addEditorParamf(params, at, kTransformKeys[i], 0, kMax[i], defaults_[i]);
    return at;
}

void TransformNode::onParamModify(_SF_Param* param) {
    if (param == nullptr || param->data == nullptr) return;
    for (int i = 0; i < 5; ++i)
        if (strcmp(param->name, kTransformKeys[i]) == 0) defaults_[i] = static_cast<_SF_Paramf*>(param->data)->val;
}

void TransformNode::execute() {
    float v[5];
    for (int i = 0; i < 5; ++i) {
        const auto* d = static_cast<const float*>(GetInput(size_t(i))->getData());
        v[i] = d ? *d : defaults_[i];
    }
    const float h = v[2] * 0.5f * 0.017453292f;
    const Matrix4f m = Matrix4f::TRS(Vec3f(v[3], v[4], 0.0f), Quaternion(0.0f, 0.0f, std::sin(h), std::cos(h)),
                                     Vec3f(v[0], v[1], 1.0f));
    GetOutput(0)->setData(m.m);
}

int TransformNode::writeObject(Archive& a) {
    GraphicsNode::writeObject(a);
    for (int i = 0; i < 5; ++i) a.writeFloat(kTransformKeys[i], defaults_[i]);
    return 0;
}

int TransformNode::readObject(Archive& a) {
    GraphicsNode::readObject(a);
    for (int i = 0; i < 5; ++i) defaults_[i] = a.readFloat(kTransformKeys[i], defaults_[i]);
    return 0;
}

}  // namespace SaffraFilter
