// The camera switch of the meeting room: on only inside a joined media room
// and only once; off always. (No media engine: the bridge's own state.)
#include <gtest/gtest.h>

#include "app/bridge/OVVoltaneManager.h"
#include "app/meetingroom/OVMediaHandleUtil.h"

namespace {

TEST(MediaHandleUtil, CameraGoesOnOnlyInAJoinedRoomAndOffAlways) {
    OVVoltaneManager::resetSharedManager();
    auto bridge = OVVoltaneManager::sharedManager();
    struct Step {
        bool joined, on, expected;
    };
    const Step steps[] = {
        {false, true, false},   // not in a room: refused
        {true, true, true},     // in a room: on
        {true, true, true},     // already on: unchanged
        {true, false, false},   // off
        {false, false, false},  // off outside a room too
    };
    for (const auto& s : steps) {
        bridge->setInMediaRoom(s.joined, true);
        OVMediaHandleUtil::safeEnableLocalVideo(s.on);
        EXPECT_EQ(bridge->hasEnabledLocalVideo(), s.expected) << s.joined << s.on;
    }
    // Without a meeting session the microphone is switched all the same.
    OVMediaHandleUtil::enableLocalAudioAndUpdateState(true);
    EXPECT_TRUE(bridge->hasEnabledLocalAudio());
    OVVoltaneManager::resetSharedManager();
}

}  // namespace
