#include "effects/nodegraph/NumberNode.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "effects/engine/BaseFilter.h"
#include "effects/filters/FilterSupport.h"
#include "effects/nodegraph/GraphicsFilter.h"
#include "effects/render/Context.h"
#include "effects/render/Texture.h"
#include "effects/rendertree/RendererTreeNode.h"

namespace SaffraFilter {

const CNodeType NumberNode::s_NumberNodeInfo("NumberNode", &CreateFunNode<NumberNode>);

namespace {
const GLint kWraps[3] = {GL_CLAMP_TO_EDGE, GL_MIRRORED_REPEAT, GL_REPEAT};

// A range bound of an archive as an integer: out-of-range values are held
// at the integer limits, NaN is 0.
int32_t wholeBound(float v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(v);
}

bool isTexture(EUniformDataType t) { return t == EUniformDataType_Tex2D || t == EUniformDataType_TexCube; }

template <typename T, typename Write>
void writeCurve(Archive& a, const char* key, const TCurve<T>& curve, Write&& write) {
    a.beginWriteObject(key);
    a.writeInt32("num", static_cast<int32_t>(curve.keys().size()));
    a.beginWriteArray("keypoint");
    for (const auto& k : curve.keys()) {
        a.beginWriteArrayItem();
        a.writeFloat("time", k.time);
        write("value", k.value);
        write("at", k.inTangent);
        write("lt", k.outTangent);
        a.writeInt8("mode", static_cast<int8_t>(k.mode));
        a.endWriteArrayItem();
    }
    a.endWriteArray();
    a.endWriteObject();
}

template <typename T, typename Read>
void readCurve(Archive& a, const char* key, TCurve<T>& curve, Read&& read) {
    if (!a.beginReadObject(key)) return;
    const int32_t num = a.readInt32("num", 0);
    const uint32_t present = a.beginReadArray("keypoint");
    for (int32_t i = 0; num > 0 && i < num && uint32_t(i) < present; ++i) {
        a.beginReadArrayItem();
        auto& k = curve.key(a.readFloat("time", 0));
        read("value", k.value);
        read("at", k.inTangent);
        read("lt", k.outTangent);
        k.mode = static_cast<uint8_t>(a.readInt8("mode", 0));
        a.endReadArrayItem();
    }
    a.endReadArray();
    a.endReadObject();
}
}  // namespace

NumberNode::NumberNode(unsigned contextId, EUniformDataType type, int32_t count, bool exposed)
    : GraphicsNode(contextId), exposed_(exposed), type_(type), count_(count >= 1 && count <= 4 ? count : 1) {
    const float one = 1.0f;
    for (uint32_t& v : values_) {
        if (type == EUniformDataType_Float)
            memcpy(&v, &one, 4);
        else
            v = 1;
    }
    new NodeOutput(type, count_, this, "out", ENodeOutState_Inline | ENodeOutState_CPU);
    flashName();
}

NumberNode::~NumberNode() {
    releaseTexture();
    releaseMesh();
}

void NumberNode::setFloatValue(int i, float v) {
    if (i >= 0 && i < 4) memcpy(&values_[i], &v, 4);
}
void NumberNode::setIntValue(int i, int32_t v) {
    if (i >= 0 && i < 4) memcpy(&values_[i], &v, 4);
}
float NumberNode::floatValue(int i) const {
    float v = 0;
    if (i >= 0 && i < 4) memcpy(&v, &values_[i], 4);
    return v;
}

void NumberNode::flashName() {
    NodeOutput* out = GetOutput(0);
    out->setType(type_, count_);
    if (!exposed_ && (isTexture(type_) || type_ == EUniformDataType_Mesh))
        out->disableOutState(ENodeOutState_Inline | ENodeOutState_CPU);
    else
        out->enableOutState(ENodeOutState_Inline | ENodeOutState_CPU);
    if (exposed_) {
        if (name_.empty()) {
            char text[32];
            snprintf(text, sizeof text, "param%d", static_cast<int32_t>(reinterpret_cast<uintptr_t>(this)));
            name_ = text;
        }
        return;
    }
    char text[128] = {};
    const float* f = reinterpret_cast<const float*>(values_);
    const int32_t* n = reinterpret_cast<const int32_t*>(values_);
    switch (type_) {
        case EUniformDataType_Float:
            if ((count_ == 1 && curve_[0]) || (count_ == 2 && (curve_[0] || curve_[1]))) {
                name_ = "curve";
                return;
            }
            if (count_ == 1) snprintf(text, sizeof text, "%f", f[0]);
            if (count_ == 2) snprintf(text, sizeof text, "%f,%f", f[0], f[1]);
            if (count_ == 3) snprintf(text, sizeof text, "%f,%f,%f", f[0], f[1], f[2]);
            if (count_ == 4) snprintf(text, sizeof text, "%f,%f,%f,%f", f[0], f[1], f[2], f[3]);
            break;
        case EUniformDataType_Int:
            if (count_ == 1) snprintf(text, sizeof text, "%d", n[0]);
            if (count_ == 2) snprintf(text, sizeof text, "%d,%d", n[0], n[1]);
            if (count_ == 3) snprintf(text, sizeof text, "%d,%d,%d", n[0], n[1], n[2]);
            if (count_ == 4) snprintf(text, sizeof text, "%d,%d,%d,%d", n[0], n[1], n[2], n[3]);
            break;
        case EUniformDataType_Tex2D:
            name_ = "Tex";
            return;
        case EUniformDataType_TexCube:
            name_ = "TexCube";
            return;
        case EUniformDataType_Mesh:
            name_ = "Mesh";
            return;
        default:
            return;
    }
    if (text[0] != '\0') name_ = text;
}

void NumberNode::onRegisterGraphicsEditor() {
    const int t = type_ >= 0 && type_ < 8 ? type_ : 0;
    name_ = g_szGraphicsDataName[t];
    if (count_ != 1) name_ += static_cast<char>('0' + count_);
    name_ += exposed_ ? " Param" : " Const";
}

void NumberNode::onNodeLinkFlash() {
    GraphicsFilter* filter = getParent();
    if (!exposed_ || filter == nullptr) return;
    filter->makeDirty();
    if (filter->getTemplate()->IsNodeUnicomRoot(this)) insertParam();
}

void NumberNode::insertParam() {
    GraphicsFilter* f = getParent();
    if (f == nullptr) return;
    const float* v = reinterpret_cast<const float*>(values_);
    const int32_t* iv = reinterpret_cast<const int32_t*>(values_);
    auto component = [this](int i) { return count_ == 1 ? name_ : name_ + "[" + std::to_string(i) + "]"; };
    linkKind_ = -1;
    switch (type_) {
        case EUniformDataType_Tex2D:
        case EUniformDataType_TexCube:
        case EUniformDataType_Mesh:
            links_[0] = f->insertParamRes(name_.c_str(), 0, path_.c_str());
            linkKind_ = SF_ParamType_Res;
            break;
        case EUniformDataType_Int:
            // A parameter published already keeps its current value; the node
            // gives it the default and the range.
            for (int i = 0; i < count_ && i < 4; ++i) {
                const _SF_Param* entry = f->param(component(i).c_str());
                const auto* existing =
                    entry && entry->type == SF_ParamType_Int ? static_cast<const _SF_Parami*>(entry->data) : nullptr;
                links_[i] = f->insertParami(component(i).c_str(), wholeBound(min_), wholeBound(max_),
                                            existing ? existing->val : iv[i], iv[i]);
            }
            linkKind_ = SF_ParamType_Int;
            break;
        case EUniformDataType_Float:
            if (count_ <= 2) {
                for (int i = 0; i < count_; ++i) {
                    const _SF_Paramf* existing = f->paramf(component(i).c_str());
                    links_[i] =
                        f->insertParamf(component(i).c_str(), min_, max_, existing ? existing->val : v[i], v[i]);
                }
                linkKind_ = SF_ParamType_Float;
            } else {
                const float color[4] = {v[0], v[1], v[2], count_ == 4 ? v[3] : 1.0f};
                _SF_Param* existing = f->param(name_.c_str());
                if (existing != nullptr && existing->type == SF_ParamType_Color && existing->data != nullptr) {
                    auto* record = static_cast<_SF_ParamColor*>(existing->data);
                    memcpy(record->def, color, sizeof record->def);
                    float current[4];
                    memcpy(current, record->val, sizeof current);
                    links_[0] = f->insertParamColor(name_.c_str(), current);
                } else {
                    links_[0] = f->insertParamColor(name_.c_str(), color);
                }
                linkKind_ = SF_ParamType_Color;
            }
            break;
        default:
            break;
    }
}

TCurve<float>* NumberNode::getFloatCurve(int i) { return i >= 0 && i < 2 && curve_[i] ? &curves_[i] : nullptr; }

int NumberNode::getCurveIndexIfCanAttacheCurve(const char* name) const {
    if (exposed_ || type_ != EUniformDataType_Float || name == nullptr) return -1;
    if (strcmp(name, "Value") == 0 || strcmp(name, "Value[0]") == 0 || strcmp(name, "Color") == 0) return 0;
    if (strcmp(name, "Value[1]") == 0) return 1;
    return -1;
}

void NumberNode::setFloatParamIsCurve(int i, bool on) {
    if (i < 0 || i > 1) return;
    if (on && !curve_[i] && curves_[i].keys().empty()) {
        curves_[i].key(0).value = floatValue(i);
        curves_[i].key(1).value = floatValue(i);
    }
    curve_[i] = on;
}

void NumberNode::setColorParamIsCurve(int i, bool on) {
    if (i != 0) return;
    if (on && !curve_[0] && colorCurve_.keys().empty()) {
        const Vec4f v(floatValue(0), floatValue(1), floatValue(2), floatValue(3));
        for (float t : {0.0f, 1.0f}) {
            auto& k = colorCurve_.key(t);
            k.value = v;
            k.mode = 2;
        }
    }
    curve_[0] = on;
}

int NumberNode::newEditorParam(_SF_Param* params) {
    int at = GraphicsNode::newEditorParam(params);
    if (exposed_) at = addEditorParamRes(params, at, "Param Name", 0, name_);
    const float* f = reinterpret_cast<const float*>(values_);
    const int32_t* n = reinterpret_cast<const int32_t*>(values_);
    switch (type_) {
        case EUniformDataType_Float:
            if (count_ <= 2) {
                if (count_ == 1) {
                    at = addEditorParamf(params, at, "Value", min_, max_, f[0], curve_[0] ? 0 : -1);
                } else {
                    at = addEditorParamf(params, at, "Value[0]", min_, max_, f[0], curve_[0] ? 0 : -1);
                    at = addEditorParamf(params, at, "Value[1]", min_, max_, f[1], curve_[1] ? 1 : -1);
                }
                at = addEditorParamf(params, at, "Min", 0, 0, min_);
                return addEditorParamf(params, at, "Max", 0, 0, max_);
            } else {
                const float color[4] = {f[0], f[1], f[2], count_ == 4 ? f[3] : 1.0f};
                return addEditorParamColor(params, at, "Color", color, curve_[0] ? 0 : -1);
            }
        case EUniformDataType_Int:
            for (int i = 0; i < count_; ++i) {
                const std::string name = count_ == 1 ? "Value" : "Value[" + std::to_string(i) + "]";
                at = addEditorParami(params, at, name.c_str(), wholeBound(min_), wholeBound(max_), n[i]);
            }
            at = addEditorParami(params, at, "Min", 0, 0, wholeBound(min_));
            return addEditorParami(params, at, "Max", 0, 0, wholeBound(max_));
        case EUniformDataType_Bool:
        case EUniformDataType_Enum:
        case EUniformDataType_Color: {
            const int32_t kind = type_ == EUniformDataType_Bool   ? SF_ParamType_Bool
                                 : type_ == EUniformDataType_Enum ? SF_ParamType_Enum
                                                                  : SF_ParamType_Color;
            return addEditorParamEntry(params, at, "Value", kind);
        }
        case EUniformDataType_Mesh:
            return addEditorParamRes(params, at, "Value", 2, path_);
        case EUniformDataType_Tex2D:
        case EUniformDataType_TexCube:
            at = addEditorParamRes(params, at, "Value", 1, path_);
            return addEditorParamEnum(params, at, "Texture Wrap", wrap_, {"Clamp To Edge", "Mirror", "Repeat"});
        default:
            return at;
    }
}

void NumberNode::onParamModify(_SF_Param* param) {
    GraphicsFilter* filter = getParent();
    if (filter != nullptr) filter->makeDirty();
    if (param == nullptr || param->data == nullptr) return;
    const std::string name = param->name;
    auto floatOf = [param] { return static_cast<_SF_Paramf*>(param->data)->val; };
    if (name == "Param Name") {
        const std::string renamed = static_cast<_SF_ParamRes*>(param->data)->resName;
        if (exposed_ && count_ == 1 && filter != nullptr) renameParam(filter, renamed);
        name_ = renamed;
        return;
    }
    if (name == "Value" || name == "Value[0]" || name == "Value[1]" || name == "Value[2]" || name == "Value[3]") {
        const int i = name == "Value" ? 0 : name[6] - '0';
        if (type_ == EUniformDataType_Float)
            setFloatValue(i, floatOf());
        else if (type_ == EUniformDataType_Int)
            setIntValue(i, static_cast<_SF_Parami*>(param->data)->val);
        else if (i == 0 && isTexture(type_)) {
            GetOutput(0)->setTex(nullptr);
            releaseTexture();
            path_ = static_cast<_SF_ParamRes*>(param->data)->resName;
        } else if (i == 0 && type_ == EUniformDataType_Mesh) {
            releaseMesh();
            path_ = static_cast<_SF_ParamRes*>(param->data)->resName;
        }
    } else if (name == "Color") {
        for (int i = 0; i < 4; ++i) setFloatValue(i, static_cast<_SF_ParamColor*>(param->data)->val[i]);
    } else if (name == "Texture Wrap") {
        wrap_ = static_cast<_SF_ParamEnum*>(param->data)->val;
    } else if ((name == "Min" || name == "Max") && (type_ == EUniformDataType_Float || type_ == EUniformDataType_Int)) {
        const float v =
            type_ == EUniformDataType_Int ? static_cast<float>(static_cast<_SF_Parami*>(param->data)->val) : floatOf();
        (name == "Min" ? min_ : max_) = v;
        if (filter != nullptr) applyRange(filter);
    }
    flashName();
}

// The published parameter named after the node, with its record, takes
// the new name.
void NumberNode::renameParam(GraphicsFilter* filter, const std::string& renamed) {
    _SF_Param* p = filter->param(name_.c_str());
    if (p == nullptr || p->data == nullptr) return;
    CopyText(p->name, renamed);
    switch (p->type) {
        case SF_ParamType_Float:
            CopyText(static_cast<_SF_Paramf*>(p->data)->name, renamed);
            break;
        case SF_ParamType_Int:
            CopyText(static_cast<_SF_Parami*>(p->data)->name, renamed);
            break;
        case SF_ParamType_Color:
            CopyText(static_cast<_SF_ParamColor*>(p->data)->name, renamed);
            break;
        case SF_ParamType_Res:
            CopyText(static_cast<_SF_ParamRes*>(p->data)->name, renamed);
            break;
        default:
            break;
    }
}

// The range of every published number follows the node's.
void NumberNode::applyRange(GraphicsFilter* filter) {
    for (int i = 0; i < 4; ++i) {
        if (links_[i] < 0) continue;
        if (linkKind_ == SF_ParamType_Float) {
            if (_SF_Paramf* p = filter->paramf(links_[i])) p->min = min_, p->max = max_;
        } else if (linkKind_ == SF_ParamType_Int) {
            if (_SF_Parami* p = filter->parami(links_[i])) p->min = wholeBound(min_), p->max = wholeBound(max_);
        }
    }
}

void NumberNode::releaseTexture() {
    if (texture_ == nullptr) return;
    if (Context* ctx = context()) ctx->destroyTexture(texture_);
    texture_ = nullptr;
}

void NumberNode::bindTexture(const std::string& path) {
    NodeOutput* out = GetOutput(0);
    GraphicsFilter* filter = getParent();
    Context* ctx = context();
    if (texture_ == nullptr) {
        if (path.empty() || filter == nullptr || ctx == nullptr) {
            out->setTex(nullptr);
            return;
        }
        const std::string full = filter->getResFullPath(path.c_str());
        texture_ = ctx->loadTextureFromFile(full.c_str(),
                                            type_ == EUniformDataType_TexCube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D,
                                            GL_LINEAR, GL_CLAMP_TO_EDGE, false, false);
        if (texture_ == nullptr) {
            out->setTex(nullptr);
            return;
        }
    }
    const GLint wrap = kWraps[wrap_ >= 0 && wrap_ < 3 ? wrap_ : 0];
    GLint previous = 0;
    const GLenum target = texture_->target();
    glGetIntegerv(target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_BINDING_CUBE_MAP : GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(target, texture_->textureID());
    glTexParameteri(target, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, wrap);
    glBindTexture(target, static_cast<GLuint>(previous));
    out->setTex(texture_);
}

// The output holds the model reference in its first element whatever the
// node's count says.
void NumberNode::setMeshOutput(RendererTreeNode* mesh) {
    NodeOutput* out = GetOutput(0);
    if (out->bufSize() >= sizeof mesh) memcpy(out->getBuf(), &mesh, sizeof mesh);
}

void NumberNode::releaseMesh() {
    if (mesh_ == nullptr) return;
    // Consumers read the reference from the output: clear it with the model.
    setMeshOutput(nullptr);
    delete mesh_;
    mesh_ = nullptr;
}

void NumberNode::bindMesh(const std::string& path) {
    GraphicsFilter* filter = getParent();
    Context* ctx = context();
    if (mesh_ == nullptr && !path.empty() && filter != nullptr && ctx != nullptr) {
        mesh_ = new RendererTreeNode(ctx);
        mesh_->loadModel(filter->getResFullPath(path.c_str()));
    }
    setMeshOutput(mesh_);
}

void NumberNode::execute() {
    GraphicsFilter* filter = getParent();
    NodeOutput* out = GetOutput(0);
    if (exposed_) {
        if (links_[0] < 0 || filter == nullptr) return;
        switch (type_) {
            case EUniformDataType_Float:
                if (linkKind_ == SF_ParamType_Float) {
                    float v[2] = {};
                    for (int i = 0; i < count_ && i < 2; ++i)
                        if (_SF_Paramf* p = filter->paramf(links_[i])) v[i] = p->val;
                    out->setData(v);
                } else if (linkKind_ == SF_ParamType_Color) {
                    for (int i = 0; i < filter->paramCount(); ++i) {
                        _SF_Param* p = filter->param(i);
                        if (p->type == SF_ParamType_Color && name_ == p->name)
                            out->setData(static_cast<_SF_ParamColor*>(p->data)->val);
                    }
                }
                break;
            case EUniformDataType_Int: {
                int32_t v[4] = {};
                for (int i = 0; i < count_ && i < 4; ++i)
                    if (_SF_Parami* p = filter->parami(links_[i])) v[i] = p->val;
                out->setData(v);
                break;
            }
            case EUniformDataType_Tex2D:
            case EUniformDataType_TexCube: {
                _SF_Param* p = filter->param(name_.c_str());
                const std::string path = p && p->data ? static_cast<_SF_ParamRes*>(p->data)->resName : "";
                if (texture_ != nullptr && path != path_) releaseTexture();
                path_ = path;
                bindTexture(path);
                break;
            }
            case EUniformDataType_Mesh: {
                _SF_Param* p = filter->param(name_.c_str());
                const std::string path = p && p->data ? static_cast<_SF_ParamRes*>(p->data)->resName : "";
                if (path != path_) releaseMesh();
                path_ = path;
                bindMesh(path);
                break;
            }
            default:
                break;
        }
        return;
    }
    switch (type_) {
        case EUniformDataType_Float: {
            float v[4] = {floatValue(0), floatValue(1), floatValue(2), floatValue(3)};
            const uint64_t duration = filter ? filter->duration() : 0;
            const float t = duration != 0 ? static_cast<float>(lastRunStamp()) / static_cast<float>(duration) : 0.0f;
            if (curve_[0]) {
                if (count_ > 2) {
                    Vec4f c;
                    colorCurve_.Evaluate(t, c);
                    v[0] = c.x, v[1] = c.y, v[2] = c.z, v[3] = c.w;
                } else {
                    curves_[0].Evaluate(t, v[0]);
                }
            }
            if (curve_[1]) curves_[1].Evaluate(t, v[1]);
            out->setData(v);
            break;
        }
        case EUniformDataType_Int:
            out->setData(values_);
            break;
        case EUniformDataType_Tex2D:
        case EUniformDataType_TexCube:
            bindTexture(path_);
            break;
        case EUniformDataType_Mesh:
            bindMesh(path_);
            break;
        default:
            break;
    }
}

int NumberNode::writeObject(Archive& a) {
    GraphicsNode::writeObject(a);
    a.writeString("paramname", name_);
    for (int i = 0; i < 4; ++i) a.writeInt32(("valuef" + std::to_string(i)).c_str(), static_cast<int32_t>(values_[i]));
    a.writeFloat("min", min_);
    a.writeFloat("max", max_);
    a.writeBool("isparam", exposed_);
    a.writeInt32("datatype", type_);
    a.writeInt32("typenum", count_);
    a.writeString("Path", path_);
    a.writeInt32("wrap", wrap_);
    a.writeBool("IsCurve0", curve_[0]);
    auto f = [&a](const char* key, float v) { a.writeFloat(key, v); };
    auto c = [&a](const char* key, const Vec4f& v) {
        const float f4[4] = {v.x, v.y, v.z, v.w};
        a.writeFloatArray(key, f4, 4);
    };
    if (curve_[0]) {
        if (count_ > 2)
            writeCurve(a, "ColorCurve", colorCurve_, c);
        else
            writeCurve(a, "Curve0", curves_[0], f);
    }
    a.writeBool("IsCurve1", curve_[1]);
    if (curve_[1]) writeCurve(a, "Curve1", curves_[1], f);
    GraphicsFilter* filter = getParent();
    a.writeBool("UnicomRoot", filter != nullptr && filter->getTemplate()->IsNodeUnicomRoot(this));
    return 0;
}

int NumberNode::readObject(Archive& a) {
    GraphicsNode::readObject(a);
    name_ = a.readString("paramname", name_);
    for (int i = 0; i < 4; ++i)
        values_[i] = static_cast<uint32_t>(
            a.readInt32(("valuef" + std::to_string(i)).c_str(), static_cast<int32_t>(values_[i])));
    min_ = a.readFloat("min", min_);
    max_ = a.readFloat("max", max_);
    exposed_ = a.readBool("isparam", exposed_);
    // A type this engine does not know is kept as written: it outputs
    // nothing and goes back into the document unchanged.
    type_ = static_cast<EUniformDataType>(a.readInt32("datatype", type_));
    const int32_t count = a.readInt32("typenum", count_);
    // A value holds at most four cells.
    count_ = count >= 1 && count <= 4 ? count : 1;
    path_ = a.readString("Path", "");
    wrap_ = a.readInt32("wrap", wrap_);
    curve_[0] = a.readBool("IsCurve0", false);
    auto f = [&a](const char* key, float& v) { v = a.readFloat(key, 0); };
    auto c = [&a](const char* key, Vec4f& v) {
        float f4[4] = {};
        a.readFloatArray(key, f4, 4);
        v = Vec4f(f4[0], f4[1], f4[2], f4[3]);
    };
    if (curve_[0]) {
        if (count_ > 2)
            readCurve(a, "ColorCurve", colorCurve_, c);
        else
            readCurve(a, "Curve0", curves_[0], f);
    }
    curve_[1] = a.readBool("IsCurve1", false);
    if (curve_[1]) readCurve(a, "Curve1", curves_[1], f);
    if (exposed_ && a.readBool("UnicomRoot", false) && getParent() != nullptr) insertParam();
    flashName();
    return 0;
}

}  // namespace SaffraFilter
