// Game files of scripted games: the JSON, the script name it carries and the
// script that name leads to (a fixed one inside the game's folder).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "effects/foundation/Log.h"
#include "effects/script/scripted/CustomLuaGame.h"

namespace {

std::string gameFolder() {
    static const std::string dir = [] {
        const auto d = std::filesystem::temp_directory_path() / "orvane-fuzz-script-game";
        std::filesystem::create_directories(d);
        if (FILE* f = fopen((d / "logic.lua").c_str(), "w")) {
            fputs("function init(context, game) return 0 end function start() end", f);
            fclose(f);
        }
        return d.string();
    }();
    return dir;
}

void quiet(const char*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = (SaffraFilter::SetLogCallback(quiet), true);
    (void)once;
    if (size > 64 * 1024) return 0;
    SaffraFilter::CustomLuaGame game;
    game.setResDir(gameFolder().c_str());
    if (game.readObject(std::string(reinterpret_cast<const char*>(data), size)) == 0) game.start();
    return 0;
}
