#pragma once
// What the overlay sticker filters share: frame sequences of PNG images
// loaded into their slots on first use, the frame interval kept at one
// millisecond or more, the SVGA frame source a filter owns, and the quad
// drawn over the frame with alpha or through a blend pass.

#include <cstdint>
#include <memory>
#include <vector>

#include "effects/engine/BaseFilter.h"

namespace SaffraFilter {

class Context;
class FixedStickersSVGAFilter;
class Mesh2dRender;
class Program;
class Texture;
class TextureSheet;

constexpr uint32_t kMaxStickerFrames = 80;
constexpr size_t kSvgaPathSize = 256;

// A w x h picture's corners (left, top), (right, top), (right, bottom),
// (left, bottom) as fractions of a W x H output: centred on the anchor of
// the output's orientation (a square one counts as landscape) and, when it
// leaves the output, shrunk at its aspect ratio on the side the anchor
// leans to. A picture of zero width or of negative sizes is placed by the
// same steps (a negative size turns it over on that axis). False (nothing
// to draw) for an empty output, or for a picture of no height, whose aspect
// ratio the shrink could not take.
bool FullScreenCorners(int32_t imageWidth, int32_t imageHeight, const float portraitOffset[2],
                       const float landscapeOffset[2], int W, int H, float corners[4][2]);

// Milliseconds per frame after the play-speed divisor, truncated; 0 (a
// zero interval, or a divisor above it) and values that are no number are
// taken as 1 so the frame step never divides by 0.
uint32_t FrameInterval(uint32_t ms, float playSpeed);

// The frame of a sequence of `count` (at least 1) frames at time t:
// stepping every FrameInterval, wrapping after the last, or held on the
// last after one pass when asked; a pinned frame (0 or more) wins, one
// beyond the sequence holding the last.
uint32_t SequenceFrame(uint64_t t, uint32_t ms, float playSpeed, uint32_t count, int32_t pinned, bool holdLast);

// `in` to `out` (unless they are one texture) and, when the filter is in
// debug mode, to `debug`: the frame passes through.
void PassThrough(BaseFilter& filter, Texture* in, Texture* out, Texture* debug);

// The images of a frame sequence, each loaded when first asked for.
class FrameList {
public:
    FrameList() = default;
    ~FrameList() { release(); }
    FrameList(const FrameList&) = delete;
    FrameList& operator=(const FrameList&) = delete;

    // `count` empty slots (at most `capacity`); loaded images are released.
    void reset(uint32_t count, uint32_t capacity = kMaxStickerFrames);
    void release();
    uint32_t size() const { return static_cast<uint32_t>(slots_.size()); }
    // The image of slot i from paths[i]; null, with the error logged, when it
    // cannot be loaded (the slot is tried again next time).
    Texture* get(BaseFilter& filter, const char (*paths)[1024], uint32_t i);

private:
    std::vector<Texture*> slots_;
};

// A frame sequence of the context, held by its id: a context that ends
// destroys it before the filters made earlier.
class SheetHandle {
public:
    TextureSheet* get(Context* context) const;
    void drop(Context* context);
    // A new sheet of `count` frames (the old one dropped), loading in the
    // background when the context's configuration asks for it.
    void reload(Context* context, const char (*paths)[1024], uint32_t count, const char* resDir, unsigned interval);

private:
    unsigned id_ = 0;
};

// The record handed to an owned SVGA frame source.
struct StickerSvgaRecord {
    int32_t frames = 0;  // the source's frame count until its file is read
    int32_t imageWidth = 500, imageHeight = 500;
    float portraitOffset[2] = {0.5f, 0.5f}, landscapeOffset[2] = {0.5f, 0.5f};
    int32_t blendMode = 0;
    float opacity = 1;
    uint32_t timeInterval = 200;
    int32_t triggers = -1;
};

// The SVGA frame source of an overlay filter: made when the owner names an
// SVGA file, dropped when it names none.
class StickerSvga {
public:
    StickerSvga();
    ~StickerSvga();
    StickerSvga(const StickerSvga&) = delete;
    StickerSvga& operator=(const StickerSvga&) = delete;

    // With a file: the source is made (with the owner's context, effect,
    // duration and start time) if absent and given the record, the owner's
    // whole name field in it; without one it is dropped.
    void update(BaseFilter& owner, const char (&svgaFile)[256], const StickerSvgaRecord& record);
    // update() when `reload` is set, clearing it.
    void reload(bool& reload, BaseFilter& owner, const char (&svgaFile)[256], const StickerSvgaRecord& record) {
        if (!reload) return;
        reload = false;
        update(owner, svgaFile, record);
    }
    void drop();
    bool active() const { return source_ != nullptr; }
    // Overwrites the source's interval, when there is a source.
    void setTimeInterval(uint32_t ms);
    // Pushes the interval when asked, renders the current frame into the
    // source's texture and returns that texture (null before it has one).
    Texture* render(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug, bool customInterval,
                    uint32_t interval);

private:
    FixedStickersSVGAFilter* source_ = nullptr;
};

// The quad with `frame` over the frame: straight alpha into `out` when the
// mode is normal and the opacity above 0.99, else through a cleared pooled
// layer and the blend pass (reading a copy of `in` when it is `out`).
// `blend` null leaves the frame as it is.
void DrawStickerQuad(Context* context, Program* blend, Mesh2dRender* quad, Texture* frame, Texture* in, Texture* out,
                     int32_t blendMode, float opacity);

}  // namespace SaffraFilter
