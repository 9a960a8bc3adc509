#pragma once
// Fatal checks of calling-order invariants: a failed check writes
// "Check failed: <condition>" to the engine log and standard error and ends
// the process. No outside input reaches them.

#include <cstdio>
#include <cstdlib>

#include "media/audio/audio_engine/base/EngineLog.h"

#define ZQ_CHECK(cond)                                                                     \
    do {                                                                                   \
        if (!(cond)) {                                                                     \
            OutputDebugInfo("Check failed: %s (%s:%d)", #cond, __FILE__, __LINE__);        \
            std::fprintf(stderr, "Check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
            std::abort();                                                                  \
        }                                                                                  \
    } while (0)
