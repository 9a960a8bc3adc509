#pragma once
// Table sequences and edge-masked grading.
//
// LookUpTableAnimationFilter ("LookUpTableAnimationFilter"): up to 50 2D
// table images shown one after another over a period and repeated,
// optionally cross-faded through a 64x64 texture. A 512x512 image is read
// with the 8x8-tile layout, every other size with the 4x4 one.
// EdgeMaskLookUpTableFilter ("EdgeMaskLookUpTableFilter") and
// EdgeLookUpTableAnimationFilter ("EdgeLookUpTableAnimationFilter") grade
// only where an edge detector on the luminance finds edges (mode 0 Sobel,
// 1 Roberts, 2 Laplacian, 3 a Canny-style chain); the sequence form always
// cross-fades and reads every table with the 4x4 layout.
//
// Records from clients are bounded: a count above 50 is taken as 50, and a
// period of 0 as 1 ms.

#include <cstdint>
#include <string>
#include <vector>

#include "effects/engine/BaseFilter.h"
#include "effects/filters/FilterSupport.h"

namespace SaffraFilter {

class Program;
class Texture;

constexpr uint32_t kMaxLutSequence = 50;

struct LutSequenceRecord {
    char lutPathArr[kMaxLutSequence][1024];
    uint32_t lutPathArrCount;
    uint32_t period;
    int32_t third;  // smooth flag (sequence) or edge-detection mode (edge sequence)
};
static_assert(sizeof(LutSequenceRecord) == 51212, "the sequence record is 51212 bytes");

struct EdgeMaskLutRecord {
    char lutPath[1024];
    int32_t edgeDetectMode;
};
static_assert(sizeof(EdgeMaskLutRecord) == 1028, "the edge-masked table record is 1028 bytes");

// The shared timing: table F is shown, G follows, `ratio` of the way.
struct LutTiming {
    uint32_t current, next;
    float ratio;
};
LutTiming ComputeLutTiming(uint64_t filterTime, uint32_t period, uint32_t count);

// Loaded tables of a sequence, one slot a table.
class LutSlots {
public:
    void reset(Context* context, uint32_t count);
    // The table of slot i, loaded on first use; null when it does not load.
    Texture* get(BaseFilter& filter, const LutSequenceRecord& record, uint32_t i);
    void release(Context* context);
    size_t size() const { return tables_.size(); }
    // This frame's tables (the next one too when `withNext`), the slots
    // rebuilt first when `rebuild` is set or they no longer fit the count.
    // False, after copying the input to the output, when there is nothing
    // to show.
    bool frameTables(BaseFilter& filter, const LutSequenceRecord& record, bool& rebuild, bool withNext, Texture* in,
                     Texture* out, LutTiming* timing, Texture** current, Texture** next);

private:
    std::vector<Texture*> tables_;
};

class LookUpTableAnimationFilter : public BaseFilter {
public:
    LookUpTableAnimationFilter();
    ~LookUpTableAnimationFilter() override;
    SF_FILTER_FACTORY(LookUpTableAnimationFilter)
    unsigned requiredFrameData() const override { return 0; }
    using BaseFilter::applyRGBA;
    void applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) override;
    void setExtData(const void* data) override;
    void extData(void* buffer, unsigned size) override;
    void initRenderer() override;
    void tearDown() override;
    std::string writeObject(bool pretty) const override;
    int readObject(const std::string& json) override;

private:
    Program* program64_ = nullptr;
    Program* program512_ = nullptr;
    Program* fade_ = nullptr;
    LutSlots tables_;
    Texture* fadeTexture_ = nullptr;
    bool rebuild_ = true;
    LutSequenceRecord record_{};
    int intensity_;
};

// The luminance and edge chain shared by both edge-masked filters: the
// edge image ends in t[1]; false (after copying the input) for a mode
// outside 0..3.
struct EdgeMaskPrograms {
    void init(Context* context);
    bool drawEdges(Context* context, BaseFilter& filter, int32_t mode, Texture* in, Texture* out,
                   const PooledTextures& t, int edgeStrength, int texelWidth, int texelHeight);
    Program *sobel = nullptr, *roberts = nullptr, *laplacian = nullptr, *luminance = nullptr, *gauss0 = nullptr,
            *gauss1 = nullptr, *suppression = nullptr, *inclusion = nullptr;
};

class EdgeMaskLookUpTableFilter : public BaseFilter {
public:
    EdgeMaskLookUpTableFilter();
    ~EdgeMaskLookUpTableFilter() override;
    SF_FILTER_FACTORY(EdgeMaskLookUpTableFilter)
    unsigned requiredFrameData() const override { return 0; }
    using BaseFilter::applyRGBA;
    void applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) override;
    void setExtData(const void* data) override;
    void extData(void* buffer, unsigned size) override;
    void initRenderer() override;
    void tearDown() override;
    void onApplyParams() override;
    std::string writeObject(bool pretty) const override;
    int readObject(const std::string& json) override;

private:
    Program* grade512_ = nullptr;
    Program* grade64_ = nullptr;
    EdgeMaskPrograms edges_;
    Texture* table_ = nullptr;
    EdgeMaskLutRecord record_{};
    int intensity_, edgeStrength_, texelWidth_, texelHeight_;
    bool pathChanged_ = true;
    bool small_ = false;
};

class EdgeLookUpTableAnimationFilter : public BaseFilter {
public:
    EdgeLookUpTableAnimationFilter();
    ~EdgeLookUpTableAnimationFilter() override;
    SF_FILTER_FACTORY(EdgeLookUpTableAnimationFilter)
    unsigned requiredFrameData() const override { return 0; }
    using BaseFilter::applyRGBA;
    void applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) override;
    void setExtData(const void* data) override;
    void extData(void* buffer, unsigned size) override;
    void initRenderer() override;
    void tearDown() override;
    std::string writeObject(bool pretty) const override;
    int readObject(const std::string& json) override;

private:
    Program* grade64_ = nullptr;
    Program* fade_ = nullptr;
    EdgeMaskPrograms edges_;
    LutSlots tables_;
    Texture* fadeTexture_ = nullptr;
    bool rebuild_ = true;
    LutSequenceRecord record_{};
    int intensity_, edgeStrength_, texelWidth_, texelHeight_;
};

}  // namespace SaffraFilter
