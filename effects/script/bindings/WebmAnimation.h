#pragma once
// A WebM video animation as scripts see it. This system decodes no WebM
// animations: the class holds nothing, and every operation reports failure
// or zero, so scripts written for it run and take their fallback.

#include <cstdint>
#include <string>

#include "effects/foundation/SFTypes.h"

namespace SaffraFilter {

class Context;

class WebmAnimation {
public:
    explicit WebmAnimation(Context*) {}
    bool load(const std::string&) { return false; }
    int width() const { return 0; }
    int height() const { return 0; }
    int64_t duration() const { return 0; }
    bool getFrame(int64_t, _SF_Texture*) { return false; }
    void seek(int64_t) {}
};

}  // namespace SaffraFilter
