// A scripted filter's state over a session of engine calls: each input is a
// few lines, each either a chunk of script the filter's driver runs in its
// state (defining handlers, keeping handles, making objects) or an engine
// call into the script: a frame through applyFrame or applyRGBA with fresh
// records, a seek, a restart, an archive written. The state lives on
// from input to input (renewed every few hundred), as an effect's state
// lives from frame to frame, so handles and functions one input leaves are
// met by the next. The run-time budgets bound every call.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "effects/engine/FrameData.h"
#include "effects/foundation/Log.h"
#include "effects/foundation/SFTypes.h"
#include "effects/script/core/LuaWrapper.h"
#include "effects/script/scripted/CustomLuaFilter.h"
#include "fuzz/effects_script/StatefulTarget.h"

namespace {

using namespace SaffraFilter;

// The filter's script: a message is a chunk run in the state.
constexpr char kDriver[] = R"(
function onReceiveMessage(context, filter, message)
  me = filter
  local chunk = load(message, '=input', 't')
  if not chunk then return '' end
  local ok, result = pcall(chunk)
  return tostring(result)
end
)";

constexpr int kInputsPerState = 1024;

struct Session {
    std::filesystem::path dir;
    std::unique_ptr<CustomLuaFilter> filter;
    int served = 0;
};

Session* session() {
    static Session* s = [] {
        auto* made = new Session;
        SetLogCallback([](const char*) {});
        // Small budgets: a session spends its time on calls, not on loops.
        LuaCpp::ScriptBudget budget;
        budget.instructionsPerCall = 20000;
        budget.instructionsPerLoad = 200000;
        budget.memoryBytes = size_t(64) << 20;
        LuaCpp::SetScriptBudget(budget);
        made->dir = std::filesystem::temp_directory_path() / "orvane-fuzz-script-session";
        std::filesystem::create_directories(made->dir / "fx");
        if (FILE* f = fopen((made->dir / "fx" / "driver.lua").c_str(), "w")) {
            fputs(kDriver, f);
            fclose(f);
        }
        return made;
    }();
    return s;
}

// Where the program's edge counters lie: the section the compiler puts them
// in, whose bounds the linker names __start_/__stop___sancov_cntrs. Taken
// in assembly: declared in C++ under those names, the coverage pass made
// its own declarations of them under other names, which the linker left at
// 0, and libFuzzer was given no counters at all.
asm(".pushsection .data.rel.ro.orvane_edge_counters,\"aw\"\n"
    ".balign 8\n"
    ".weak __start___sancov_cntrs\n"
    ".weak __stop___sancov_cntrs\n"
    "orvane_edge_counters:\n"
    ".quad __start___sancov_cntrs\n"
    ".quad __stop___sancov_cntrs\n"
    ".popsection\n");
extern "C" uint8_t* const orvane_edge_counters[2];

// Forgets the edges counted so far in the input being run. libFuzzer clears
// the counters before each input and credits that input with whatever they
// hold after it: a state renewed at the start of an input (the old state
// torn down with every object earlier inputs left in it, a new one loaded)
// made the renewal's edges that input's, cov jumping by thousands of edges
// no input reaches when replayed. Called after the renewal, it leaves them
// to no input.
void forgetEdgesOfThisInputSoFar() {
    uint8_t* const start = orvane_edge_counters[0];
    uint8_t* const stop = orvane_edge_counters[1];
    if (start != nullptr && stop > start) std::memset(start, 0, size_t(stop - start));
}

// The filter's resource folder is the working folder (no context): it is the
// session's only while a filter loads.
void renew(Session* s) {
    s->filter.reset();
    const auto back = std::filesystem::current_path();
    if (chdir(s->dir.c_str()) != 0) abort();
    s->filter = std::make_unique<CustomLuaFilter>();
    s->filter->readObject(R"({"type":"CustomLuaFilter","ext_data":{"luaScriptName":"driver.lua","filterDir":"fx"}})");
    if (chdir(back.c_str()) != 0) abort();
    s->served = 0;
}

void frame(CustomLuaFilter& filter, unsigned char kind, const std::string& line) {
    auto data = std::make_unique<_SF_FrameData>();
    data->width = 4;
    data->height = 4;
    data->widthStep = 16;
    data->format = 3;
    std::vector<uint8_t> pixels(64, 0x80);
    data->imageData = pixels.data();
    data->faceFrameDataArr.faceCount = line.size() % (SF_MAX_FACES + 2);
    _SF_Texture in[2] = {}, out[2] = {};
    in[0].textureID = 1;
    in[0].width = in[0].height = 4;
    out[0] = in[0];
    if (kind % 2 == 0)
        filter.applyFrame(in, 1 + kind % 3 % 2, out, 1 + kind % 5 % 2, data.get());
    else
        filter.applyRGBA(&in[0], &out[0], kind % 3 == 0 ? &out[1] : nullptr, data.get());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    TurnOffPerInputLeakCheck(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192) return 0;
    Session* s = session();
    // The renewal belongs to no input: the next state is what every input
    // meets, as the first one is.
    if (s->filter == nullptr || s->served >= kInputsPerState) {
        renew(s);
        forgetEdgesOfThisInputSoFar();
    }
    ++s->served;
    CustomLuaFilter& filter = *s->filter;
    const std::string input(reinterpret_cast<const char*>(data), size);
    size_t at = 0;
    for (int lines = 0; at < input.size() && lines < 8; ++lines) {
        size_t end = input.find('\n', at);
        if (end == std::string::npos) end = input.size();
        const std::string line = input.substr(at, end - at);
        at = end + 1;
        // "!x...": an engine call chosen by x; anything else: a chunk.
        if (line.size() >= 2 && line[0] == '!') {
            const unsigned char kind = static_cast<unsigned char>(line[1]);
            switch (kind % 6) {
                case 0:
                case 1:
                case 2:
                    frame(filter, kind, line);
                    break;
                case 3:
                    filter.seekAnimation(kind * 37u);
                    break;
                case 4:
                    filter.restartAnimation();
                    break;
                default:
                    filter.writeObject(false);
                    filter.requiredFrameData();
                    break;
            }
        } else {
            char reply[256];
            filter.onReceiveMessage(line.c_str(), reply, sizeof reply);
        }
    }
    return 0;
}
