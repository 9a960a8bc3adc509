#include "effects/nodegraph/GraphicsFilter.h"

#include <algorithm>

#include "effects/engine/SaffraFilter.h"
#include "effects/foundation/Log.h"
#include "effects/nodegraph/EngineNodes.h"
#include "effects/nodegraph/GraphicsNode.h"
#include "effects/render/Context.h"
#include "effects/render/Texture.h"
#include "effects/render/TexturePool.h"

namespace SaffraFilter {

namespace {
const char kTag[] = "SaffraFilter";
}

// ------------------------------------------------------------ template

GraphicsFilterTemplate::GraphicsFilterTemplate(GraphicsFilter* filter, Context* context)
    : filter_(filter), context_(context) {}

GraphicsFilterTemplate::~GraphicsFilterTemplate() { clear(); }

void GraphicsFilterTemplate::clear() {
    for (GraphicsNode* n : nodes_) delete n;
    nodes_.clear();
}

void GraphicsFilterTemplate::setFilePath(const std::string& path) {
    path_ = path;
    if (filter_ != nullptr) filter_->setFilePath(path);
}

void GraphicsFilterTemplate::addNode(GraphicsNode* node) {
    if (node == nullptr) {
        _LogError(kTag, "GraphicsFilterTemplate::addNode failed, node is null");
        return;
    }
    if (std::find(nodes_.begin(), nodes_.end(), node) == nodes_.end()) nodes_.push_back(node);
}

GraphicsNode* GraphicsFilterTemplate::addNode(const char* typeName) {
    GraphicsNode* node = CNodeType::createNode(typeName, context_ ? context_->id() : 0);
    if (node == nullptr) return nullptr;
    node->setParent(filter_);
    nodes_.push_back(node);
    return node;
}

void GraphicsFilterTemplate::removeNode(GraphicsNode* node) {
    auto it = std::find(nodes_.begin(), nodes_.end(), node);
    if (it != nodes_.end()) nodes_.erase(it);
}

GraphicsNode* GraphicsFilterTemplate::getNode(int i) const {
    return i >= 0 && i < getNodeCount() ? nodes_[size_t(i)] : nullptr;
}

bool GraphicsFilterTemplate::IsNodeUnicomRoot(GraphicsNode* n) {
    for (GraphicsNode* node : nodes_) node->disableNodeState(ENodeState_Visited);
    return root_ != nullptr && IsNodeUnicom(root_, n);
}

bool GraphicsFilterTemplate::IsNodeUnicom(GraphicsNode* from, GraphicsNode* n) {
    if (from == nullptr || (from->getNodeState() & ENodeState_Visited)) return false;
    from->enableNodeState(ENodeState_Visited);
    for (size_t i = 0; i < from->GetInputSize(); ++i) {
        NodeOutput* up = from->GetInput(i)->getOutput();
        if (up == nullptr) continue;
        if (up->getParent() == n || IsNodeUnicom(up->getParent(), n)) return true;
    }
    return false;
}

void GraphicsFilterTemplate::doNodeGraphisGlOper() {
    for (GraphicsNode* n : nodes_) n->doNodeGraphisGlOper();
}

void GraphicsFilterTemplate::onInitRender() {
    doNodeGraphisGlOper();
    initLink();
}

void GraphicsFilterTemplate::initLink() {
    root_ = nodes_.empty() ? nullptr : nodes_.front();
    const uint32_t count = static_cast<uint32_t>(nodes_.size());
    for (const SLinkInfo& l : links_) {
        NodeInput* in = l.selfobj < count ? nodes_[l.selfobj]->findInput(l.inputname) : nullptr;
        NodeOutput* out = l.linkobj < count ? nodes_[l.linkobj]->findOutput(l.outputname) : nullptr;
        if (in != nullptr) in->setOutput(out);
    }
    for (GraphicsNode* n : nodes_) n->initLink();
    for (GraphicsNode* n : nodes_) n->onNodeLinkFlash();
    if (root_ != nullptr) root_->checkAllLinkType();
    links_.clear();
}

bool GraphicsFilterTemplate::compile() {
    for (GraphicsNode* n : nodes_) n->clearCompileCache();
    if (root_ != nullptr) root_->compile(nullptr, nullptr);
    for (GraphicsNode* n : nodes_)
        if (n->getNodeState() & ENodeState_Debug) n->compileDebugProgram();
    return true;
}

int GraphicsFilterTemplate::readObject(Archive& a) {
    const unsigned contextId = context_ ? context_->id() : 0;
    const uint32_t n = a.readUInt32("nodesnum", 0);
    const uint32_t present = a.beginReadArray("nodes");
    for (uint32_t i = 0; i < n && i < present; ++i) {
        a.beginReadArrayItem();
        const std::string type = a.readString("nodetype", "");
        GraphicsNode* node = CNodeType::createNode(type.c_str(), contextId);
        if (node == nullptr) {
            // Left out: later nodes move up one place in the list.
            _LogError(kTag, "failed to read graphic node: %s", type.c_str());
        } else {
            node->setParent(filter_);
            node->readObject(a);
            node->setIndex(i);
            nodes_.push_back(node);
        }
        a.endReadArrayItem();
    }
    a.endReadArray();
    const uint32_t m = a.readUInt32("linksnum", 0);
    const uint32_t links = a.beginReadArray("link");
    for (uint32_t i = 0; i < m && i < links; ++i) {
        a.beginReadArrayItem();
        SLinkInfo l;
        l.inputname = a.readString("inputname", "");
        l.outputname = a.readString("outputname", "");
        l.linkobj = a.readUInt32("linkobj", 0xFFFFFFFFu);
        l.selfobj = a.readUInt32("selfobj", 0xFFFFFFFFu);
        links_.push_back(std::move(l));
        a.endReadArrayItem();
    }
    a.endReadArray();
    return 0;
}

int GraphicsFilterTemplate::writeObject(Archive& a) {
    for (size_t i = 0; i < nodes_.size(); ++i) nodes_[i]->setIndex(static_cast<uint32_t>(i));
    a.writeUInt32("nodesnum", static_cast<uint32_t>(nodes_.size()));
    a.beginWriteArray("nodes");
    for (GraphicsNode* node : nodes_) {
        a.beginWriteArrayItem();
        a.writeString("nodetype", node->getType() ? node->getType()->getName() : "");
        node->writeObject(a);
        a.endWriteArrayItem();
    }
    a.endWriteArray();
    std::vector<SLinkInfo> records;
    for (GraphicsNode* node : nodes_)
        for (size_t i = 0; i < node->GetInputSize(); ++i) {
            NodeInput* in = node->GetInput(i);
            SLinkInfo l;
            l.inputname = in->getName();
            l.selfobj = node->getIndex();
            if (NodeOutput* out = in->getOutput()) {
                l.outputname = out->getName();
                l.linkobj = out->getParent()->getIndex();
            }
            records.push_back(std::move(l));
        }
    a.writeUInt32("linksnum", static_cast<uint32_t>(records.size()));
    a.beginWriteArray("link");
    for (const SLinkInfo& l : records) {
        a.beginWriteArrayItem();
        a.writeString("inputname", l.inputname);
        a.writeString("outputname", l.outputname);
        a.writeUInt32("selfobj", l.selfobj);
        a.writeUInt32("linkobj", l.linkobj);
        a.endWriteArrayItem();
    }
    a.endWriteArray();
    return 0;
}

// ------------------------------------------------------------ filter

GraphicsFilter::GraphicsFilter() = default;

GraphicsFilter::~GraphicsFilter() {
    // Nodes give their pooled textures back while the filter still exists.
    template_.reset();
    if (inRef_ != nullptr) inRef_->decRef();
}

BaseFilter* GraphicsFilter::createGraphicsFilter() { return new GraphicsFilter(); }

void GraphicsFilter::destroyGraphicsFilter(BaseFilter* filter) {
    auto* self = dynamic_cast<GraphicsFilter*>(filter);
    if (self == nullptr) return;
    self->tearDown();
    delete self;
}

GraphicsFilterTemplate* GraphicsFilter::getTemplate() {
    if (!template_) template_ = std::make_unique<GraphicsFilterTemplate>(this, context());
    return template_.get();
}

unsigned GraphicsFilter::requiredFrameData() const {
    if (!template_) return 0;
    unsigned flags = 0;
    if (useSegment_) flags |= SF_RequiredFrameData_BackgroundSegment;
    if (useAudio_) flags |= SF_RequiredFrameData_AudioBeat;
    if (useHeadPose_) flags |= SF_RequiredFrameData_FaceLandmarker | SF_RequiredFrameData_HeadPoseEstimate;
    return flags;
}

void GraphicsFilter::initRenderer() {
    if (template_) template_->onInitRender();
}

Texture* GraphicsFilter::allocTex(unsigned width, unsigned height) {
    if (context() == nullptr) return nullptr;
    const int w = width != 0 ? static_cast<int>(width) : inRecord_.width;
    const int h = height != 0 ? static_cast<int>(height) : inRecord_.height;
    if (w <= 0 || h <= 0) return nullptr;
    return context()->texturePool()->getUnoccupiedTexture(w, h, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
}

void GraphicsFilter::freeTex(Texture* texture) {
    if (texture != nullptr && context() != nullptr) context()->texturePool()->releaseTextureOccupied(texture);
}

void GraphicsFilter::applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) {
    prepare();
    GraphicsNode* root = template_ ? template_->getRootNode() : nullptr;
    if (root == nullptr) {
        context()->copyTexture(in, out);
        return;
    }
    inRecord_ = in->toData();
    outRecord_ = out->toData();
    if (inRef_ == nullptr) inRef_ = new Texture(context(), GL_TEXTURE_2D);
    inRef_->createFromRef(inRecord_.width, inRecord_.height, static_cast<int>(inRecord_.format), GL_TEXTURE_2D,
                          inRecord_.textureID);
    debug_ = debug, in_ = inRef_, frameData_ = frameData;
    root->exeOnce();
    if (isDebug()) {
        for (int i = 0; i < template_->getNodeCount(); ++i) {
            GraphicsNode* n = template_->getNode(i);
            if (n->getNodeState() & ENodeState_Debug) n->exeOnce();
        }
        for (int i = 0; i < template_->getNodeCount(); ++i) {
            GraphicsNode* n = template_->getNode(i);
            const auto* global = dynamic_cast<GlobalParamNode*>(n);
            if (dynamic_cast<CacheLastTexNode*>(n) != nullptr ||
                (global && global->getGlobalParam() == LastFrameBuffer))
                continue;
            n->setTime(~0ull);
        }
    }
}

std::string GraphicsFilter::writeObject(bool pretty) const {
    Archive archive;
    archive.parse(BaseFilter::writeObject(false));
    archive.writeString("gptemplate", path_);
    return archive.toString(pretty);
}

int GraphicsFilter::readObject(const std::string& json) {
    Archive archive;
    if (archive.parse(json) != 0) return SF_Result_JsonParseFailed;
    const std::string path = archive.readString("gptemplate", "");
    GraphicsFilterTemplate* t = getTemplate();
    // An empty name names no file (it would resolve to the folder itself).
    const std::string full = path.empty() ? std::string() : getResFullPath(path.c_str());
    if (Archive::loadFromJsonFile(*t, full.c_str()) != 0)
        _LogError(kTag, "GraphicsFilter::readObject error: can't load template file.");
    t->setFilePath(path);
    // A filter that already drew wires what it read now: its first-frame
    // set-up will not run again.
    if (isRendererReady()) t->onInitRender();
    return BaseFilter::readObject(json);
}

}  // namespace SaffraFilter
