#include <gtest/gtest.h>

#include "media/transport/common/log/tests/LogCapture.h"
#include "media/transport/info/MediaChatState.h"
#include "media/transport/info/RuntimeStatus.h"

namespace {

TEST(RuntimeStatusTest, TransModeIsStoredNormalised) {
    LogCapture log;
    RuntimeStatus s;
    EXPECT_EQ(s.getMediaTransMode(), 2u);  // stored 1, reported as merged links
    EXPECT_FALSE(s.isFlvMode());
    EXPECT_FALSE(s.updateMediaTransMode(1));
    EXPECT_EQ(log.count("update media trans mode"), 0u);
    EXPECT_TRUE(s.updateMediaTransMode(0));
    EXPECT_TRUE(log.contains("[transModeSwitch] update media trans mode from 1 to 0"));
    EXPECT_TRUE(s.isFlvMode());
    EXPECT_TRUE(s.updateMediaTransMode(5));
    EXPECT_TRUE(log.contains("update media trans mode from 0 to 2"));
    EXPECT_FALSE(s.updateMediaTransMode(2));  // 5 was stored as 2
    EXPECT_TRUE(s.isMergeLinkMode());
}

TEST(RuntimeStatusTest, PublishModeAndProfileLogOnlyChanges) {
    LogCapture log;
    RuntimeStatus s;
    s.setPublishMode(0);
    s.setChannelProfile(0);
    EXPECT_TRUE(log.lines().empty());
    s.setPublishMode(2);
    EXPECT_TRUE(s.isRtmpPublishMode());
    EXPECT_TRUE(log.contains("[config] update publish mode from 0 to 2"));
    s.setChannelProfile(4);
    EXPECT_EQ(s.getChannelProfile(), 4u);
    EXPECT_TRUE(log.contains("update channel profile 0 => 4."));
}

TEST(MediaChatStateTest, DerivedStates) {
    LogCapture log;
    MediaChatState s;
    s.setMediaUploading(true, true);
    EXPECT_TRUE(log.contains("[mediaChat] set audio upload state.(0->1 0)"));
    EXPECT_FALSE(s.isAudioChatting());  // nothing live on the downlink
    EXPECT_FALSE(s.isNeedLowlateDecode());
    s.setMediaDownLive(false, true);
    EXPECT_TRUE(s.isAudioChatting());
    EXPECT_FALSE(s.isVideoChatting());
    EXPECT_TRUE(s.isNeedLowlateDecode());
    s.setMediaUploading(false, true);
    EXPECT_TRUE(log.contains("set video upload state.(1 0->1)"));
    EXPECT_TRUE(s.isVideoChatting());
    s.resetMediaChatState();
    EXPECT_FALSE(s.isAudioUploading());
    EXPECT_FALSE(s.isVideoDownLive());
}

TEST(MediaChatStateTest, LowLatencyFlagLogsOnlyChanges) {
    LogCapture log;
    MediaChatState s;
    s.setVideoLowlateDecodeFlag(false);
    EXPECT_EQ(log.count("lowlateDecodeFlag"), 0u);
    s.setVideoLowlateDecodeFlag(true);
    EXPECT_TRUE(log.contains("lowlateDecodeFlag change from:0 to 1"));
    EXPECT_TRUE(s.getVideoLowlateDecodeFlag());
}

}  // namespace
