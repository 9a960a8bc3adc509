// The helpers for a context's vector-animation players. They live apart so
// that only programs using them need the vector-animation library linked.
#include "effects/engine/ApiFrame.h"
#include "effects/engine/BaseFilter.h"
#include "effects/engine/SaffraFilter.h"
#include "effects/svga/SVGA.h"

namespace SaffraFilter {

namespace {
Context* contextFor(unsigned contextID) { return g_graphicsEngine ? g_graphicsEngine->getContext(contextID) : nullptr; }
}  // namespace

_SF_Result CreateSVGAFromFile(unsigned contextID, const char* path, unsigned* svgaID, const char* resDir) {
    if (path == nullptr || svgaID == nullptr) return SF_Result_InvalidInput;
    Context* ctx = contextFor(contextID);
    if (ctx == nullptr) return SF_Result_Failed;
    SVGA* svga = ctx->createSVGAFromFile(path, resDir, false);
    if (svga == nullptr || svga->id() == 0) return SF_Result_InvalidEffect;
    *svgaID = svga->id();
    return SF_Result_Success;
}

_SF_Result ApplySVGA(unsigned contextID, unsigned svgaID, _SF_Texture* target, _SF_Rect rect, int frame) {
    Context* ctx = contextFor(contextID);
    if (ctx == nullptr) return SF_Result_Failed;
    SVGA* svga = ctx->getSVGA(svgaID);
    return svga ? svga->apply(target, rect, frame) : SF_Result_InvalidEffect;
}

_SF_Result DestroySVGA(unsigned contextID, unsigned svgaID) {
    if (svgaID == 0) return SF_Result_InvalidEffect;
    Context* ctx = contextFor(contextID);
    if (ctx == nullptr) return SF_Result_Failed;
    ctx->releaseSVGA(svgaID);
    return SF_Result_Success;
}

namespace {
template <typename Get>
int query(unsigned contextID, unsigned svgaID, Get&& get) {
    Context* ctx = contextFor(contextID);
    SVGA* svga = ctx ? ctx->getSVGA(svgaID) : nullptr;
    return svga ? get(*svga) : 0;
}
}  // namespace

int GetSVGAviewWidth(unsigned contextID, unsigned svgaID) {
    return query(contextID, svgaID, [](SVGA& s) { return s.viewWidth(); });
}
int GetSVGAviewHeight(unsigned contextID, unsigned svgaID) {
    return query(contextID, svgaID, [](SVGA& s) { return s.viewHeight(); });
}
int GetSVGAFPS(unsigned contextID, unsigned svgaID) {
    return query(contextID, svgaID, [](SVGA& s) { return s.FPS(); });
}
int GetSVGAframes(unsigned contextID, unsigned svgaID) {
    return query(contextID, svgaID, [](SVGA& s) { return s.frames(); });
}

_SF_Result SetSVGAImageForSprite(unsigned contextID, unsigned svgaID, const char* imageKey, const char* path) {
    Context* ctx = contextFor(contextID);
    if (ctx == nullptr) return SF_Result_Failed;
    SVGA* svga = ctx->getSVGA(svgaID);
    if (svga == nullptr) return SF_Result_InvalidEffect;
    return svga->setImageForSprite(imageKey, path) ? SF_Result_Success : SF_Result_Failed;
}

_SF_Result SetSVGAFromFile(unsigned contextID, unsigned filterID, const char* path, const char* resDir) {
    Context* ctx = contextFor(contextID);
    if (ctx == nullptr) return SF_Result_Failed;
    BaseFilter* filter = ctx->findFilter(filterID);
    return filter ? static_cast<_SF_Result>(filter->setSVGAFromFile(path, resDir)) : SF_Result_InvalidEffect;
}

}  // namespace SaffraFilter
