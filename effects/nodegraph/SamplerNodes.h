#pragma once
// TexSamplerNode samples a 2D or cube texture at given coordinates; it
// exists only as shader code. TransformNode builds a 4x4 matrix from a 2D
// scale, a rotation about z in degrees and a 2D translation; it exists only
// as a CPU value, which shaders read as a uniform matrix.

#include "effects/nodegraph/GraphicsNode.h"

namespace SaffraFilter {

class TexSamplerNode : public GraphicsNode {
public:
    TexSamplerNode(unsigned contextId, EUniformDataType samplerType);
    static GraphicsNode* createForRegistry(unsigned contextId) {
        return new TexSamplerNode(contextId, EUniformDataType_Tex2D);
    }
    static const CNodeType s_TexSamplerNodeInfo;
    int writeObject(Archive& archive) override;
    int readObject(Archive& archive) override;
    const CNodeType* getType() const override { return &s_TexSamplerNodeInfo; }
    GraphicsNode* simpleClone() override { return new TexSamplerNode(contextId(), samplerType_); }
    // No CPU value: any CPU evaluation that reaches the node fails.
    void execute() override { enableNodeState(ENodeState_Failed); }
    int onInSideCompile(CShaderCompiler* compiler, NodeOutput* out) override;
    void onFlushName();

private:
    EUniformDataType samplerType_;
};

class TransformNode : public GraphicsNode {
public:
    explicit TransformNode(unsigned contextId);
    static GraphicsNode* createForRegistry(unsigned contextId) { return new TransformNode(contextId); }
    static const CNodeType s_TransformNodeInfo;
    int writeObject(Archive& archive) override;
    int readObject(Archive& archive) override;
    const CNodeType* getType() const override { return &s_TransformNodeInfo; }
    GraphicsNode* simpleClone() override { return new TransformNode(contextId()); }
    int newEditorParam(_SF_Param* params) override;
    void onParamModify(_SF_Param* param) override;
    void execute() override;

private:
    // scale x, scale y, rotation (degrees), translation x, translation y
    float defaults_[5] = {1.0f, 1.0f, 0.0f, 0.0f, 0.0f};
};

}  // namespace SaffraFilter
