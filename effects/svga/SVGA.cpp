#include "effects/svga/SVGA.h"

#include <cstring>

#include "effects/foundation/Data.h"
#include "effects/foundation/FileUtils.h"
#include "effects/foundation/ResourcePath.h"
#include "effects/render/Context.h"

namespace SaffraFilter {

namespace {
constexpr size_t kMaxPath = 1023;
}

SVGA::~SVGA() {
    // Only the context's manager gives a player a file path, and always a
    // context with it.
    if (filePath()[0] != '\0') context_->RemoveSVGAFromResMgr(this);
}

_SF_Result SVGA::getSpriteTransform(const char*, int, float*) { return SF_Result_Failed; }
float SVGA::getSpriteAlpha(const char*, int) { return 1.0f; }
_SF_Result SVGA::setSpriteVisible(const char*, bool) { return SF_Result_Failed; }

int SVGA::decRef() {
    const int left = releaseRef();
    if (left != 0) return left;
    // The count left, 0, whatever the context did with the player: callers
    // read the result as the references that remain.
    context_->_destroySVGA(this);
    return 0;
}

void SVGA::setResDir(const char* dir) {
    if (!dir) return;
    resDir_.assign(dir, strnlen(dir, kMaxPath));
}

std::string SVGA::getTextureResFullPath(const char* name) const { return ResolveTextureResPath(resDir_, name); }

std::string SVGA::ResolveTextureResPath(const std::string& dir, const char* name) {
    // Image names come from the animation's document: they are read from the
    // folder it belongs to only, never from elsewhere by a full path, a ".."
    // or a link. A player given no folder has only the host's names.
    std::string joined = name;
    if (!dir.empty() && !ResolveResourcePath(dir, name, joined)) return std::string();
    if (FileIsExist(joined.c_str())) return joined;
    if (FileIsExist((joined + ".png").c_str())) return joined + ".png";
    return joined + ".webp";
}

void SVGA::getTextureResFullPath(const char* name, char* output) const {
    const std::string path = getTextureResFullPath(name);
    const size_t n = std::min(path.size(), kMaxPath);
    memcpy(output, path.data(), n);
    output[n] = '\0';
}

void SVGA::setRect(float width, float height, float x, float y, float extra) {
    rect_.x = x;
    rect_.y = y;
    rect_.width = width;
    rect_.height = height;
    rectExtra_ = extra;
}

}  // namespace SaffraFilter
