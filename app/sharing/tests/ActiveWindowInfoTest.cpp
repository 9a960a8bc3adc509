// The engine's window records as the picker reads them: the region text
// parsed, the full-screen flag in every form the engine may give it, and the
// display filter over a list (an empty answer or a failed query gives none).
#include <gtest/gtest.h>

#include "app/sharing/OVVoltaneActiveWindowInfo.h"
#include "app/sharing/OVVoltaneCaptureManager.h"

namespace {

TEST(OVVoltaneActiveWindowInfo, ReadsTheEngineRecord) {
    struct Case {
        nlohmann::json record;
        OVXPCRect region;
        bool fullScreen;
    };
    const std::vector<Case> cases = {
        {{{"name", "HDMI-1"}, {"region", "{{0, 0}, {1920, 1080}}"}, {"isFullScreen", true}}, {0, 0, 1920, 1080}, true},
        {{{"name", "DP-2"}, {"region", "{{1920, -8.5}, {1280, 720}}"}, {"isFullScreen", 1}},
         {1920, -8.5, 1280, 720},
         true},
        {{{"name", "xterm"}, {"region", "{{10,20},{300,200}}"}, {"isFullScreen", false}}, {10, 20, 300, 200}, false},
        {{{"name", "a"}, {"region", "garbage"}, {"isFullScreen", "YES"}}, {}, true},
        {{{"name", "b"}, {"isFullScreen", " 007"}}, {}, true},
        {{{"name", "c"}, {"region", "{{1, 2}, {3}}"}, {"isFullScreen", "0"}}, {}, false},
        {{{"name", "d"}, {"isFullScreen", "no"}}, {}, false},
        {{{"name", "e"}}, {}, false},
    };
    for (const auto& c : cases) {
        const auto info = OVVoltaneActiveWindowInfo::fromDictionary(c.record);
        EXPECT_EQ(info.name, c.record["name"].get<std::string>());
        EXPECT_EQ(info.region(), c.region) << c.record.dump();
        EXPECT_EQ(info.isFullScreen(), c.fullScreen) << c.record.dump();
    }
}

TEST(OVVoltaneActiveWindowInfo, FullScreenWindowsAreTheDisplays) {
    auto manager = OVVoltaneCaptureManager::create();
    nlohmann::json list = nlohmann::json::array({
        {{"name", "screen 1"}, {"region", "{{0, 0}, {1280, 720}}"}, {"isFullScreen", true}},
        {{"name", "xterm"}, {"region", "{{5, 5}, {300, 200}}"}, {"isFullScreen", false}},
        {{"name", "screen 2"}, {"region", "{{1280, 0}, {800, 600}}"}, {"isFullScreen", true}},
    });
    manager->setSources({{}, {}, {}, [&] { return list; }});
    auto names = [](const std::vector<OVVoltaneActiveWindowInfo>& v) {
        std::vector<std::string> out;
        for (const auto& i : v) out.push_back(i.name);
        return out;
    };
    EXPECT_EQ(names(manager->fullScreenWindows()), (std::vector<std::string>{"screen 1", "screen 2"}));
    EXPECT_EQ(names(manager->activeWindows()), (std::vector<std::string>{"screen 1", "xterm", "screen 2"}));
    list = nlohmann::json::array({{{"name", "xterm"}, {"isFullScreen", false}}});
    EXPECT_TRUE(manager->fullScreenWindows().empty());
    list = nullptr;  // a failed query
    EXPECT_TRUE(manager->activeWindows().empty());
}

}  // namespace
