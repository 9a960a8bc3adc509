#pragma once
// GraphicsFilter ("CustomGraphics"): a filter whose work is a graph of
// nodes stored in a template file named by the archive key "gptemplate".
// Loading reads the nodes and the pending links; the first frame builds
// the nodes' GL objects and wires the links by name; every frame asks the
// root (the first node) for its result, which pulls each node it depends
// on once. Only a "Filter Output Tex" global node writes the output.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "effects/engine/BaseFilter.h"
#include "effects/filters/Archive.h"
#include "effects/filters/FilterSupport.h"

namespace SaffraFilter {

class Context;
class Texture;
class GraphicsNode;
class GraphicsFilter;

struct SLinkInfo {
    std::string inputname;
    std::string outputname;
    uint32_t selfobj = 0xFFFFFFFFu;
    uint32_t linkobj = 0xFFFFFFFFu;
};

class GraphicsFilterTemplate : public Archive::Serializable {
public:
    GraphicsFilterTemplate(GraphicsFilter* filter, Context* context);
    ~GraphicsFilterTemplate() override;
    GraphicsFilterTemplate(const GraphicsFilterTemplate&) = delete;
    GraphicsFilterTemplate& operator=(const GraphicsFilterTemplate&) = delete;

    int writeObject(Archive& archive) override;
    int readObject(Archive& archive) override;

    void clear();
    void setFilePath(const std::string& path);
    const std::string& getFilePath() const { return path_; }
    GraphicsFilter* getFilter() const { return filter_; }
    Context* context() const { return context_; }
    void setRootNode(GraphicsNode* node) { root_ = node; }
    GraphicsNode* getRootNode() const { return root_; }
    void addNode(GraphicsNode* node);
    GraphicsNode* addNode(const char* typeName);
    void removeNode(GraphicsNode* node);
    int getNodeCount() const { return static_cast<int>(nodes_.size()); }
    GraphicsNode* getNode(int i) const;
    size_t pendingLinkCount() const { return links_.size(); }
    // Whether n feeds the root, directly or through other nodes.
    bool IsNodeUnicomRoot(GraphicsNode* n);
    bool IsNodeUnicom(GraphicsNode* from, GraphicsNode* n);
    void doNodeGraphisGlOper();
    void onInitRender();
    void initLink();
    // The authoring pass: attaches compiled program nodes where expressions
    // must run on the GPU.
    bool compile();

private:
    std::string path_;
    std::vector<GraphicsNode*> nodes_;
    std::vector<SLinkInfo> links_;
    GraphicsNode* root_ = nullptr;
    GraphicsFilter* filter_;
    Context* context_;
};

class GraphicsFilter : public BaseFilter {
public:
    GraphicsFilter();
    ~GraphicsFilter() override;
    static BaseFilter* createGraphicsFilter();
    static void destroyGraphicsFilter(BaseFilter* filter);

    unsigned requiredFrameData() const override;
    using BaseFilter::applyRGBA;
    void applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) override;
    void initRenderer() override;
    std::string writeObject(bool pretty) const override;
    int readObject(const std::string& json) override;

    GraphicsFilterTemplate* getTemplate();
    void setRootNode(GraphicsNode* node) { getTemplate()->setRootNode(node); }
    GraphicsNode* getRootNode() { return getTemplate()->getRootNode(); }
    void setFilePath(const std::string& path) { path_ = path; }
    const std::string& getFilePath() const { return path_; }
    _SF_Texture* getInTexData() { return &inRecord_; }
    _SF_Texture* getOutTexData() { return &outRecord_; }
    Texture* getInTex() const { return in_; }
    Texture* getDebugTex() const { return debug_; }
    _SF_FrameData* getFrameData() const { return frameData_; }
    Texture* allocTex(unsigned width, unsigned height);
    void freeTex(Texture* texture);
    void setUseSegmentTex(bool on) { useSegment_ = on; }
    void setUseAudioBeat(bool on) { useAudio_ = on; }
    void setUseHeadPoseEstimate(bool on) { useHeadPose_ = on; }

private:
    std::unique_ptr<GraphicsFilterTemplate> template_;
    std::string path_;
    _SF_Texture inRecord_{}, outRecord_{};
    Texture* in_ = nullptr;
    // The frame's input seen through a texture of this filter's own: the
    // context's shared reference textures move on when a wrapped filter runs.
    Texture* inRef_ = nullptr;
    Texture* debug_ = nullptr;
    _SF_FrameData* frameData_ = nullptr;
    bool useSegment_ = false, useAudio_ = false, useHeadPose_ = false;
};

}  // namespace SaffraFilter
