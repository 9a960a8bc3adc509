#pragma once
// The pictures the extended x265 tests feed an encoder: their size, 25 fps,
// 4:2:0, and the encoder's own log off.

#include <x265.h>

namespace orvane_hevcext_tests {

inline void setTestPicture(x265_param* p, int width, int height) {
    p->sourceWidth = width;
    p->sourceHeight = height;
    p->fpsNum = 25;
    p->fpsDenom = 1;
    p->internalCsp = X265_CSP_I420;
    p->logLevel = X265_LOG_NONE;
}

}  // namespace orvane_hevcext_tests
