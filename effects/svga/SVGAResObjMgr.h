#pragma once
// Each context's cache of vector-animation players: picks the player by the
// file's extension (".spec" JSON, ".a2m" binary, any case), prepares and
// loads it, and registers a loaded player with the context.

#include "effects/render/ResObjMgr.h"
#include "effects/svga/SVGA.h"

namespace SaffraFilter {

struct SExSVGACreateParam {
    Context* context = nullptr;
    const char* resDir = nullptr;
    // The player's textures load in the background.
    bool asyncTextures = false;
};

class SVGAResObjMgr : public ResObjMgr<SVGA, SExSVGACreateParam> {
public:
    SVGA* load(const std::string& path, const SExSVGACreateParam& param) override;
};

}  // namespace SaffraFilter
