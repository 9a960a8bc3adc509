// The camera switch of the meeting room: on only inside a joined media room
// and only once; off always. (No media engine: the bridge's own state.)
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/bridge/OVVoltaneManager.h"
#include "app/meetingroom/OVMediaHandleUtil.h"
#include "app/meetingroom/OVMeetingRoomDataHub.h"
#include "framework/logging/ATHLogger.h"
#include "framework/logging/tests/LogTestSupport.h"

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

// Each switch writes its line under the tag "Meeting", with a current
// meeting (whose record it keeps) and without one (only the device).
TEST(MediaHandleUtil, EachSwitchIsLoggedWithOrWithoutAMeeting) {
    OVVoltaneManager::resetSharedManager();
    struct Case {
        const char* name;
        bool meeting;
        std::function<void()> op;
        const char* line;
    };
    const Case cases[] = {
        {"microphone on, no meeting", false, [] { OVMediaHandleUtil::enableLocalAudioAndUpdateState(true); },
         "enableLocalAudioAndUpdateState enable = YES"},
        {"microphone off, a meeting", true, [] { OVMediaHandleUtil::enableLocalAudioAndUpdateState(false); },
         "enableLocalAudioAndUpdateState enable = NO"},
        {"camera off, no meeting", false, [] { OVMediaHandleUtil::enableLocalVideoAndUpdateState(false); },
         "safeEnableLocalVideo : NO"},
        {"camera off, a meeting", true, [] { OVMediaHandleUtil::enableLocalVideoAndUpdateState(false); },
         "safeEnableLocalVideo : NO"},
        {"camera off without a record", false, [] { OVMediaHandleUtil::safeEnableLocalVideo(false); },
         "safeEnableLocalVideo : NO"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OVMeetingRoomDataHub::sharedHub().setMeeting(c.meeting ? std::make_shared<OVMeeting>() : nullptr);
        auto lines = std::make_shared<TaggedTextAppender>();
        ATHLogger::sharedInstance()->addAppender(lines);
        c.op();
        ATHLogger::sharedInstance()->flushLog();
        ATHLogger::sharedInstance()->removeAppender(lines);
        int seen = 0;
        for (const auto& [tag, text] : lines->lines())
            if (text == c.line) {
                ++seen;
                EXPECT_EQ(tag, "Meeting");
            }
        EXPECT_EQ(seen, 1);
    }
    OVMeetingRoomDataHub::sharedHub().setMeeting(nullptr);
    OVVoltaneManager::resetSharedManager();
}

}  // namespace
