// The x265 parameter string on arbitrary text: the preset is split off, every
// item goes through the speed-extension option parser (integers in any base,
// negations, region lists and offsets, x265's own options), then the open
// rules run and the region-of-interest map is built for a small picture.
#include <cstdint>
#include <string>

#include <x265.h>

#include "media/video/encode/SoftEncodeSupport.h"
#include "media/video/encode/SpeedExtParams.h"

// x265 3.5's option parser keeps the texts some options name (scaling
// lists, zone files) with strdup, and freeing the parameter set does not
// free them: that one function's copies are left out of the leak report,
// every other leak through x265 is reported.
extern "C" const char* __lsan_default_suppressions() { return "leak:x265_param_parse\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    static const bool quiet = [] {
        x265_set_log_callback([](int, const std::string&) {});
        return true;
    }();
    (void)quiet;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto split = SoftEncodeSupport::splitParams(text);
    x265_param* p = x265_param_alloc();
    x265_param_default(p);
    p->logLevel = X265_LOG_NONE;
    SpeedExtParams ext;
    for (const auto& [key, value] : SoftEncodeSupport::parseOptionItems(split.options))
        zqx265_param_parse(p, &ext, key.c_str(), value.c_str());
    zqApplyOpenRules(p, ext);
    int stride = 0;
    zqBuildRoiMap(ext, 320, 240, &stride);
    x265_param_free(p);
    return 0;
}
