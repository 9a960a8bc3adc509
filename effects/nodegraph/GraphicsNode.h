#pragma once
// The graph model of node-graph filters: nodes with typed input and output
// sockets, pull evaluation (reading an input runs the node behind it once
// per filter timestamp), node and output state bits, and the node-type
// records through which the engine's registry creates nodes by name.
//
// Values live in outputs: numbers in a zeroed buffer, or a texture pointer
// for texture outputs (taken from the context's pool when the output
// allocates it). Everything runs on the caller's GL thread.

#include <cstdint>
#include <string>
#include <vector>

#include "effects/engine/TCurve.h"
#include "effects/filters/Archive.h"
#include "effects/foundation/MathTypes.h"
#include "effects/foundation/SFTypes.h"
#include "effects/render/Program.h"

namespace SaffraFilter {

class Context;
class Texture;
class GraphicsFilter;
class GraphicsNode;
class NodeOutput;
class NodeProgramNode;
class CShaderCompiler;

// The socket kinds beyond the ones programs report.
constexpr EUniformDataType EUniformDataType_Other = static_cast<EUniformDataType>(8);
constexpr EUniformDataType EUniformDataType_LinkAll = static_cast<EUniformDataType>(9);
constexpr int kUniformDataTypeCount = 10;

extern const int g_szGraphicsDataSize[kUniformDataTypeCount];
extern const char* const g_szGraphicsDataName[kUniformDataTypeCount];
extern const char* const g_szGraphicsDataPreName[kUniformDataTypeCount];

enum ENodeState : uint32_t {
    ENodeState_Debug = 1,
    ENodeState_Failed = 2,
    ENodeState_Visited = 0x80,
};

enum ENodeOutState : uint32_t {
    ENodeOutState_Visit = 1,
    ENodeOutState_Inline = 2,
    ENodeOutState_CPU = 4,
};

class NodeInput {
public:
    NodeInput(EUniformDataType type, int32_t num, GraphicsNode* node, const std::string& name);
    ~NodeInput();
    NodeInput(const NodeInput&) = delete;
    NodeInput& operator=(const NodeInput&) = delete;

    // Links to `output` (null unlinks); nothing when already linked to it.
    void setOutput(NodeOutput* output);
    NodeOutput* getOutput() const { return output_; }
    GraphicsNode* getParent() const { return node_; }
    const std::string& getName() const { return name_; }
    const std::string& getTypeStr() const { return typeStr_; }
    const std::string& getPreTypeStr() const { return preStr_; }
    bool isLinkAllType() const { return linkAll_; }
    // A linked link-all input takes the linked output's type and count.
    EUniformDataType getType() const;
    int32_t getNum() const;
    // The value behind the link (running the node behind it once), or null:
    // unlinked, or a link-all output whose resolved type or count differs
    // from this input's (that node is then marked failed).
    void* getData();
    Texture* getTex();
    void setRegOffset(int32_t v) { regOffset_ = v; }
    int32_t getRegOffset() const { return regOffset_; }
    void setRegMask(int32_t v) { regMask_ = v; }
    int32_t getRegMask() const { return regMask_; }

private:
    NodeOutput* output_ = nullptr;
    EUniformDataType type_;
    int32_t num_;
    GraphicsNode* node_;
    std::string name_, typeStr_, preStr_;
    int32_t regOffset_ = 0, regMask_ = 0;
    bool linkAll_;
};

class NodeOutput {
public:
    NodeOutput(EUniformDataType type, int32_t num, GraphicsNode* node, const std::string& name, uint32_t outState);
    ~NodeOutput();
    NodeOutput(const NodeOutput&) = delete;
    NodeOutput& operator=(const NodeOutput&) = delete;

    // Runs the owning node once and returns the buffer.
    void* getData();
    // Runs the owning node once; the texture of a Tex2D output, else null.
    Texture* getTex();
    void setData(const void* data);
    // A Tex2D output holding a texture it allocated returns it first.
    void setTex(Texture* texture);
    // Keeps a texture already allocated; else takes one of that size from
    // the parent filter (0: the filter's input size).
    void allocTex(unsigned width, unsigned height);
    void freeTex();
    bool isAlloc() const { return allocated_; }
    uint8_t* getBuf() { return buffer_.data(); }
    size_t bufSize() const { return buffer_.size(); }
    GraphicsNode* getParent() const { return node_; }
    const std::string& getName() const { return name_; }
    void setName(const std::string& name) { name_ = name; }
    EUniformDataType getType() const { return type_; }
    int32_t getNum() const { return num_; }
    bool isLinkAllType() const { return linkAll_; }
    const std::string& getTypeStr() const { return typeStr_; }
    const std::string& getPreTypeStr() const { return preStr_; }
    void setType(EUniformDataType type, int32_t num);
    void connectInput(NodeInput* input);
    void disconnectInput(NodeInput* input);
    NodeInput* getInput(size_t i) const { return i < inputs_.size() ? inputs_[i] : nullptr; }
    size_t linkedInputCount() const { return inputs_.size(); }
    void enableOutState(uint32_t bits) { outState_ |= bits; }
    void disableOutState(uint32_t bits) { outState_ &= ~bits; }
    uint32_t getSelfOutState() const { return outState_; }
    // The AND of the out states of this output and everything upstream of
    // its node, each taken with the walk's mark (bit 1) set; a cycle does
    // not change the result.
    uint32_t getOutStateWithLink();
    // The texture pointer held in the buffer of a texture output.
    Texture* heldTexture() const;

private:
    void rebuildStrings();

    GraphicsNode* node_;
    std::vector<NodeInput*> inputs_;
    EUniformDataType type_;
    int32_t num_;
    std::vector<uint8_t> buffer_;
    std::string name_, typeStr_, preStr_;
    bool allocated_ = false;
    bool linkAll_;
    uint32_t outState_;
};

using GraphicsNodeCreate = GraphicsNode* (*)(unsigned contextId);

// One record per node class: its type name and create function.
class CNodeType {
public:
    CNodeType(const char* name, GraphicsNodeCreate create) : name_(name), create_(create) {}
    const char* getName() const { return name_; }
    GraphicsNode* createNode(unsigned contextId) const { return create_(contextId); }
    // Through the engine's registry; an unregistered name logs and gives null.
    static GraphicsNode* createNode(const char* typeName, unsigned contextId);

private:
    const char* name_;
    GraphicsNodeCreate create_;
};

template <typename Node>
GraphicsNode* CreateFunNode(unsigned contextId) {
    return Node::createForRegistry(contextId);
}

class GraphicsNode : public Archive::Serializable {
public:
    explicit GraphicsNode(unsigned contextId);
    ~GraphicsNode() override;
    GraphicsNode(const GraphicsNode&) = delete;
    GraphicsNode& operator=(const GraphicsNode&) = delete;

    int writeObject(Archive& archive) override;
    int readObject(Archive& archive) override;
    virtual const CNodeType* getType() const { return nullptr; }
    virtual GraphicsNode* simpleClone() { return nullptr; }
    virtual const std::string& getName() const { return name_; }
    virtual void setParent(GraphicsFilter* parent) { parent_ = parent; }
    // The editor's parameters of the node, appended to the caller's array
    // from the index the base returns; the result is the new count.
    virtual int newEditorParam(_SF_Param*) { return 0; }
    // Frees the value records newEditorParam made, up to the first entry
    // without one.
    virtual void delEditorParam(_SF_Param* params);
    virtual void onParamModify(_SF_Param*) {}
    virtual void onNodeLinkFlash() {}
    virtual void onRegisterGraphicsEditor() {}
    virtual void addCopyNodeOut(Texture* target) { copyOut_.push_back(target); }
    virtual void onFlashCache() {}
    virtual void setTime(uint64_t t) { stamp_ = t; }
    virtual void doNodeGraphisGlOper() {}
    // Key-frame curves an editor attaches to the node's float and colour
    // values; nodes without them have none.
    virtual TCurve<float>* getFloatCurve(int) { return nullptr; }
    virtual TCurve<Vec4f>* getColorCurve(int) { return nullptr; }
    virtual int getCurveIndexIfCanAttacheCurve(const char*) const { return -1; }
    virtual void setFloatParamIsCurve(int, bool) {}
    virtual void setColorParamIsCurve(int, bool) {}
    virtual int compile(CShaderCompiler* compiler, NodeOutput* out);
    // Checks the types along every link upstream; a cycle is walked once.
    virtual void checkAllLinkType();
    virtual void initLink();
    virtual void clearCompileCache();
    virtual void compileDebugProgram();
    virtual void execute() {}
    virtual int onInSideCompile(CShaderCompiler*, NodeOutput*) { return -1; }

    // Runs the node at most once per filter timestamp.
    void exeOnce();
    NodeInput* GetInput(size_t i) const { return i < inputs_.size() ? inputs_[i] : nullptr; }
    NodeOutput* GetOutput(size_t i) const { return i < outputs_.size() ? outputs_[i] : nullptr; }
    size_t GetInputSize() const { return inputs_.size(); }
    size_t GetOutputSize() const { return outputs_.size(); }
    NodeInput* findInput(const std::string& name) const;
    NodeOutput* findOutput(const std::string& name) const;
    void AddInput(NodeInput* input) { inputs_.push_back(input); }
    void AddOutput(NodeOutput* output) { outputs_.push_back(output); }
    void deleteInputs();
    void deleteOutputs();
    uint32_t getNodeState() const { return state_; }
    void enableNodeState(uint32_t bits) { state_ |= bits; }
    void disableNodeState(uint32_t bits) { state_ &= ~bits; }
    void setPos(const Vec2f& p) { pos_ = p; }
    Vec2f getPos() const { return pos_; }
    void setIndex(uint32_t i) { index_ = i; }
    uint32_t getIndex() const { return index_; }
    GraphicsFilter* getParent() const { return parent_; }
    const std::string& getCaption() const { return caption_; }
    bool isRuning() const { return running_; }
    uint64_t lastRunStamp() const { return stamp_; }
    unsigned contextId() const { return contextId_; }
    Context* context() const;
    NodeProgramNode* programNode() const { return program_; }
    NodeProgramNode* debugProgramNode() const { return debugProgram_; }
    void setName(const std::string& name) { name_ = name; }

protected:
    // Editor parameter entries at params[at]; each returns at + 1.
    static int addEditorParamf(_SF_Param* params, int at, const char* name, float min, float max, float value,
                               int32_t curve = -1);
    static int addEditorParami(_SF_Param* params, int at, const char* name, int32_t min, int32_t max, int32_t value);
    static int addEditorParamBool(_SF_Param* params, int at, const char* name, bool value);
    static int addEditorParamRes(_SF_Param* params, int at, const char* name, uint32_t resType,
                                 const std::string& value);
    static int addEditorParamColor(_SF_Param* params, int at, const char* name, const float value[4], int32_t curve);
    static int addEditorParamEnum(_SF_Param* params, int at, const char* name, int32_t value,
                                  const std::vector<std::string>& items);
    // An entry of the kind without a value record.
    static int addEditorParamEntry(_SF_Param* params, int at, const char* name, int32_t kind);

    std::string name_;
    std::string caption_;
    NodeProgramNode* program_ = nullptr;
    NodeProgramNode* debugProgram_ = nullptr;

private:
    void checkLinks(std::vector<GraphicsNode*>& seen);
    void compileUpstream(NodeOutput* out);
    friend class GraphicsFilterTemplate;

    uint64_t stamp_ = ~0ull;
    std::vector<NodeInput*> inputs_;
    std::vector<NodeOutput*> outputs_;
    std::vector<Texture*> copyOut_;
    GraphicsFilter* parent_ = nullptr;
    unsigned contextId_;
    Vec2f pos_;
    uint32_t index_ = 0;
    uint32_t state_ = 0;
    bool running_ = false;
};

}  // namespace SaffraFilter
