#include "effects/nodegraph/EngineNodes.h"

#include <cstring>

#include "effects/engine/BaseFilter.h"
#include "effects/engine/FrameData.h"
#include "effects/foundation/Log.h"
#include "effects/foundation/MathTypes.h"
#include "effects/foundation/Utils.h"
#include "effects/nodegraph/GraphicsFilter.h"
#include "effects/render/Context.h"
#include "effects/render/Texture.h"

namespace SaffraFilter {

const CNodeType FilterNode::s_FilterNodeInfo("FilterNode", &CreateFunNode<FilterNode>);
const CNodeType CacheLastTexNode::s_CacheLastTexNodeInfo("CacheLastTexNode", &CreateFunNode<CacheLastTexNode>);
const CNodeType GlobalParamNode::s_GlobalParamNodeInfo("GlobalParamNode", &CreateFunNode<GlobalParamNode>);

namespace {
const GraphFrameDataReader g_defaultReader;
const GraphFrameDataReader* g_reader = &g_defaultReader;
uint64_t g_clockStart = 0;
// Graphs nested through filter nodes (a graph filter inside a graph) are
// bounded, so a template that names itself cannot recurse for ever.
thread_local int g_nesting = 0;
constexpr int kMaxNesting = 8;

void clearTexture(Context* ctx, Texture* t) {
    t->bindFBO(ctx->sharedFrameBufferID());
    glViewport(0, 0, t->width(), t->height());
    glClearColor(0, 0, 0, 0);
    ctx->clearColorBuffer();
}
}  // namespace

uint32_t GraphFrameDataReader::faceCount(const _SF_FrameData* frame) const {
    return frame ? frame->faceFrameDataArr.faceCount : 0;
}

const float* GraphFrameDataReader::firstFaceModelView(const _SF_FrameData* frame) const {
    return frame ? frame->faceFrameDataArr.faceItemArr[0].headPose.modelViewMat : nullptr;
}

const float* GraphFrameDataReader::firstFaceProjection(const _SF_FrameData* frame) const {
    return frame ? frame->faceFrameDataArr.faceItemArr[0].headPose.projectionMat : nullptr;
}

const _SF_Texture* GraphFrameDataReader::segmentTexture(const _SF_FrameData* frame) const {
    return frame ? &frame->segmentFrameData.segmentTexture : nullptr;
}

const uint8_t* GraphFrameDataReader::frequencyData(const _SF_FrameData* frame, uint32_t* count) const {
    *count = 0;
    if (frame == nullptr) return nullptr;
    const _SF_AudioFrameData& audio = frame->audioFrameData;
    const auto n = static_cast<int32_t>(audio.frequencyDataCount);
    const auto capacity = static_cast<int32_t>(sizeof audio.frequencyData);
    *count = static_cast<uint32_t>(n < 0 ? 0 : n > capacity ? capacity : n);
    return audio.frequencyData;
}

void SetGraphFrameDataReader(const GraphFrameDataReader* reader) { g_reader = reader ? reader : &g_defaultReader; }
const GraphFrameDataReader& GraphFrameData() { return *g_reader; }

// ------------------------------------------------------------ filter node

FilterNode::FilterNode(unsigned contextId, const char* filterType, bool create) : GraphicsNode(contextId) {
    if (filterType == nullptr) return;
    if (create) {
        setFilterType(filterType);
    } else {
        filterType_ = filterType;
        name_ = filterType;
    }
}

FilterNode::~FilterNode() { destroyFilter(); }

void FilterNode::destroyFilter() {
    Context* ctx = context();
    // While a context ends it may have destroyed the wrapped filter first.
    if (filter_ != nullptr && ctx != nullptr && ctx->findFilter(filterId_) == filter_) ctx->destroyFilter(filterId_);
    filter_ = nullptr;
    filterId_ = 0;
}

GraphicsNode* FilterNode::simpleClone() {
    auto* node = new FilterNode(contextId(), filterType_.c_str(), true);
    node->flashParam();
    return node;
}

void FilterNode::setFilterType(const std::string& type) {
    if (GetOutputSize() == 0) new NodeOutput(EUniformDataType_Tex2D, 1, this, "out", 0);
    filterType_ = type;
    name_ = type;
    destroyFilter();
    createFilter();
}

void FilterNode::createFilter() {
    Context* ctx = context();
    unsigned id = 0;
    BaseFilter* f = ctx ? ctx->createFilter(filterType_.c_str(), &id) : nullptr;
    filter_ = id != 0 ? f : nullptr;
    filterId_ = filter_ ? id : 0;
    adoptOwnerEffect();
}

// The wrapped filter resolves its files in the folder of the effect that
// owns the graph (a package's files live there), not in the global one.
void FilterNode::adoptOwnerEffect() {
    if (filter_ != nullptr && getParent() != nullptr) filter_->setOwnerEffect(getParent()->ownerEffect());
}

void FilterNode::setParent(GraphicsFilter* parent) {
    GraphicsNode::setParent(parent);
    adoptOwnerEffect();
}

void FilterNode::flashParam() {
    deleteInputs();
    new NodeInput(EUniformDataType_Tex2D, 1, this, "tex");
    new NodeInput(EUniformDataType_Float, 1, this, "outTexWidth");
    new NodeInput(EUniformDataType_Float, 1, this, "outTexHeight");
    firstParam_ = 3;
    if (filter_ == nullptr) return;
    for (int i = 0; i < filter_->paramCount(); ++i) {
        const _SF_Param* p = filter_->param(i);
        EUniformDataType type;
        switch (p->type) {
            case SF_ParamType_Float:
                type = EUniformDataType_Float;
                break;
            case SF_ParamType_Int:
                type = EUniformDataType_Int;
                break;
            case SF_ParamType_Bool:
                type = EUniformDataType_Bool;
                break;
            case SF_ParamType_Enum:
                type = EUniformDataType_Enum;
                break;
            case SF_ParamType_Color:
                type = EUniformDataType_Color;
                break;
            case SF_ParamType_Res:
                type = EUniformDataType_Tex2D;
                break;
            default:
                type = EUniformDataType_Other;
                break;
        }
        new NodeInput(type, 1, this, p->name);
    }
}

void FilterNode::execute() {
    GraphicsFilter* graph = getParent();
    Context* ctx = context();
    NodeOutput* out = GetOutput(0);
    if (graph == nullptr || ctx == nullptr || out == nullptr) return;
    _SF_Texture in = *graph->getInTexData();
    NodeInput* texInput = findInput("tex");
    if (Texture* t = texInput ? texInput->getTex() : nullptr) in = t->toData();
    auto whole = [this](const char* name) {
        NodeInput* i = findInput(name);
        const auto* v = i ? static_cast<const float*>(i->getData()) : nullptr;
        return v && *v > 0 ? static_cast<unsigned>(*v) : 0u;
    };
    out->allocTex(whole("outTexWidth"), whole("outTexHeight"));
    Texture* target = out->heldTexture();
    if (target == nullptr) return;
    _SF_Texture outRecord = target->toData();
    if (filter_ == nullptr) {
        ctx->copyTexture(&in, &outRecord);
        return;
    }
    bool changed = false;
    for (int i = 0; i < filter_->paramCount(); ++i) {
        NodeInput* input = GetInput(firstParam_ + static_cast<size_t>(i));
        const void* data = input ? input->getData() : nullptr;
        _SF_Param* p = filter_->param(i);
        if (data == nullptr || p == nullptr || p->data == nullptr) continue;
        // A template may link a one-number output to a colour parameter: read
        // no more than the output holds.
        const size_t needed = p->type == SF_ParamType_Color ? sizeof(float) * 4 : sizeof(int32_t);
        if (input->getOutput()->bufSize() < needed) continue;
        switch (p->type) {
            case SF_ParamType_Float: {
                auto* r = static_cast<_SF_Paramf*>(p->data);
                float v;
                memcpy(&v, data, sizeof v);
                if (memcmp(&v, &r->val, sizeof v) != 0) r->val = v, changed = true;
                break;
            }
            case SF_ParamType_Int:
            case SF_ParamType_Bool:
            case SF_ParamType_Enum: {
                int32_t* value = p->type == SF_ParamType_Int    ? &static_cast<_SF_Parami*>(p->data)->val
                                 : p->type == SF_ParamType_Bool ? &static_cast<_SF_ParamBool*>(p->data)->val
                                                                : &static_cast<_SF_ParamEnum*>(p->data)->val;
                if (memcmp(value, data, sizeof *value) != 0) memcpy(value, data, sizeof *value), changed = true;
                break;
            }
            case SF_ParamType_Color: {
                auto* r = static_cast<_SF_ParamColor*>(p->data);
                if (memcmp(r->val, data, sizeof r->val) != 0) memcpy(r->val, data, sizeof r->val), changed = true;
                break;
            }
            default:
                break;
        }
    }
    if (changed) filter_->makeDirty();
    _SF_Texture debugRecord{};
    _SF_Texture* debug = nullptr;
    if (Texture* d = graph->getDebugTex()) debugRecord = d->toData(), debug = &debugRecord;
    filter_->applyRGBA(&in, &outRecord, debug, graph->getFrameData());
}

int FilterNode::writeObject(Archive& a) {
    GraphicsNode::writeObject(a);
    a.writeString("filtertype", filterType_);
    if (filter_ != nullptr) a.writeMembersFrom(filter_->writeObject(false));
    return 0;
}

int FilterNode::readObject(Archive& a) {
    GraphicsNode::readObject(a);
    setFilterType(a.readString("filtertype", ""));
    if (filter_ == nullptr) return 0;
    if (g_nesting >= kMaxNesting) {
        _LogError("SaffraFilter", "FilterNode::readObject, graphs nested too deep: %s", filterType_.c_str());
        return 0;
    }
    // The wrapped filter's keys share this node's object; a hand-written
    // node without the filter's "type" still gives the filter its keys.
    Archive own;
    own.parse(a.currentToString());
    if (!own.hasKey("type")) own.writeString("type", filterType_);
    ++g_nesting;
    filter_->readObject(own.toString(false));
    --g_nesting;
    flashParam();
    return 0;
}

// ------------------------------------------------------------ frame cache

CacheLastTexNode::CacheLastTexNode(unsigned contextId) : GraphicsNode(contextId) {
    name_ = "CacheLastTex";
    new NodeOutput(EUniformDataType_Tex2D, 1, this, "out", 0);
}

CacheLastTexNode::~CacheLastTexNode() {
    if (cache_ != nullptr && getParent() != nullptr) getParent()->freeTex(cache_);
}

void CacheLastTexNode::execute() {
    NodeOutput* out = GetOutput(0);
    NodeInput* consumer = out->getInput(0);
    if (consumer == nullptr) return;
    if (out->getInput(1) != nullptr) {
        enableNodeState(ENodeState_Failed);
        return;
    }
    GraphicsNode* n = consumer->getParent();
    NodeOutput* o = n->GetOutput(0);
    if (o == nullptr || o->getType() != EUniformDataType_Tex2D) return;
    Texture* t = o->getTex();
    GraphicsFilter* graph = getParent();
    Context* ctx = context();
    if (t == nullptr || graph == nullptr || ctx == nullptr) return;
    if (cache_ != nullptr && (cache_->width() != t->width() || cache_->height() != t->height())) {
        graph->freeTex(cache_);
        cache_ = nullptr;
    }
    if (cache_ == nullptr) {
        cache_ = graph->allocTex(static_cast<unsigned>(t->width()), static_cast<unsigned>(t->height()));
        if (cache_ == nullptr) return;
        clearTexture(ctx, cache_);
    }
    if (clear_) {
        clearTexture(ctx, cache_);
        clear_ = false;
    }
    n->addCopyNodeOut(cache_);
    out->setTex(cache_);
}

// ------------------------------------------------------------ global values

GlobalParamNode::GlobalParamNode(unsigned contextId, int32_t kind) : GraphicsNode(contextId), kind_(kind) {
    onChangeGlobalParam();
}

GlobalParamNode::~GlobalParamNode() {
    GraphicsFilter* graph = getParent();
    for (Texture*& t : history_)
        if (t != nullptr && graph != nullptr) graph->freeTex(t), t = nullptr;
    if (segment_ != nullptr) segment_->decRef();
}

void GlobalParamNode::resetClock() { g_clockStart = 0; }

void GlobalParamNode::onChangeGlobalParam() {
    deleteOutputs();
    deleteInputs();
    const auto tex = EUniformDataType_Tex2D;
    const auto f = EUniformDataType_Float;
    switch (kind_) {
        case FilterInputTex:
            name_ = "Filter Input Tex";
            new NodeOutput(tex, 1, this, "In Tex", 0);
            new NodeOutput(f, 1, this, "Width", ENodeOutState_CPU);
            new NodeOutput(f, 1, this, "Height", ENodeOutState_CPU);
            break;
        case FilterOutputTex:
            name_ = "Filter Output Tex";
            new NodeInput(tex, 1, this, "In Tex");
            break;
        case Time:
            name_ = "Time";
            new NodeOutput(f, 1, this, "Time", ENodeOutState_CPU);
            break;
        case FaceModelViewMat:
            name_ = "FaceModelViewMat";
            new NodeOutput(f, 16, this, "mat", ENodeOutState_CPU);
            break;
        case FaceProjMat:
            name_ = "FaceProjMat";
            new NodeOutput(f, 16, this, "mat", ENodeOutState_CPU);
            break;
        case LastFrameBuffer:
            name_ = "LastFrameBuffer";
            new NodeOutput(tex, 1, this, "tex", 0);
            new NodeInput(tex, 1, this, "in");
            break;
        case SegmentTexture:
            name_ = "SegmentTexture";
            new NodeOutput(tex, 1, this, "tex", 0);
            break;
        case AudioFrequency:
            name_ = "AudioFrequency";
            new NodeOutput(f, 1, this, "out", ENodeOutState_CPU);
            new NodeInput(EUniformDataType_Int, 1, this, "begin");
            new NodeInput(EUniformDataType_Int, 1, this, "end");
            break;
        case CacheSpecifyFrame:
            name_ = "CacheSpecifyFrame";
            new NodeOutput(tex, 1, this, "tex", 0);
            new NodeInput(tex, 1, this, "in");
            new NodeInput(f, 1, this, "time");
            break;
        default:
            break;
    }
}

void GlobalParamNode::keepHistory(Texture* t, NodeInput* in) {
    Context* ctx = context();
    GraphicsNode* u = in->getOutput()->getParent();
    if (u->isRuning())
        u->addCopyNodeOut(t);
    else
        ctx->copyTexture(in->getTex(), t);
}

void GlobalParamNode::execute() {
    for (size_t i = 0; i < GetInputSize(); ++i) GetInput(i)->getData();
    GraphicsFilter* graph = getParent();
    Context* ctx = context();
    if (graph == nullptr || ctx == nullptr) return;
    _SF_FrameData* frame = graph->getFrameData();
    switch (kind_) {
        case FilterInputTex: {
            GetOutput(0)->setTex(graph->getInTex());
            const float w = static_cast<float>(graph->getInTexData()->width);
            const float h = static_cast<float>(graph->getInTexData()->height);
            GetOutput(1)->setData(&w);
            GetOutput(2)->setData(&h);
            break;
        }
        case FilterOutputTex: {
            Texture* t = GetInput(0)->getTex();
            if (t == nullptr) {
                ctx->copyTexture(graph->getInTexData(), graph->getOutTexData());
            } else if (t->textureID() != graph->getOutTexData()->textureID) {
                const _SF_Texture record = t->toData();
                ctx->copyTexture(&record, graph->getOutTexData());
            }
            break;
        }
        case Time: {
            const uint64_t now = CurrentTime();
            if (g_clockStart == 0) g_clockStart = now;
            const float ms = static_cast<float>(now - g_clockStart);
            GetOutput(0)->setData(&ms);
            break;
        }
        case FaceModelViewMat:
        case FaceProjMat: {
            graph->setUseHeadPoseEstimate(true);
            if (frame == nullptr || GraphFrameData().faceCount(frame) == 0) break;
            if (kind_ == FaceModelViewMat) {
                if (const float* m = GraphFrameData().firstFaceModelView(frame)) GetOutput(0)->setData(m);
            } else if (const float* p = GraphFrameData().firstFaceProjection(frame)) {
                Matrix4f proj;
                memcpy(proj.m, p, sizeof proj.m);
                const Matrix4f flipped = Matrix4f::REFLECTMAT * proj;
                GetOutput(0)->setData(flipped.m);
            }
            break;
        }
        case LastFrameBuffer: {
            NodeInput* in = GetInput(0);
            Texture* t = in->getTex();
            if (t == nullptr) {
                GetOutput(0)->setTex(nullptr);
                break;
            }
            Texture*& A = history_[0];
            Texture*& B = history_[1];
            if (A != nullptr && (A->width() != t->width() || A->height() != t->height())) {
                graph->freeTex(A), graph->freeTex(B);
                A = B = nullptr;
            }
            if (A == nullptr) {
                A = graph->allocTex(static_cast<unsigned>(t->width()), static_cast<unsigned>(t->height()));
                B = graph->allocTex(static_cast<unsigned>(t->width()), static_cast<unsigned>(t->height()));
                if (A == nullptr || B == nullptr) break;
                // Fresh history textures start cleared rather than with what the
                // pool held.
                clear_ = true;
            }
            if (clear_) {
                clearTexture(ctx, A), clearTexture(ctx, B);
                clear_ = false;
            }
            if (GetOutput(0)->heldTexture() == A) {
                keepHistory(A, in);
                GetOutput(0)->setTex(B);
            } else {
                keepHistory(B, in);
                GetOutput(0)->setTex(A);
            }
            break;
        }
        case SegmentTexture: {
            graph->setUseSegmentTex(true);
            const _SF_Texture* record = frame ? GraphFrameData().segmentTexture(frame) : nullptr;
            // A frame without a mask keeps showing the last one.
            if (record == nullptr || record->textureID == 0) break;
            if (segment_ == nullptr || segment_->textureID() != record->textureID) {
                if (segment_ != nullptr) segment_->decRef();
                segment_ = new Texture(ctx, record->target);
                segment_->createFromRef(record->width, record->height, static_cast<int>(record->format), record->target,
                                        record->textureID);
            }
            GetOutput(0)->setTex(segment_);
            break;
        }
        case AudioFrequency: {
            graph->setUseAudioBeat(true);
            uint32_t count = 0;
            const uint8_t* data = frame ? GraphFrameData().frequencyData(frame, &count) : nullptr;
            if (count > 512) count = 512;
            const auto* b = static_cast<const int32_t*>(GetInput(0)->getData());
            const auto* e = static_cast<const int32_t*>(GetInput(1)->getData());
            const int64_t begin = b ? *b : 0, end = e ? *e : static_cast<int64_t>(count);
            if (data == nullptr || !(0 <= begin && begin < end && end <= count)) break;
            double sum = 0;
            for (int64_t i = begin; i < end; ++i) sum += data[i];
            const float v = static_cast<float>(sum / double(end - begin) / 255.0);
            GetOutput(0)->setData(&v);
            break;
        }
        case CacheSpecifyFrame: {
            NodeInput* in = GetInput(0);
            NodeInput* time = GetInput(1);
            if (in->getOutput() == nullptr || time->getOutput() == nullptr) break;
            Texture* t = in->getTex();
            const auto* T = static_cast<const float*>(time->getData());
            if (t == nullptr || T == nullptr) break;
            // The run's timestamp: the clock every node of the graph runs by.
            const float s = static_cast<float>(lastRunStamp());
            NodeOutput* out = GetOutput(0);
            if (*T > s) {
                out->setTex(t);
            } else if (!out->isAlloc()) {
                out->setTex(nullptr);
                out->allocTex(static_cast<unsigned>(t->width()), static_cast<unsigned>(t->height()));
                if (Texture* capture = out->heldTexture()) ctx->copyTexture(t, capture);
            }
            break;
        }
        default:
            break;
    }
}

int GlobalParamNode::writeObject(Archive& a) {
    GraphicsNode::writeObject(a);
    a.writeUInt32("paramtype", static_cast<uint32_t>(kind_));
    return 0;
}

int GlobalParamNode::readObject(Archive& a) {
    GraphicsNode::readObject(a);
    kind_ = static_cast<int32_t>(a.readUInt32("paramtype", static_cast<uint32_t>(kind_)));
    onChangeGlobalParam();
    return 0;
}

}  // namespace SaffraFilter
