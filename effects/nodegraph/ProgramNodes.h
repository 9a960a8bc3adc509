#pragma once
// Graph nodes that draw with GL programs.
//
// NodeProgramCodeNode supplies the built-in per-vertex values expressions
// start from (UV0, UV1, Pos). NodeProgramNode builds a program from code
// the shader compiler wrote (stored in the template) and draws it over the
// full-screen quad into a texture, packing its CPU-side inputs into vec4
// register arrays every frame. ProgramNode draws with a built-in pass,
// PathProgramNode with a vertex and a pixel shader file of the effect, and
// MeshNode draws a model node with view and projection matrices; these
// three take one input per active uniform of their program.

#include <cstdint>
#include <string>
#include <vector>

#include "effects/nodegraph/GraphicsNode.h"
#include "effects/nodegraph/ShaderCompiler.h"

namespace SaffraFilter {

class Program;

enum ENodeProgramCodeType : int32_t { NodeProgramCode_UV0 = 0, NodeProgramCode_UV1 = 1, NodeProgramCode_Pos = 2 };

class NodeProgramCodeNode : public GraphicsNode {
public:
    NodeProgramCodeNode(unsigned contextId, int32_t code);
    static GraphicsNode* createForRegistry(unsigned contextId) { return new NodeProgramCodeNode(contextId, 0); }
    static const CNodeType s_NodeProgramCodeNodeInfo;
    int writeObject(Archive& archive) override;
    int readObject(Archive& archive) override;
    const CNodeType* getType() const override { return &s_NodeProgramCodeNodeInfo; }
    GraphicsNode* simpleClone() override { return new NodeProgramCodeNode(contextId(), code_); }
    void execute() override {}
    int onInSideCompile(CShaderCompiler* compiler, NodeOutput* out) override;
    void onFlushName();
    int32_t code() const { return code_; }

private:
    int32_t code_;
};

struct SNodeProgramLinkInfo {
    uint32_t nodeIndex = 0;
    std::string inputName;
    uint32_t regOffset = 0;
    uint32_t regMask = 0;
};

class NodeProgramNode : public GraphicsNode {
public:
    explicit NodeProgramNode(unsigned contextId);
    ~NodeProgramNode() override;
    static GraphicsNode* createForRegistry(unsigned contextId) { return new NodeProgramNode(contextId); }
    static const CNodeType s_NodeProgramNodeInfo;
    // The fixed shader texts the stored code goes into.
    static const char* vertexTemplate();
    static const char* pixelTemplate();

    int writeObject(Archive& archive) override;
    int readObject(Archive& archive) override;
    const CNodeType* getType() const override { return &s_NodeProgramNodeInfo; }
    GraphicsNode* simpleClone() override { return new NodeProgramNode(contextId()); }
    // Compiles the node's own inputs (the compiler argument is not used).
    int compile(CShaderCompiler* compiler, NodeOutput* out) override;
    // Builds the pixel program for another node's expression.
    int compile(GraphicsNode* node, NodeOutput* out);
    void initLink() override;
    void execute() override;
    bool compileProgram();

    const std::string& vertexCode() const { return vscode_; }
    const std::string& pixelCode() const { return pscode_; }
    const std::string& positionExpression() const { return vsOut1_; }
    const std::string& texCoordExpression() const { return vsOut2_; }
    const std::string& pixelExpression() const { return psOut1_; }
    int32_t vertexRegisterCount() const { return vregusednum_; }
    int32_t pixelRegisterCount() const { return regusednum_; }
    Program* program() const { return program_; }
    const std::vector<SProgramInputInfo>& pixelBindings() const { return psParams_; }
    const std::vector<SProgramInputInfo>& textureBindings() const { return texParams_; }
    // The full sources compileProgram builds.
    std::string vertexSource() const;
    std::string pixelSource() const;

private:
    void pack(const std::vector<SProgramInputInfo>& bindings);

    std::string vscode_, pscode_, vsOut1_ = "aPosition", vsOut2_ = "aTextureCoord", psOut1_;
    bool recompile_ = true;
    int32_t vregusednum_ = 0, regusednum_ = 0;
    std::vector<float> uniforms_;
    Program* program_ = nullptr;
    std::vector<SProgramInputInfo> vsParams_, psParams_, texParams_;
    std::vector<SNodeProgramLinkInfo> storedVs_, storedPs_, storedTex_;
};

class ProgramNode : public GraphicsNode {
public:
    ProgramNode(unsigned contextId, const char* passName);
    ~ProgramNode() override;
    static GraphicsNode* createForRegistry(unsigned contextId) { return new ProgramNode(contextId, nullptr); }
    static const CNodeType s_ProgramNodeInfo;
    int writeObject(Archive& archive) override;
    int readObject(Archive& archive) override;
    const CNodeType* getType() const override { return &s_ProgramNodeInfo; }
    GraphicsNode* simpleClone() override { return new ProgramNode(contextId(), passName_.c_str()); }
    int newEditorParam(_SF_Param* params) override;
    void onParamModify(_SF_Param* param) override;
    void doNodeGraphisGlOper() override;
    void execute() override;
    virtual void setProgramName(const char* name);
    virtual void setProgram(Program* program) { program_ = program; }
    virtual void onRender();
    virtual void initUniformInfo();
    Program* program() const { return program_; }
    const std::vector<SUniformInfo>& uniforms() const { return uniforms_; }

protected:
    void onApplyProgramUniform();
    void addFixedInputs();
    void addUniformInputs(bool skipModelMatrices);
    // The output takes the linked target or its own pooled texture of w x h
    // (its own one cleared); bound, with the viewport set. Null: nothing to
    // draw into.
    Texture* beginTarget(Texture* target, int w, int h);

    Program* program_ = nullptr;
    std::string passName_;
    int32_t texx_ = 0, texy_ = 0;
    bool blend_ = false;
    std::vector<SUniformInfo> uniforms_;
};

class PathProgramNode : public ProgramNode {
public:
    explicit PathProgramNode(unsigned contextId);
    ~PathProgramNode() override;
    static GraphicsNode* createForRegistry(unsigned contextId) { return new PathProgramNode(contextId); }
    static const CNodeType s_PathProgramNodeInfo;
    int writeObject(Archive& archive) override;
    int readObject(Archive& archive) override;
    const CNodeType* getType() const override { return &s_PathProgramNodeInfo; }
    GraphicsNode* simpleClone() override { return new PathProgramNode(contextId()); }
    int newEditorParam(_SF_Param* params) override;
    void onParamModify(_SF_Param* param) override;
    void doNodeGraphisGlOper() override;
    void setProgramName(const char*) override {}
    void setProgram(Program* program) override;
    void setProgramPath(const std::string& vsPath, const std::string& psPath);
    void hotUpdate();
    const std::string& getVsPath() const { return vsPath_; }
    const std::string& getPsPath() const { return psPath_; }

protected:
    std::string vsPath_, psPath_;
};

class MeshNode : public PathProgramNode {
public:
    explicit MeshNode(unsigned contextId);
    static GraphicsNode* createForRegistry(unsigned contextId) { return new MeshNode(contextId); }
    static const CNodeType s_MeshNodeInfo;
    const CNodeType* getType() const override { return &s_MeshNodeInfo; }
    GraphicsNode* simpleClone() override { return new MeshNode(contextId()); }
    void execute() override;
    // Sets the legacy engine camera from "viewMat" and "projMat" when they
    // give values, then draws the model node of "mesh" (every sub-material
    // drawn with this node's program, when it has one) at the filter's time;
    // without a model node the program covers the target with the shared
    // quad.
    void onRender() override;
    void initUniformInfo() override;
};

}  // namespace SaffraFilter
