#pragma once
// Lines of the service layer go to signalling log 0 with the layer's tag.
#include "signalling/netmod/LogFile.h"

#include <string>

namespace Service {

template <class... Args>
inline void SLOG(const char* cls, const char* fn, const Args&... args) {
    BaseNetMod::NLOG(BaseNetMod::Log::getInstance(0), cls, fn, args...);
}

inline const char* boolText(bool v) { return v ? "true" : "false"; }

}  // namespace Service
