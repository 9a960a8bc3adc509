#pragma once
// Graph nodes that connect a graph to the rest of the engine.
//
// FilterNode runs any catalogue filter inside the graph, its parameters
// turned into inputs. CacheLastTexNode gives the node it feeds that node's
// own result of the previous run (feedback without a link cycle).
// GlobalParamNode is the graph's window on the frame: the filter's input
// and output, the clock, the first face's head pose, the segmentation
// texture, an audio spectrum band, the previous frame of a texture, and a
// frame frozen at a given time.

#include <cstdint>
#include <string>

#include "effects/foundation/SFTypes.h"
#include "effects/nodegraph/GraphicsNode.h"

namespace SaffraFilter {

class BaseFilter;
class Texture;

// What global-parameter nodes read of the caller's frame record. The
// default reader reads the engine's record itself: the face count, the
// first face's head pose, the person mask of the segmentation data and the
// audio spectrum (its count cut to the 512 bytes the record holds, a
// negative count read as none). A reader installed by the host can supply
// these from elsewhere.
class GraphFrameDataReader {
public:
    virtual ~GraphFrameDataReader() = default;
    virtual uint32_t faceCount(const _SF_FrameData* frame) const;
    virtual const float* firstFaceModelView(const _SF_FrameData* frame) const;
    virtual const float* firstFaceProjection(const _SF_FrameData* frame) const;
    virtual const _SF_Texture* segmentTexture(const _SF_FrameData* frame) const;
    // The spectrum bytes and how many are valid (at most 512).
    virtual const uint8_t* frequencyData(const _SF_FrameData* frame, uint32_t* count) const;
};
// Null restores the default reader; the reader must outlive its use.
void SetGraphFrameDataReader(const GraphFrameDataReader* reader);
const GraphFrameDataReader& GraphFrameData();

class FilterNode : public GraphicsNode {
public:
    FilterNode(unsigned contextId, const char* filterType, bool create);
    ~FilterNode() override;
    static GraphicsNode* createForRegistry(unsigned contextId) { return new FilterNode(contextId, nullptr, true); }
    static const CNodeType s_FilterNodeInfo;
    int writeObject(Archive& archive) override;
    int readObject(Archive& archive) override;
    const CNodeType* getType() const override { return &s_FilterNodeInfo; }
    GraphicsNode* simpleClone() override;
    void setParent(GraphicsFilter* parent) override;
    // Without a wrapped filter the input passes through to "out".
    void execute() override;
    virtual void createFilter();
    void setFilterType(const std::string& type);
    void flashParam();
    BaseFilter* getFilter() const { return filter_; }

private:
    void destroyFilter();
    void adoptOwnerEffect();
    BaseFilter* filter_ = nullptr;
    unsigned filterId_ = 0;
    std::string filterType_;
    uint32_t firstParam_ = 3;
};

class CacheLastTexNode : public GraphicsNode {
public:
    explicit CacheLastTexNode(unsigned contextId);
    ~CacheLastTexNode() override;
    static GraphicsNode* createForRegistry(unsigned contextId) { return new CacheLastTexNode(contextId); }
    static const CNodeType s_CacheLastTexNodeInfo;
    const CNodeType* getType() const override { return &s_CacheLastTexNodeInfo; }
    GraphicsNode* simpleClone() override { return new CacheLastTexNode(contextId()); }
    void onFlashCache() override { clear_ = true; }
    void execute() override;
    Texture* cacheTexture() const { return cache_; }

private:
    Texture* cache_ = nullptr;
    bool clear_ = false;
};

enum EGlobalParam : int32_t {
    FilterInputTex = 0,
    FilterOutputTex = 1,
    Time = 2,
    FaceModelViewMat = 3,
    FaceProjMat = 4,
    LastFrameBuffer = 5,
    SegmentTexture = 6,
    AudioFrequency = 7,
    CacheSpecifyFrame = 8,
};

class GlobalParamNode : public GraphicsNode {
public:
    GlobalParamNode(unsigned contextId, int32_t kind);
    ~GlobalParamNode() override;
    static GraphicsNode* createForRegistry(unsigned contextId) { return new GlobalParamNode(contextId, 0); }
    static const CNodeType s_GlobalParamNodeInfo;
    int writeObject(Archive& archive) override;
    int readObject(Archive& archive) override;
    const CNodeType* getType() const override { return &s_GlobalParamNodeInfo; }
    GraphicsNode* simpleClone() override { return new GlobalParamNode(contextId(), kind_); }
    void onFlashCache() override { clear_ = true; }
    void execute() override;
    void onChangeGlobalParam();
    int32_t getGlobalParam() const { return kind_; }
    // The process-wide start of the "Time" clock (tests restart it).
    static void resetClock();

private:
    void keepHistory(Texture* t, NodeInput* in);

    int32_t kind_;
    Texture* segment_ = nullptr;
    Texture* history_[2] = {};
    bool clear_ = false;
};

}  // namespace SaffraFilter
