#include "effects/nodegraph/GraphicsNode.h"

#include <algorithm>
#include <cstring>

#include "effects/engine/GraphicsEngine.h"
#include "effects/engine/SaffraFilter.h"
#include "effects/filters/FilterSupport.h"
#include "effects/foundation/Log.h"
#include "effects/nodegraph/GraphicsFilter.h"
#include "effects/nodegraph/ProgramNodes.h"
#include "effects/nodegraph/ShaderCompiler.h"
#include "effects/render/Context.h"
#include "effects/render/Texture.h"

namespace SaffraFilter {

const int g_szGraphicsDataSize[kUniformDataTypeCount] = {4, 4, 4, 4, 16, 8, 8, 8, 4, 64};
const char* const g_szGraphicsDataName[kUniformDataTypeCount] = {"Float", "Int",     "Bool", "Enum",  "Color",
                                                                 "Tex2D", "TexCube", "Mesh", "Other", ""};
const char* const g_szGraphicsDataPreName[kUniformDataTypeCount] = {"f",   "i",    "b",    "e", "c",
                                                                    "tex", "cube", "mesh", "o", ""};

namespace {
int typeIndex(EUniformDataType t) { return t >= 0 && t < kUniformDataTypeCount ? static_cast<int>(t) : 8; }

void typeStrings(EUniformDataType type, int32_t num, std::string* typeStr, std::string* preStr) {
    const int i = typeIndex(type);
    if (num != 1) {
        *typeStr = std::string(g_szGraphicsDataName[i]) + "[" + std::to_string(num) + "]";
        *preStr = std::string(g_szGraphicsDataPreName[i]) + std::to_string(num);
    } else {
        *typeStr = g_szGraphicsDataName[i];
        *preStr = g_szGraphicsDataPreName[i];
    }
}

size_t bufferSize(EUniformDataType type, int32_t num) {
    return size_t(g_szGraphicsDataSize[typeIndex(type)]) * size_t(num > 0 ? num : 0);
}
}  // namespace

// ------------------------------------------------------------ sockets

NodeInput::NodeInput(EUniformDataType type, int32_t num, GraphicsNode* node, const std::string& name)
    : type_(type), num_(num), node_(node), name_(name), linkAll_(type == EUniformDataType_LinkAll) {
    typeStrings(type, num, &typeStr_, &preStr_);
    if (node != nullptr) node->AddInput(this);
}

NodeInput::~NodeInput() { setOutput(nullptr); }

void NodeInput::setOutput(NodeOutput* output) {
    if (output == output_) return;
    if (output_ != nullptr) output_->disconnectInput(this);
    output_ = output;
    if (output_ != nullptr) output_->connectInput(this);
}

EUniformDataType NodeInput::getType() const { return linkAll_ && output_ ? output_->getType() : type_; }
int32_t NodeInput::getNum() const { return linkAll_ && output_ ? output_->getNum() : num_; }

void* NodeInput::getData() {
    if (output_ == nullptr) return nullptr;
    void* data = output_->getData();
    if (output_->isLinkAllType() && !linkAll_ && (output_->getType() != type_ || output_->getNum() != num_)) {
        output_->getParent()->enableNodeState(ENodeState_Failed);
        return nullptr;
    }
    return data;
}

Texture* NodeInput::getTex() { return output_ ? output_->getTex() : nullptr; }

NodeOutput::NodeOutput(EUniformDataType type, int32_t num, GraphicsNode* node, const std::string& name,
                       uint32_t outState)
    : node_(node),
      type_(type),
      num_(num),
      buffer_(bufferSize(type, num), 0),
      name_(name),
      linkAll_(type == EUniformDataType_LinkAll),
      outState_(outState) {
    rebuildStrings();
    if (node != nullptr) node->AddOutput(this);
}

NodeOutput::~NodeOutput() {
    while (!inputs_.empty()) inputs_.front()->setOutput(nullptr);
    freeTex();
}

void NodeOutput::rebuildStrings() { typeStrings(type_, num_, &typeStr_, &preStr_); }

void* NodeOutput::getData() {
    if (node_ != nullptr) node_->exeOnce();
    return buffer_.data();
}

Texture* NodeOutput::heldTexture() const {
    if (type_ != EUniformDataType_Tex2D && type_ != EUniformDataType_TexCube) return nullptr;
    Texture* t = nullptr;
    if (buffer_.size() >= sizeof t) memcpy(&t, buffer_.data(), sizeof t);
    return t;
}

Texture* NodeOutput::getTex() {
    if (node_ != nullptr) node_->exeOnce();
    return type_ == EUniformDataType_Tex2D ? heldTexture() : nullptr;
}

void NodeOutput::setData(const void* data) {
    if (data != nullptr && !buffer_.empty()) memcpy(buffer_.data(), data, buffer_.size());
}

void NodeOutput::setTex(Texture* texture) {
    if (buffer_.size() < sizeof texture) return;
    if (type_ == EUniformDataType_Tex2D && allocated_) freeTex();
    memcpy(buffer_.data(), &texture, sizeof texture);
}

void NodeOutput::allocTex(unsigned width, unsigned height) {
    if (type_ != EUniformDataType_Tex2D) return;
    if (node_ != nullptr) node_->exeOnce();
    if (allocated_ && heldTexture() != nullptr) return;
    GraphicsFilter* filter = node_ ? node_->getParent() : nullptr;
    if (filter == nullptr) return;
    Texture* t = filter->allocTex(width, height);
    memcpy(buffer_.data(), &t, sizeof t);
    allocated_ = t != nullptr;
}

void NodeOutput::freeTex() {
    if (type_ != EUniformDataType_Tex2D || !allocated_) return;
    Texture* t = heldTexture();
    GraphicsFilter* filter = node_ ? node_->getParent() : nullptr;
    if (t != nullptr && filter != nullptr) filter->freeTex(t);
    Texture* none = nullptr;
    memcpy(buffer_.data(), &none, sizeof none);
    allocated_ = false;
}

void NodeOutput::setType(EUniformDataType type, int32_t num) {
    // A texture taken from the pool goes back before its pointer is zeroed.
    freeTex();
    type_ = type, num_ = num;
    buffer_.assign(bufferSize(type, num), 0);
    if (!linkAll_) rebuildStrings();
}

void NodeOutput::connectInput(NodeInput* input) {
    if (std::find(inputs_.begin(), inputs_.end(), input) == inputs_.end()) inputs_.push_back(input);
}

void NodeOutput::disconnectInput(NodeInput* input) {
    auto it = std::find(inputs_.begin(), inputs_.end(), input);
    if (it != inputs_.end()) inputs_.erase(it);
}

uint32_t NodeOutput::getOutStateWithLink() {
    if (outState_ & ENodeOutState_Visit) return ~0u;
    outState_ |= ENodeOutState_Visit;
    uint32_t state = outState_;
    if (node_ != nullptr)
        for (size_t i = 0; i < node_->GetInputSize(); ++i)
            if (NodeOutput* up = node_->GetInput(i)->getOutput()) state &= up->getOutStateWithLink();
    outState_ &= ~ENodeOutState_Visit;
    // Taken while the mark was set, on this output and on every one walked
    // upstream: the mark is part of the answer (callers look at the CPU bit).
    return state;
}

// ------------------------------------------------------------ node types

GraphicsNode* CNodeType::createNode(const char* typeName, unsigned contextId) {
    GraphicsEngine* engine = GetGraphicsEngine();
    const GraphicsNodeRegInfo* info = engine ? engine->getGraphicsNodeRegInfo(typeName) : nullptr;
    if (info == nullptr) {
        _LogError("SaffraFilter", "CNodeType::createNode failed, can't find node type: %s", typeName ? typeName : "");
        return nullptr;
    }
    return info->createFunc(contextId);
}

// ------------------------------------------------------------ nodes

GraphicsNode::GraphicsNode(unsigned contextId) : contextId_(contextId) {}

GraphicsNode::~GraphicsNode() {
    deleteInputs();
    deleteOutputs();
    delete program_;
    delete debugProgram_;
}

void GraphicsNode::deleteInputs() {
    for (NodeInput* i : inputs_) delete i;
    inputs_.clear();
}

void GraphicsNode::deleteOutputs() {
    for (NodeOutput* o : outputs_) delete o;
    outputs_.clear();
}

Context* GraphicsNode::context() const {
    GraphicsEngine* engine = GetGraphicsEngine();
    return engine ? engine->getContext(contextId_) : nullptr;
}

NodeInput* GraphicsNode::findInput(const std::string& name) const {
    for (NodeInput* i : inputs_)
        if (i->getName() == name) return i;
    return nullptr;
}

NodeOutput* GraphicsNode::findOutput(const std::string& name) const {
    for (NodeOutput* o : outputs_)
        if (o->getName() == name) return o;
    return nullptr;
}

void GraphicsNode::exeOnce() {
    const uint64_t now = parent_->timestamp();
    if (stamp_ == now || (state_ & ENodeState_Failed)) return;
    running_ = true;
    stamp_ = now;
    if (program_ != nullptr) {
        program_->exeOnce();
        if (!outputs_.empty()) {
            if (outputs_[0]->isLinkAllType()) outputs_[0]->setType(EUniformDataType_Tex2D, 1);
            NodeOutput* programOut = program_->GetOutput(0);
            outputs_[0]->setTex(programOut ? programOut->heldTexture() : nullptr);
        }
    } else {
        execute();
    }
    running_ = false;
    if (outputs_.empty()) return;
    // Only a 2D value is a texture to copy or show; a cube map is not one.
    Texture* value = outputs_[0]->getType() == EUniformDataType_Tex2D ? outputs_[0]->heldTexture() : nullptr;
    if (debugProgram_ == nullptr && value == nullptr) return;
    Context* ctx = context();
    if (ctx != nullptr && value != nullptr) {
        for (Texture* target : copyOut_) ctx->copyTexture(value, target);
        copyOut_.clear();
    }
    if ((state_ & ENodeState_Debug) && parent_->getDebugTex() != nullptr && parent_->isDebug() && ctx != nullptr) {
        Texture* shown = value;
        if (debugProgram_ != nullptr) {
            debugProgram_->exeOnce();
            shown = debugProgram_->GetOutput(0)->heldTexture();
        }
        if (shown != nullptr) ctx->copyTexture(shown, parent_->getDebugTex());
    }
}

int GraphicsNode::compile(CShaderCompiler* compiler, NodeOutput* out) {
    if (compiler != nullptr) {
        const int r = onInSideCompile(compiler, out);
        if (r == -1 || compiler->isCompilerError()) {
            enableNodeState(ENodeState_Failed);
            return r;
        }
        disableNodeState(ENodeState_Failed);
        const EMaterialValueType t = compiler->getParameterType(r);
        if ((t & MCT_Float) != 0 && out != nullptr && out->isLinkAllType()) {
            if (program_ != nullptr) {
                out->setType(EUniformDataType_Tex2D, 1);
            } else {
                const int n = GetNumComponents(t);
                out->setType(EUniformDataType_Float, n == 16 || (n >= 1 && n <= 4) ? n : 0);
            }
        }
        return r;
    }
    // The graph-level pass visits each node once, so a link cycle ends.
    static thread_local std::vector<GraphicsNode*>* visiting = nullptr;
    std::vector<GraphicsNode*> own;
    const bool top = visiting == nullptr;
    if (top) visiting = &own;
    if (std::find(visiting->begin(), visiting->end(), this) == visiting->end()) {
        visiting->push_back(this);
        if (out != nullptr && (out->getSelfOutState() & ENodeOutState_Inline) &&
            !(out->getOutStateWithLink() & ENodeOutState_CPU)) {
            if (program_ == nullptr) {
                program_ = new NodeProgramNode(contextId_);
                program_->setParent(parent_);
            }
            program_->compile(this, out);
        } else {
            compileUpstream(out);
        }
    }
    if (top) visiting = nullptr;
    return -1;
}

void GraphicsNode::compileUpstream(NodeOutput*) {
    for (NodeInput* in : inputs_)
        if (NodeOutput* up = in->getOutput()) up->getParent()->compile(nullptr, up);
}

void GraphicsNode::checkLinks(std::vector<GraphicsNode*>& seen) {
    if (std::find(seen.begin(), seen.end(), this) != seen.end()) return;
    seen.push_back(this);
    for (NodeInput* in : inputs_)
        if (NodeOutput* up = in->getOutput()) up->getParent()->checkLinks(seen);
    // Each class checks its own inputs after the nodes behind them.
    checkAllLinkType();
}

void GraphicsNode::checkAllLinkType() {
    // The base only walks upstream (once per node, cycles included); classes
    // with typed inputs override this and run after their upstream nodes.
    static thread_local int depth = 0;
    if (depth > 0) return;
    ++depth;
    std::vector<GraphicsNode*> seen{this};
    for (NodeInput* in : inputs_)
        if (NodeOutput* up = in->getOutput()) up->getParent()->checkLinks(seen);
    --depth;
}

void GraphicsNode::initLink() {
    if (program_ != nullptr) program_->initLink();
}

void GraphicsNode::clearCompileCache() {
    delete program_;
    delete debugProgram_;
    program_ = debugProgram_ = nullptr;
}

void GraphicsNode::compileDebugProgram() {
    if (!(state_ & ENodeState_Debug) || outputs_.empty() || outputs_[0]->getType() == EUniformDataType_Tex2D ||
        debugProgram_ != nullptr)
        return;
    debugProgram_ = new NodeProgramNode(contextId_);
    debugProgram_->setParent(parent_);
    debugProgram_->compile(this, outputs_[0]);
}

// ------------------------------------------------------------ editor parameters

namespace {
template <typename Record>
int addEntry(_SF_Param* params, int at, const char* name, int32_t kind, Record* record) {
    _SF_Param& p = params[at];
    CopyText(p.name, name);
    p.type = kind;
    p.data = record;
    if (record != nullptr) CopyText(record->name, name);
    return at + 1;
}
}  // namespace

int GraphicsNode::addEditorParamf(_SF_Param* params, int at, const char* name, float min, float max, float value,
                                  int32_t curve) {
    auto* r = new _SF_Paramf{};
    r->min = min, r->max = max, r->val = r->def = value, r->curve = curve;
    return addEntry(params, at, name, SF_ParamType_Float, r);
}

int GraphicsNode::addEditorParami(_SF_Param* params, int at, const char* name, int32_t min, int32_t max,
                                  int32_t value) {
    auto* r = new _SF_Parami{};
    r->min = min, r->max = max, r->val = r->def = value;
    return addEntry(params, at, name, SF_ParamType_Int, r);
}

int GraphicsNode::addEditorParamBool(_SF_Param* params, int at, const char* name, bool value) {
    auto* r = new _SF_ParamBool{};
    r->val = r->def = value ? 1 : 0;
    return addEntry(params, at, name, SF_ParamType_Bool, r);
}

int GraphicsNode::addEditorParamRes(_SF_Param* params, int at, const char* name, uint32_t resType,
                                    const std::string& value) {
    auto* r = new _SF_ParamRes{};
    r->resType = resType;
    CopyText(r->resName, value);
    return addEntry(params, at, name, SF_ParamType_Res, r);
}

int GraphicsNode::addEditorParamColor(_SF_Param* params, int at, const char* name, const float value[4],
                                      int32_t curve) {
    auto* r = new _SF_ParamColor{};
    memcpy(r->val, value, sizeof r->val);
    memcpy(r->def, value, sizeof r->def);
    r->curve = curve;
    return addEntry(params, at, name, SF_ParamType_Color, r);
}

int GraphicsNode::addEditorParamEnum(_SF_Param* params, int at, const char* name, int32_t value,
                                     const std::vector<std::string>& items) {
    auto* r = new _SF_ParamEnum{};
    r->val = r->def = value;
    r->count = static_cast<uint32_t>(std::min<size_t>(items.size(), 40));
    for (uint32_t i = 0; i < r->count; ++i) CopyText(r->items[i], items[i]);
    return addEntry(params, at, name, SF_ParamType_Enum, r);
}

int GraphicsNode::addEditorParamEntry(_SF_Param* params, int at, const char* name, int32_t kind) {
    return addEntry(params, at, name, kind, static_cast<_SF_Paramf*>(nullptr));
}

namespace {
template <typename Record>
bool freeAs(void* data) {
    delete static_cast<Record*>(data);
    return true;
}

// Frees a value record of the kinds the editor entries carry; records of
// other kinds are not the node's to free.
bool freeRecord(int32_t kind, void* data) {
    switch (kind) {
        case SF_ParamType_Float:
            return freeAs<_SF_Paramf>(data);
        case SF_ParamType_Int:
            return freeAs<_SF_Parami>(data);
        case SF_ParamType_Bool:
            return freeAs<_SF_ParamBool>(data);
        case SF_ParamType_Enum:
            return freeAs<_SF_ParamEnum>(data);
        case SF_ParamType_Color:
            return freeAs<_SF_ParamColor>(data);
        case SF_ParamType_Res:
            return freeAs<_SF_ParamRes>(data);
        case SF_ParamType_ResArr:
            return freeAs<_SF_ParamResArr>(data);
        default:
            return false;
    }
}
}  // namespace

void GraphicsNode::delEditorParam(_SF_Param* params) {
    if (params == nullptr) return;
    for (_SF_Param* p = params; p->data != nullptr; ++p)
        if (freeRecord(p->type, p->data)) p->data = nullptr;
}

int GraphicsNode::writeObject(Archive& archive) {
    const float pos[2] = {pos_.x, pos_.y};
    archive.writeFloatArray("pos", pos, 2);
    if (program_ != nullptr) {
        archive.beginWriteObject("nodeprogram");
        program_->writeObject(archive);
        archive.endWriteObject();
    }
    return 0;
}

int GraphicsNode::readObject(Archive& archive) {
    float pos[2] = {pos_.x, pos_.y};
    archive.readFloatArray("pos", pos, 2);
    pos_ = Vec2f(pos[0], pos[1]);
    if (archive.beginReadObject("nodeprogram")) {
        delete program_;
        program_ = new NodeProgramNode(contextId_);
        program_->setParent(parent_);
        program_->readObject(archive);
        archive.endReadObject();
    }
    return 0;
}

}  // namespace SaffraFilter
