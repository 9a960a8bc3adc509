#pragma once
// Runs a function once per process (per token), even when called from several
// threads at once; later callers wait until the first call has finished.

#include <mutex>
#include <utility>

namespace platform {

using OnceToken = std::once_flag;

template <class F>
void once(OnceToken& token, F&& f) {
    std::call_once(token, std::forward<F>(f));
}

}  // namespace platform
