#pragma once
// Stock x265 3.5 beside the extended copy these tests link: the system's
// shared library, opened in a symbol scope of its own so its calls stay
// inside it. The sanitizers cannot load a library that way, so tests that
// compare against stock skip under them.

#include <x265.h>

#include <dlfcn.h>

namespace orvane_hevcext_tests {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

// The stock library's entry table, or null when it is not installed.
inline const x265_api* stockApi() {
    static const x265_api* api = [] {
        void* h = dlopen("libx265.so.199", RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
        if (!h) return static_cast<const x265_api*>(nullptr);
        using get_t = const x265_api* (*)(int);
        auto get = reinterpret_cast<get_t>(dlsym(h, "x265_api_get_199"));
        return get ? get(8) : nullptr;
    }();
    return api;
}

}  // namespace orvane_hevcext_tests
