// Archives of scripted filters: the JSON with its ext_data, the script name
// and folder it carries and the script they lead to (a fixed one inside the
// filter's folder), then the script's parameters read back from the archive.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <string>

#include "effects/foundation/Log.h"
#include "effects/script/scripted/CustomLuaFilter.h"

namespace {

void quiet(const char*) {}

// Without a context the filter's resource folder is the working folder.
std::filesystem::path setUp() {
    SaffraFilter::SetLogCallback(quiet);
    const auto dir = std::filesystem::temp_directory_path() / "orvane-fuzz-script-filter";
    std::filesystem::create_directories(dir / "fx");
    if (FILE* f = fopen((dir / "fx" / "main.lua").c_str(), "w")) {
        fputs("function initParams(c, f) f:insertFloatParam('a', 0, 1, 0.5) f:insertEnumParam('e', 0, {'x'}) end", f);
        fclose(f);
    }
    return dir;
}

// The fuzzer reads and writes its corpus by relative paths between runs, so
// the working folder is the filter's only while an input runs.
struct InFolder {
    explicit InFolder(const std::filesystem::path& dir) : back(std::filesystem::current_path()) {
        ok = chdir(dir.c_str()) == 0;
    }
    ~InFolder() {
        if (chdir(back.c_str()) != 0) abort();
    }
    std::filesystem::path back;
    bool ok = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::filesystem::path dir = setUp();
    if (size > 64 * 1024) return 0;
    InFolder in(dir);
    if (!in.ok) return 0;
    SaffraFilter::CustomLuaFilter filter;
    filter.readObject(std::string(reinterpret_cast<const char*>(data), size));
    filter.requiredFrameData();
    return 0;
}
