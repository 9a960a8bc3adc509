#include "effects/nodegraph/ProgramNodes.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "effects/foundation/FileUtils.h"
#include "effects/foundation/Log.h"
#include "effects/nodegraph/GraphicsFilter.h"
#include "effects/nodegraph/NumberNode.h"
#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/render/QuadRender.h"
#include "effects/render/Texture.h"
#include "effects/rendertree/Engine.h"
#include "effects/rendertree/MaterialLegacy.h"
#include "effects/rendertree/RendererTreeNode.h"

namespace SaffraFilter {

const CNodeType NodeProgramCodeNode::s_NodeProgramCodeNodeInfo("NodeProgramCodeNode",
                                                               &CreateFunNode<NodeProgramCodeNode>);
const CNodeType NodeProgramNode::s_NodeProgramNodeInfo("NodeProgramNode", &CreateFunNode<NodeProgramNode>);
const CNodeType ProgramNode::s_ProgramNodeInfo("ProgramNode", &CreateFunNode<ProgramNode>);
const CNodeType PathProgramNode::s_PathProgramNodeInfo("PathProgramNode", &CreateFunNode<PathProgramNode>);
const CNodeType MeshNode::s_MeshNodeInfo("MeshNode", &CreateFunNode<MeshNode>);

namespace {
// Replaces the first occurrence of `key`.
void replaceFirst(std::string& text, const std::string& key, const std::string& value) {
    const size_t at = text.find(key);
    if (at != std::string::npos) text.replace(at, key.size(), value);
}

// The compiler writes interpolation and remainder as "lerp" and "fmod" on
// every platform; GLSL has neither, so both templates define them (the
// remainder keeps the sign of the dividend).
const char kGlslHelpers[] =
    "#define lerp mix\n"
    "float fmod(float a, float b) { return a - b * (sign(a / b) * floor(abs(a / b))); }\n"
    "vec2 fmod(vec2 a, vec2 b) { return a - b * (sign(a / b) * floor(abs(a / b))); }\n"
    "vec3 fmod(vec3 a, vec3 b) { return a - b * (sign(a / b) * floor(abs(a / b))); }\n"
    "vec4 fmod(vec4 a, vec4 b) { return a - b * (sign(a / b) * floor(abs(a / b))); }\n";

int whole(const float* v) { return v ? static_cast<int>(*v) : 0; }
}  // namespace

// ------------------------------------------------------------ code node

NodeProgramCodeNode::NodeProgramCodeNode(unsigned contextId, int32_t code) : GraphicsNode(contextId), code_(code) {
    new NodeOutput(EUniformDataType_Float, 2, this, "out", ENodeOutState_Inline);
    onFlushName();
}

void NodeProgramCodeNode::onFlushName() {
    static const char* const names[3] = {"UV0", "UV1", "Pos"};
    if (code_ < 0 || code_ > 2) return;
    name_ = names[code_];
    GetOutput(0)->setType(EUniformDataType_Float, code_ == NodeProgramCode_Pos ? 3 : 2);
}

int NodeProgramCodeNode::onInSideCompile(CShaderCompiler* compiler, NodeOutput*) {
    disableNodeState(ENodeState_Failed);
    switch (code_) {
        case NodeProgramCode_UV0:
            return compiler->addInlinedCodeChunk(Float2, "vUV0");
        case NodeProgramCode_UV1:
            return compiler->addInlinedCodeChunk(Float2, "vUV1");
        case NodeProgramCode_Pos:
            return compiler->addInlinedCodeChunk(Float3, "vPos");
        default:
            return -1;
    }
}

int NodeProgramCodeNode::writeObject(Archive& a) {
    GraphicsNode::writeObject(a);
    a.writeInt32("CodeType", code_);
    return 0;
}

int NodeProgramCodeNode::readObject(Archive& a) {
    GraphicsNode::readObject(a);
    code_ = a.readInt32("CodeType", code_);
    onFlushName();
    return 0;
}

// ------------------------------------------------------------ compiled program

NodeProgramNode::NodeProgramNode(unsigned contextId) : GraphicsNode(contextId) {
    name_ = "NodeProgram";
    new NodeOutput(EUniformDataType_Tex2D, 1, this, "tex", 0);
    new NodeInput(EUniformDataType_Float, 3, this, "pos");
    new NodeInput(EUniformDataType_Float, 2, this, "uv0");
    new NodeInput(EUniformDataType_Float, 4, this, "pixel");
    new NodeInput(EUniformDataType_Float, 1, this, "outTexWidth");
    new NodeInput(EUniformDataType_Float, 1, this, "outTexHeight");
    new NodeInput(EUniformDataType_Tex2D, 1, this, "target");
}

NodeProgramNode::~NodeProgramNode() {
    Context* ctx = context();
    if (program_ != nullptr && ctx != nullptr) ctx->destroyCustomShaderPass(program_);
}

const char* NodeProgramNode::vertexTemplate() {
    return "precision highp float;\n"
           "attribute vec3 aPosition;\n"
           "attribute vec3 aNormal;\n"
           "attribute vec2 aTextureCoord;\n"
           "uniform vec4 vVsVectorInputParam[PARAM_NUM];\n"
           "varying vec2 vTexCoord0;\n"
           "#ifdef USING_TEX1\n"
           "varying vec2 vTexCoord1;\n"
           "#endif\n"
           "#ifdef USING_TEX2\n"
           "varying vec2 vTexCoord2;\n"
           "#endif\n"
           "varying vec3 vNormal;\n"
           "void main() {\n"
           "\tvec3 vPos = aPosition;\n"
           "\tvec2 vUV0 = aTextureCoord;\n"
           "%s"
           "\tvec3 vWorldPos = %1;\n"
           "\tgl_Position = vec4(vWorldPos, 1.0);\n"
           "\tvTexCoord0 = %2;\n"
           "\tvNormal = aNormal;\n"
           "}\n";
}

const char* NodeProgramNode::pixelTemplate() {
    return "precision highp float;\n"
           "uniform vec4 vPsVectorInputParam[PARAM_NUM];\n"
           "varying vec2 vTexCoord0;\n"
           "varying vec3 vNormal;\n"
           "uniform sampler2D SamplerTexture2D_0;\n"
           "uniform sampler2D SamplerTexture2D_1;\n"
           "uniform sampler2D SamplerTexture2D_2;\n"
           "uniform sampler2D SamplerTexture2D_3;\n"
           "uniform sampler2D SamplerTexture2D_4;\n"
           "void main() {\n"
           "\tvec2 vUV0 = vTexCoord0;\n"
           "%s"
           "\tgl_FragColor = %1;\n"
           "}\n";
}

std::string NodeProgramNode::vertexSource() const {
    std::string body = vertexTemplate();
    replaceFirst(body, "void main() {", std::string(kGlslHelpers) + "void main() {");
    replaceFirst(body, "%s", vscode_);
    replaceFirst(body, "%1", vsOut1_);
    replaceFirst(body, "%2", vsOut2_);
    return "#define PARAM_NUM " + std::to_string(vregusednum_) + "\n" + body;
}

std::string NodeProgramNode::pixelSource() const {
    std::string body = pixelTemplate();
    replaceFirst(body, "void main() {", std::string(kGlslHelpers) + "void main() {");
    replaceFirst(body, "%s", pscode_);
    replaceFirst(body, "%1", psOut1_);
    return "#define PARAM_NUM " + std::to_string(regusednum_) + "\n" + body;
}

int NodeProgramNode::compile(CShaderCompiler*, NodeOutput*) {
    recompile_ = true;
    CShaderCompiler vs(Glsl, false);
    vs.setCurrentChunk(Vertex);
    NodeInput* pos = findInput("pos");
    NodeInput* uv = findInput("uv0");
    const int p = pos->getOutput() ? vs.compile(pos) : 0xFFFF;
    const int u = uv->getOutput() ? vs.compile(uv) : 0xFFFF;
    vscode_.clear();
    if (p >= 0 && u >= 0 && !vs.isCompilerError()) {
        std::string code;
        if (p == 0xFFFF) {
            vsOut1_ = "aPosition";
        } else {
            const int cast = vs.forceCast(p, Float3, true, true);
            vs.generateShaderCode(0, cast, cast, Vertex, code, vsOut1_);
            vscode_ += code;
        }
        if (u == 0xFFFF) {
            vsOut2_ = "aTextureCoord";
        } else {
            const int cast = vs.forceCast(u, Float2, true, true);
            vs.generateShaderCode(0, cast, cast, Vertex, code, vsOut2_);
            vscode_ = code;
        }
        vregusednum_ = vs.getRegisterCount();
        vsParams_ = vs.getShaderVecParam();
    }
    CShaderCompiler ps(Glsl, false);
    const int r = ps.compile(findInput("pixel"));
    if (r >= 0 && !ps.isCompilerError()) {
        const int cast = ps.forceCast(r, Float4, true, true);
        ps.generateShaderCode(0, cast, cast, Pixel, pscode_, psOut1_);
        regusednum_ = ps.getRegisterCount();
        psParams_ = ps.getShaderVecParam();
        texParams_ = ps.getShaderTex2DParam();
    }
    if (NodeOutput* target = findInput("target")->getOutput()) target->getParent()->compile(nullptr, target);
    return -1;
}

int NodeProgramNode::compile(GraphicsNode* node, NodeOutput* out) {
    CShaderCompiler ps(Glsl, false);
    const int r = node->compile(&ps, out);
    recompile_ = true;
    vsParams_.clear(), psParams_.clear(), texParams_.clear();
    if (r < 0 || ps.isCompilerError()) return -1;
    const int cast = ps.forceCast(r, Float4, true, true);
    ps.generateShaderCode(0, cast, cast, Pixel, pscode_, psOut1_);
    regusednum_ = ps.getRegisterCount();
    psParams_ = ps.getShaderVecParam();
    texParams_ = ps.getShaderTex2DParam();
    vsOut1_ = "aPosition", vsOut2_ = "aTextureCoord", vregusednum_ = 1, vscode_.clear();
    return -1;
}

bool NodeProgramNode::compileProgram() {
    Context* ctx = context();
    if (ctx == nullptr) return false;
    if (program_ != nullptr) ctx->destroyCustomShaderPass(program_);
    program_ = nullptr;
    // Code never compiled nor loaded does not build either (the context
    // logs why); the flag below keeps it from being tried every frame.
    program_ = ctx->createCustomShaderPass(vertexSource().c_str(), pixelSource().c_str());
    const int registers = vregusednum_ > regusednum_ ? vregusednum_ : regusednum_;
    uniforms_.assign(size_t(4) * size_t(registers > 0 ? registers : 1), 0.0f);
    recompile_ = false;
    return program_ != nullptr;
}

void NodeProgramNode::pack(const std::vector<SProgramInputInfo>& bindings) {
    for (const SProgramInputInfo& b : bindings) {
        if (b.input == nullptr || b.input->getOutput() == nullptr) continue;
        const auto* data = static_cast<const float*>(b.input->getData());
        if (data == nullptr) continue;
        const size_t at = size_t(4) * size_t(b.regOffset) + size_t(uint32_t(b.regMask) >> 16);
        const size_t n = size_t(b.input->getNum());
        for (size_t k = 0; k < n && at + k < uniforms_.size(); ++k) uniforms_[at + k] = data[k];
    }
}

void NodeProgramNode::execute() {
    if (recompile_) compileProgram();
    if (program_ == nullptr) return;
    for (auto* list : {&vsParams_, &psParams_, &texParams_})
        for (SProgramInputInfo& b : *list)
            if (b.input != nullptr && b.input->getOutput() != nullptr) b.input->getData();
    const float* w = static_cast<const float*>(findInput("outTexWidth")->getData());
    const float* h = static_cast<const float*>(findInput("outTexHeight")->getData());
    NodeOutput* out = GetOutput(0);
    if (Texture* target = findInput("target")->getTex())
        out->setTex(target);
    else
        out->allocTex(static_cast<unsigned>(whole(w) > 0 ? whole(w) : 0),
                      static_cast<unsigned>(whole(h) > 0 ? whole(h) : 0));
    Texture* t = out->heldTexture();
    Context* ctx = context();
    if (t == nullptr || ctx == nullptr) return;
    program_->use();
    t->bindFBO(ctx->sharedFrameBufferID());
    glViewport(0, 0, t->width(), t->height());
    glDisable(GL_BLEND);
    pack(vsParams_);
    if (!vsParams_.empty()) program_->setUniform4fv("vVsVectorInputParam[0]", vregusednum_, uniforms_.data());
    pack(psParams_);
    if (!psParams_.empty()) program_->setUniform4fv("vPsVectorInputParam[0]", regusednum_, uniforms_.data());
    for (const SProgramInputInfo& b : texParams_) {
        if (b.input == nullptr || b.input->getOutput() == nullptr) continue;
        Texture* bound = b.input->getTex();
        // The pixel template declares five samplers.
        if (bound == nullptr || b.regOffset < 0 || b.regOffset > 4) continue;
        const _SF_Texture record = bound->toData();
        const std::string sampler = "SamplerTexture2D_" + std::to_string(b.regOffset);
        program_->setTexture(sampler.c_str(), b.regOffset, &record);
    }
    ctx->sharedQuadRender()->draw(program_, false);
}

void NodeProgramNode::initLink() {
    GraphicsFilter* filter = getParent();
    GraphicsFilterTemplate* t = filter ? filter->getTemplate() : nullptr;
    auto resolve = [t](std::vector<SNodeProgramLinkInfo>& stored, std::vector<SProgramInputInfo>& live) {
        for (const SNodeProgramLinkInfo& s : stored) {
            GraphicsNode* node = t ? t->getNode(static_cast<int>(s.nodeIndex)) : nullptr;
            NodeInput* input = node ? node->findInput(s.inputName) : nullptr;
            if (input == nullptr) continue;
            input->setRegOffset(static_cast<int32_t>(s.regOffset));
            input->setRegMask(static_cast<int32_t>(s.regMask));
            live.push_back({input, static_cast<int32_t>(s.regOffset), static_cast<int32_t>(s.regMask)});
        }
        stored.clear();
    };
    resolve(storedVs_, vsParams_);
    resolve(storedPs_, psParams_);
    resolve(storedTex_, texParams_);
}

int NodeProgramNode::writeObject(Archive& a) {
    GraphicsNode::writeObject(a);
    a.writeString("vscode", vscode_);
    a.writeString("pscode", pscode_);
    a.writeString("psOut1", psOut1_);
    a.writeString("vsOut1", vsOut1_);
    a.writeString("vsOut2", vsOut2_);
    a.writeInt32("regusednum", regusednum_);
    a.writeInt32("vregusednum", vregusednum_);
    a.writeInt32("vfinputnum", static_cast<int32_t>(vsParams_.size()));
    a.writeInt32("finputnum", static_cast<int32_t>(psParams_.size()));
    a.writeInt32("texinputnum", static_cast<int32_t>(texParams_.size()));
    a.beginWriteArray("link");
    for (auto* list : {&vsParams_, &psParams_, &texParams_})
        for (const SProgramInputInfo& b : *list) {
            a.beginWriteArrayItem();
            GraphicsNode* owner = b.input ? b.input->getParent() : nullptr;
            a.writeUInt32("linkobj", owner ? owner->getIndex() : 0);
            a.writeString("linkname", b.input ? b.input->getName() : std::string());
            a.writeUInt32("regoffset", static_cast<uint32_t>(b.regOffset));
            a.writeUInt32("regmask", static_cast<uint32_t>(b.regMask));
            a.endWriteArrayItem();
        }
    a.endWriteArray();
    return 0;
}

int NodeProgramNode::readObject(Archive& a) {
    GraphicsNode::readObject(a);
    vscode_ = a.readString("vscode", "");
    pscode_ = a.readString("pscode", "");
    psOut1_ = a.readString("psOut1", "");
    vsOut1_ = a.readString("vsOut1", "aPosition");
    vsOut2_ = a.readString("vsOut2", "aTextureCoord");
    // Register counts are bounded: the uniform arrays are declared with them.
    regusednum_ = std::max(0, std::min(a.readInt32("regusednum", regusednum_), 1024));
    vregusednum_ = std::max(0, std::min(a.readInt32("vregusednum", vregusednum_), 1024));
    const int32_t counts[3] = {std::max(0, std::min(a.readInt32("vfinputnum", 0), 4096)),
                               std::max(0, std::min(a.readInt32("finputnum", 0), 4096)),
                               std::max(0, std::min(a.readInt32("texinputnum", 0), 4096))};
    storedVs_.assign(size_t(counts[0]), {});
    storedPs_.assign(size_t(counts[1]), {});
    storedTex_.assign(size_t(counts[2]), {});
    const uint32_t present = a.beginReadArray("link");
    uint32_t item = 0;
    for (auto* list : {&storedVs_, &storedPs_, &storedTex_})
        for (SNodeProgramLinkInfo& s : *list) {
            if (item++ >= present) break;
            a.beginReadArrayItem();
            s.nodeIndex = a.readUInt32("linkobj", 0);
            s.inputName = a.readString("linkname", "");
            s.regOffset = a.readUInt32("regoffset", 0);
            s.regMask = a.readUInt32("regmask", 0);
            a.endReadArrayItem();
        }
    a.endReadArray();
    recompile_ = true;
    return 0;
}

// ------------------------------------------------------------ pass nodes

namespace {
const float kDefaultFloats[100] = {1.0f, 1.0f};
const int kDefaultInts[100] = {1, 1};

// The value behind an input when the linked output holds at least `bytes`:
// a template may link an input to an output of another kind, whose buffer
// is shorter than what the uniform or matrix reads.
const void* valueOf(NodeInput* in, size_t bytes) {
    if (in == nullptr) return nullptr;
    const void* data = in->getData();
    return data != nullptr && in->getOutput()->bufSize() >= bytes ? data : nullptr;
}
}  // namespace

ProgramNode::ProgramNode(unsigned contextId, const char* passName) : GraphicsNode(contextId) {
    new NodeOutput(EUniformDataType_Tex2D, 1, this, "out", 0);
    addFixedInputs();
    if (passName != nullptr) passName_ = passName, name_ = passName;
}

ProgramNode::~ProgramNode() = default;

void ProgramNode::addFixedInputs() {
    new NodeInput(EUniformDataType_Tex2D, 1, this, "target");
    new NodeInput(EUniformDataType_Float, 1, this, "outTexWidth");
    new NodeInput(EUniformDataType_Float, 1, this, "outTexHeight");
}

void ProgramNode::setProgramName(const char* name) {
    if (program_ != nullptr || name == nullptr) return;
    passName_ = name;
    Context* ctx = context();
    program_ = ctx ? ctx->shaderPass(name) : nullptr;
    if (program_ != nullptr) initUniformInfo();
}

void ProgramNode::addUniformInputs(bool skipModelMatrices) {
    uniforms_.clear();
    deleteInputs();
    if (program_ == nullptr) return;
    for (int i = 0; i < program_->getUniformCount(); ++i) {
        SUniformInfo info;
        program_->getUniformInfo(i, info);
        if (skipModelMatrices && (info.name == "uMVP" || info.name == "uModelViewMatrix")) continue;
        uniforms_.push_back(info);
        new NodeInput(static_cast<EUniformDataType>(info.type), info.count, this, info.name);
    }
}

void ProgramNode::initUniformInfo() {
    addUniformInputs(false);
    addFixedInputs();
}

Texture* ProgramNode::beginTarget(Texture* target, int w, int h) {
    NodeOutput* out = GetOutput(0);
    if (target != nullptr)
        out->setTex(target);
    else
        out->allocTex(static_cast<unsigned>(w > 0 ? w : 0), static_cast<unsigned>(h > 0 ? h : 0));
    Texture* t = out->heldTexture();
    Context* ctx = context();
    if (t == nullptr || ctx == nullptr) return nullptr;
    t->bindFBO(ctx->sharedFrameBufferID());
    if (target == nullptr) {
        glClearColor(0, 0, 0, 0);
        ctx->clearColorBuffer();
    }
    glViewport(0, 0, t->width(), t->height());
    return t;
}

void ProgramNode::doNodeGraphisGlOper() {
    if (program_ == nullptr) setProgramName(passName_.c_str());
}

void ProgramNode::onApplyProgramUniform() {
    program_->use();
    int unit = 0;
    for (size_t i = 0; i < uniforms_.size() && i < GetInputSize(); ++i) {
        const SUniformInfo& u = uniforms_[i];
        NodeInput* in = GetInput(i);
        const char* name = u.name.c_str();
        switch (u.type) {
            case EUniformDataType_Tex2D:
            case EUniformDataType_TexCube: {
                Texture* t = in->getTex();
                program_->setUniformTexture(name, unit++, t ? t->textureID() : 0,
                                            u.type == EUniformDataType_TexCube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D);
                break;
            }
            case EUniformDataType_Int: {
                const auto* d = static_cast<const int*>(valueOf(in, sizeof(int)));
                program_->setUniform1iv(name, 1, d ? d : kDefaultInts);
                break;
            }
            case EUniformDataType_Float: {
                const auto* d =
                    static_cast<const float*>(valueOf(in, sizeof(float) * size_t(u.count > 0 ? u.count : 0)));
                const float* v = d ? d : kDefaultFloats;
                // A linked array uniform takes as many of its elements as the
                // linked output holds (at most its length); an unlinked one
                // its first element only.
                int elements = 1;
                if (d != nullptr && u.count > 0 && u.arraySize > 1) {
                    const size_t held = in->getOutput()->bufSize() / (sizeof(float) * size_t(u.count));
                    elements = static_cast<int>(std::min<size_t>(held, size_t(u.arraySize)));
                }
                switch (u.count) {
                    case 1:
                        program_->setUniform1fv(name, elements, v);
                        break;
                    case 2:
                        program_->setUniform2fv(name, elements, v);
                        break;
                    case 3:
                        program_->setUniform3f(name, v[0], v[1], v[2]);
                        break;
                    case 4:
                        program_->setUniform4fv(name, elements, v);
                        break;
                    case 9:
                        program_->setUniformMatrix3fv(name, 1, false, v);
                        break;
                    case 16:
                        program_->setUniformMatrix4fv(name, 1, false, v);
                        break;
                    default:
                        break;
                }
                break;
            }
            default:
                break;
        }
    }
}

void ProgramNode::onRender() {
    Context* ctx = context();
    if (ctx != nullptr && program_ != nullptr) ctx->sharedQuadRender()->draw(program_, false);
}

void ProgramNode::execute() {
    if (program_ == nullptr) return;
    for (size_t i = 0; i < GetInputSize(); ++i) GetInput(i)->getData();
    int w = texx_, h = texy_;
    if (const float* v = static_cast<const float*>(findInput("outTexWidth")->getData())) w = whole(v);
    if (const float* v = static_cast<const float*>(findInput("outTexHeight")->getData())) h = whole(v);
    if (beginTarget(findInput("target")->getTex(), w, h) == nullptr) return;
    if (blend_) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        glDisable(GL_BLEND);
    }
    onApplyProgramUniform();
    onRender();
    if (blend_) glDisable(GL_BLEND);
}

int ProgramNode::newEditorParam(_SF_Param* params) {
    int at = GraphicsNode::newEditorParam(params);
    at = addEditorParami(params, at, "Teture Width", 0, 0, texx_);
    at = addEditorParami(params, at, "Teture Height", 0, 0, texy_);
    return addEditorParamBool(params, at, "Blend", blend_);
}

void ProgramNode::onParamModify(_SF_Param* param) {
    if (param == nullptr || param->data == nullptr) return;
    const std::string name = param->name;
    if (name == "Teture Width" || name == "Teture Height") {
        const int v = static_cast<_SF_Parami*>(param->data)->val;
        (name == "Teture Width" ? texx_ : texy_) = v;
        GetOutput(0)->freeTex();
    } else if (name == "Blend") {
        blend_ = static_cast<_SF_ParamBool*>(param->data)->val != 0;
    }
}

int ProgramNode::writeObject(Archive& a) {
    GraphicsNode::writeObject(a);
    a.writeString("program", passName_);
    a.writeInt32("texx", texx_);
    a.writeInt32("texy", texy_);
    a.writeBool("blend", blend_);
    return 0;
}

int ProgramNode::readObject(Archive& a) {
    GraphicsNode::readObject(a);
    passName_ = a.readString("program", "");
    texx_ = a.readInt32("texx", texx_);
    texy_ = a.readInt32("texy", texy_);
    blend_ = a.readBool("blend", blend_);
    return 0;
}

PathProgramNode::PathProgramNode(unsigned contextId) : ProgramNode(contextId, nullptr) { name_ = "Shader"; }

PathProgramNode::~PathProgramNode() { setProgram(nullptr); }

void PathProgramNode::setProgram(Program* program) {
    Context* ctx = context();
    if (program_ != nullptr && program_ != program && ctx != nullptr) ctx->destroyCustomShaderPass(program_);
    program_ = program;
}

void PathProgramNode::setProgramPath(const std::string& vsPath, const std::string& psPath) {
    setProgram(nullptr);
    vsPath_ = vsPath, psPath_ = psPath;
    GraphicsFilter* filter = getParent();
    Context* ctx = context();
    if (filter == nullptr || ctx == nullptr) return;
    const Data vs = GetDataFromFile(filter->getResFullPath(vsPath.c_str()));
    if (vs.isNull() || vs.getSize() == 0) return;
    const Data ps = GetDataFromFile(filter->getResFullPath(psPath.c_str()));
    if (ps.isNull() || ps.getSize() == 0) return;
    const std::string vsText(reinterpret_cast<const char*>(vs.getBytes()), vs.getSize());
    const std::string psText(reinterpret_cast<const char*>(ps.getBytes()), ps.getSize());
    Program* program = ctx->createCustomShaderPass(vsText.c_str(), psText.c_str());
    if (program == nullptr) {
        enableNodeState(ENodeState_Failed);
        return;
    }
    // Links survive a reload for uniforms that keep their names.
    std::map<std::string, NodeOutput*> links;
    for (size_t i = 0; i < GetInputSize(); ++i)
        if (GetInput(i)->getOutput()) links[GetInput(i)->getName()] = GetInput(i)->getOutput();
    program_ = program;
    initUniformInfo();
    for (size_t i = 0; i < GetInputSize(); ++i) {
        auto it = links.find(GetInput(i)->getName());
        if (it != links.end()) GetInput(i)->setOutput(it->second);
    }
}

void PathProgramNode::hotUpdate() {
    if (!vsPath_.empty() && !psPath_.empty()) setProgramPath(vsPath_, psPath_);
}

void PathProgramNode::doNodeGraphisGlOper() {
    if (program_ == nullptr && !vsPath_.empty() && !psPath_.empty()) setProgramPath(vsPath_, psPath_);
}

int PathProgramNode::newEditorParam(_SF_Param* params) {
    int at = GraphicsNode::newEditorParam(params);
    at = addEditorParamRes(params, at, "Name", 0, name_);
    at = addEditorParamRes(params, at, "Vs Path", 256, vsPath_);
    at = addEditorParamRes(params, at, "Ps Path", 512, psPath_);
    return ProgramNode::newEditorParam(params + at) + at;
}

void PathProgramNode::onParamModify(_SF_Param* param) {
    if (param == nullptr || param->data == nullptr) return;
    const std::string name = param->name;
    if (name == "Vs Path" || name == "Ps Path" || name == "Name") {
        const std::string value = static_cast<_SF_ParamRes*>(param->data)->resName;
        if (name == "Vs Path")
            vsPath_ = value;
        else if (name == "Ps Path")
            psPath_ = value;
        else
            name_ = value;
        return;
    }
    ProgramNode::onParamModify(param);
}

int PathProgramNode::writeObject(Archive& a) {
    ProgramNode::writeObject(a);
    a.writeString("vspath", vsPath_);
    a.writeString("pspath", psPath_);
    a.writeString("rename", name_);
    return 0;
}

int PathProgramNode::readObject(Archive& a) {
    ProgramNode::readObject(a);
    vsPath_ = a.readString("vspath", "");
    psPath_ = a.readString("pspath", "");
    name_ = a.readString("rename", "Shader");
    return 0;
}

MeshNode::MeshNode(unsigned contextId) : PathProgramNode(contextId) {
    name_ = "MeshShader";
    // Until a program replaces them, the node has the pass node's inputs and
    // its own three.
    new NodeInput(EUniformDataType_Float, 16, this, "viewMat");
    new NodeInput(EUniformDataType_Float, 16, this, "projMat");
    new NodeInput(EUniformDataType_Mesh, 1, this, "mesh");
}

void MeshNode::initUniformInfo() {
    addUniformInputs(true);
    new NodeInput(EUniformDataType_Tex2D, 1, this, "target");
    new NodeInput(EUniformDataType_Float, 16, this, "viewMat");
    new NodeInput(EUniformDataType_Float, 16, this, "projMat");
    new NodeInput(EUniformDataType_Mesh, 1, this, "mesh");
}

void MeshNode::execute() {
    for (size_t i = 0; i < GetInputSize(); ++i) GetInput(i)->getData();
    NodeInput* targetInput = findInput("target");
    Texture* target = targetInput && targetInput->getOutput() ? targetInput->getTex() : nullptr;
    if (beginTarget(target, texx_, texy_) == nullptr) return;
    if (blend_) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        glDisable(GL_BLEND);
    }
    if (program_ != nullptr) onApplyProgramUniform();
    onRender();
    if (blend_) glDisable(GL_BLEND);
}

void MeshNode::onRender() {
    Context* ctx = context();
    if (ctx == nullptr) return;
    Camera* camera = ctx->engine3d()->camera();
    if (const auto* view = static_cast<const float*>(valueOf(findInput("viewMat"), sizeof(float) * 16)))
        camera->setViewMatrix(view);
    if (const auto* proj = static_cast<const float*>(valueOf(findInput("projMat"), sizeof(float) * 16)))
        camera->setProjectionMatrix(proj);
    // Only a number node's mesh value carries a model reference; it is taken
    // from that node rather than from bytes another kind of output (or a
    // link-all output resolved to a mesh) may hold.
    RendererTreeNode* model = nullptr;
    NodeInput* mesh = findInput("mesh");
    NodeOutput* source = mesh ? mesh->getOutput() : nullptr;
    if (source != nullptr && source->getType() == EUniformDataType_Mesh && mesh->getData() != nullptr)
        if (auto* number = dynamic_cast<NumberNode*>(source->getParent())) model = number->mesh();
    if (model == nullptr) {
        ProgramNode::onRender();
        return;
    }
    if (model->getMaterial() != nullptr && program_ != nullptr) model->getMaterial()->replaceProgram(-1, program_);
    // The model's clip clock is the run's timestamp.
    model->setFrameTimes(static_cast<float>(lastRunStamp()), 0.0f);
    model->update(0);
    model->render(ctx);
}

}  // namespace SaffraFilter
