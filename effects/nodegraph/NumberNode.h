#pragma once
// NumberNode: the graph's source of values. A constant, or a value exposed
// as parameters of the owning filter (when it feeds the graph's root), of
// one data type: one to four floats or integers, a 2D or cube texture
// loaded from a file, or a mesh. Float values can follow keyframe curves
// over the filter's duration. The display name doubles as the exposed
// parameter's name.

#include <cstdint>
#include <string>

#include "effects/engine/TCurve.h"
#include "effects/nodegraph/GraphicsNode.h"

namespace SaffraFilter {

class RendererTreeNode;
class Texture;

class NumberNode : public GraphicsNode {
public:
    NumberNode(unsigned contextId, EUniformDataType type, int32_t count, bool exposed);
    ~NumberNode() override;
    static GraphicsNode* createForRegistry(unsigned contextId) {
        return new NumberNode(contextId, EUniformDataType_Bool, 1, false);
    }
    static const CNodeType s_NumberNodeInfo;
    int writeObject(Archive& archive) override;
    int readObject(Archive& archive) override;
    const CNodeType* getType() const override { return &s_NumberNodeInfo; }
    GraphicsNode* simpleClone() override { return new NumberNode(contextId(), type_, count_, exposed_); }
    int newEditorParam(_SF_Param* params) override;
    void onParamModify(_SF_Param* param) override;
    void onNodeLinkFlash() override;
    void onRegisterGraphicsEditor() override;
    TCurve<float>* getFloatCurve(int i) override;
    TCurve<Vec4f>* getColorCurve(int i) override { return i == 0 ? &colorCurve_ : nullptr; }
    int getCurveIndexIfCanAttacheCurve(const char* name) const override;
    void setFloatParamIsCurve(int i, bool on) override;
    void setColorParamIsCurve(int i, bool on) override;
    void execute() override;

    void flashName();
    void insertParam();
    void setGraphicsDataType(EUniformDataType type) { type_ = type; }
    void setFloatValue(int i, float v);
    void setIntValue(int i, int32_t v);
    float floatValue(int i) const;
    void setRange(float min, float max) { min_ = min, max_ = max; }
    void setPath(const std::string& path) { path_ = path; }
    void setExposed(bool on) { exposed_ = on; }
    bool exposed() const { return exposed_; }
    // The model a Mesh value loaded (owned by the node), or null.
    RendererTreeNode* mesh() const { return mesh_; }

private:
    void releaseTexture();
    void bindTexture(const std::string& path);
    void releaseMesh();
    void renameParam(GraphicsFilter* filter, const std::string& renamed);
    void applyRange(GraphicsFilter* filter);
    void setMeshOutput(RendererTreeNode* mesh);
    // Loads the model on first use with a non-empty path and hands the
    // output a reference to it.
    void bindMesh(const std::string& path);

    bool exposed_;
    EUniformDataType type_;
    int32_t count_;
    uint32_t values_[4];
    float min_ = 0.0f, max_ = 1.0f;
    bool curve_[2] = {false, false};
    TCurve<float> curves_[2];
    TCurve<Vec4f> colorCurve_;
    std::string path_;
    int32_t wrap_ = 0;
    Texture* texture_ = nullptr;
    RendererTreeNode* mesh_ = nullptr;
    int links_[4] = {-1, -1, -1, -1};
    int linkKind_ = -1;
};

}  // namespace SaffraFilter
