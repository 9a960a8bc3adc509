// The bandwidth manager's estimate modes 1 to 3 on one scripted link whose
// capacity steps from 2 Mbit/s to 500 kbit/s and back (ModeScriptedLink.h).
// The target must come under the new capacity within two of the 4-second
// cycles, must not collapse while it is down, and must climb again once the
// capacity is back. The BBR mode measures only what is sent: without the
// flow-control policy's padding its delivery samples never rise above the
// encoder's own rate, so it comes down like the others but is not asked to
// climb again.
#include <gtest/gtest.h>

#include "media/transport/uplink/tests/UplinkTestWorld.h"
#include "media/transport/uplink/video/tests/ModeScriptedLink.h"

using mode_test::LinkHost;
using mode_test::ScriptedModeLink;

namespace {

struct ModeCase {
    uint32_t mode;
    uint32_t key206;
    uint32_t upWithin;  // seconds run once the capacity is back
    uint32_t upTarget;  // the target reached by then (0: none asked)
};

class ModeScriptedLinkTest : public ::testing::TestWithParam<ModeCase> {
protected:
    uplink_test::World world;
};

TEST_P(ModeScriptedLinkTest, TheTargetFollowsTheCapacityDownAndBackUp) {
    const ModeCase c = GetParam();
    world.videoKeys({{94, 0}, {90, 1u << 16}, {206, c.key206}});
    world.config.app()->setAppConfig(314, 1);  // the transport controls the code rate
    LinkHost host;
    host.bitRate = 1000000;
    host.bwm.init();
    host.bwm.setBitRateLevel(100000, 3000000, host.bitRate);
    host.bwm.reset();
    ScriptedModeLink link(host);

    auto high = link.run(20000);
    for (uint32_t t : high) EXPECT_LE(t, 2000000u) << "mode " << c.mode;
    EXPECT_GE(high.back(), 1000000u) << "mode " << c.mode;

    link.capacity = 500000;
    auto low = link.run(20000);
    // Two 4-second cycles to come down, then it stays under the capacity.
    for (size_t s = 8; s < low.size(); ++s) EXPECT_LE(low[s], 500000u) << "mode " << c.mode << " second " << s;
    EXPECT_GE(low.back(), 200000u) << "mode " << c.mode << ": not collapsed";

    link.capacity = 2000000;
    auto back = link.run(c.upWithin * 1000);
    EXPECT_GE(back.back(), c.upTarget) << "mode " << c.mode;
    for (uint32_t t : back) EXPECT_LE(t, 2000000u) << "mode " << c.mode;
}

INSTANTIATE_TEST_SUITE_P(Modes, ModeScriptedLinkTest,
                         ::testing::Values(ModeCase{1, 0, 40, 1000000}, ModeCase{2, 2, 20, 1000000},
                                           ModeCase{3, 64, 20, 0}),
                         [](const ::testing::TestParamInfo<ModeCase>& i) {
                             return "Mode" + std::to_string(i.param.mode);
                         });

}  // namespace
