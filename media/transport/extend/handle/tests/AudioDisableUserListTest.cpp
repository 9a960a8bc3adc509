// The list of speakers the application disabled, as its per-second tick
// shows it in the log: every thirtieth second, the numeric uids only.
#include <gtest/gtest.h>

#include <string>

#include "media/transport/common/log/tests/LogCapture.h"
#include "media/transport/extend/handle/AudioDisableUserList.h"

namespace {

constexpr const char* kLine = "show ignore uid";

class AudioDisableUserListTest : public ::testing::Test {
protected:
    void SetUp() override { AudioDisableUserList::create(); }
    void TearDown() override { AudioDisableUserList::release(); }
    AudioDisableUserList& list() { return *AudioDisableUserList::instance(); }
    LogCapture log;
};

TEST_F(AudioDisableUserListTest, EveryThirtiethTickLogsTheDisabledUids) {
    list().onAppMuteAudioByUid(9, true);
    list().onAppMuteAudioByUid(7, true);
    for (uint32_t t = 1; t < 30; ++t) list().onTimeOut(t);
    EXPECT_FALSE(log.contains(kLine));
    list().onTimeOut(30);
    EXPECT_EQ(log.count(kLine), 1u);
    EXPECT_TRUE(log.contains("[audioPlay] show ignore uid ignore uid size 2 ,uid 7 9 "));
    list().onTimeOut(31);
    list().onTimeOut(60);
    EXPECT_EQ(log.count(kLine), 2u);
}

TEST_F(AudioDisableUserListTest, WhatTheLogShows) {
    struct Case {
        const char* name;
        void (*setUp)(AudioDisableUserList&);
        const char* shown;  // nullptr: no line
    };
    const Case cases[] = {
        {"nothing disabled", [](AudioDisableUserList&) {}, nullptr},
        {"a string uid nobody mapped yet", [](AudioDisableUserList& l) { l.onAppMuteAudioByStringUid("bob", true); },
         nullptr},
        {"a string uid a speaker mapped",
         [](AudioDisableUserList& l) {
             l.onAppMuteAudioByStringUid("bob", true);
             l.recvSpkStringUid(44, "bob");
         },
         "ignore uid size 1 ,uid 44 "},
        {"a uid disabled and enabled again",
         [](AudioDisableUserList& l) {
             l.onAppMuteAudioByUid(5, true);
             l.onAppMuteAudioByUid(5, false);
         },
         nullptr},
        {"all audio muted, no uid named", [](AudioDisableUserList& l) { l.onAppMuteAllAudio(true); }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioDisableUserList::release();
        AudioDisableUserList::create();
        log.clear();
        c.setUp(list());
        list().printMuteUid(90);
        if (c.shown == nullptr) {
            EXPECT_FALSE(log.contains(kLine));
        } else {
            EXPECT_TRUE(log.contains(std::string("[audioPlay] show ignore uid ") + c.shown));
        }
    }
}

}  // namespace
