// The sharing bar's text from a real session's sharer, and the media
// permission questions.
#include <QFontMetrics>
#include <QLabel>

#include "app/kit/OVWorkspace.h"
#include "app/kit/tests/QtTestSupport.h"
#include "client/meeting/tests/MeetingBed.h"
#include "app/meetingroom/OVMeetingRoomDataHub.h"
#include "app/meetingroom/view/OVMediaPermissonUtil.h"
#include "app/meetingroom/view/OVMeetingSharingBarView.h"

namespace orvane::testing {
namespace {

class SharingBar : public MeetingBed {
protected:
    static void SetUpTestSuite() {
        ovEnsureOffscreenApplication();
        MeetingBed::SetUpTestSuite();
    }
    void TearDown() override {
        OVMeetingRoomDataHub::sharedHub().setMeeting(nullptr);
        MeetingBed::TearDown();
    }
    static QString barText(std::uint64_t state) {
        OVMeetingSharingBarView bar(state);
        bar.resize(300, 30);
        bar.show();
        EXPECT_EQ(bar.textFieldTip()->geometry(), QRect(10, 7, 290, 16));
        // At the 200 x 28 the gallery gives it, the longest texts (a name cut
        // to eight, six characters of state) are read whole, not cut.
        OVMeetingSharingBarView shown(state);
        shown.resize(200, 28);
        shown.show();
        const QLabel* tip = shown.textFieldTip();
        const QFontMetrics metrics(tip->font());
        EXPECT_LE(metrics.horizontalAdvance(tip->text()), tip->width()) << tip->text().toStdString();
        EXPECT_LE(metrics.tightBoundingRect(tip->text()).height(), tip->height()) << tip->text().toStdString();
        return bar.textFieldTip()->text();
    }
};

TEST_F(SharingBar, NamesTheSharerCutToEightAndWhatHeShares) {
    auto [meetingId, roomId] = startMeetingAs(kHost);
    (void)roomId;
    ASSERT_EQ(join(session, meetingId, "abcdefghij"), 0);
    OVMeetingRoomDataHub::sharedHub().setMeeting(session);
    EXPECT_EQ(barText(2), " 正在共享屏幕");  // nobody shares yet

    session->startShare(OVShareScreen);
    ASSERT_TRUE(waitFor([&] { return session->sharing() != nullptr; }));
    ASSERT_EQ(session->sharing()->name, "abcdefghij");
    struct Case {
        std::uint64_t state;
        const char* text;
    };
    for (const Case& c : {Case{1, "abcdefgh... 正在共享视频"}, Case{2, "abcdefgh... 正在共享屏幕"},
                          Case{3, "abcdefgh... 正在开启白板"}, Case{7, "abcdefgh... 正在共享"}})
        EXPECT_EQ(barText(c.state), QString::fromUtf8(c.text)) << c.state;

    // Four Chinese characters count eight: shown whole.
    session->sharing()->name = "张三李四";
    EXPECT_EQ(barText(2), "张三李四 正在共享屏幕");
    session->stopShare();
    ASSERT_TRUE(waitFor([&] { return session->sharing() == nullptr; }));
}

TEST(MediaPermissions, AnsweredGrantedOnTheMainQueueAndSettingsPagesOpened) {
    ovEnsureOffscreenApplication();
    std::vector<std::string> answers;
    OVMediaPermissonUtil::authorCamera([&](bool g) { answers.push_back(std::string("camera:") + (g ? "yes" : "no")); });
    OVMediaPermissonUtil::authorMicphone([&](bool g) { answers.push_back(std::string("mic:") + (g ? "yes" : "no")); });
    EXPECT_TRUE(answers.empty());  // never within the question
    ASSERT_TRUE(ovWaitUi([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers, (std::vector<std::string>{"camera:yes", "mic:yes"}));

    std::vector<std::string> opened;
    OVWorkspace::setOpener([&](const std::string& url) { opened.push_back(url); });
    OVMediaPermissonUtil::openSettingCamera();
    OVMediaPermissonUtil::openSettingMicrophone();
    OVWorkspace::setOpener(nullptr);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_NE(opened[0].find("Privacy_Camera"), std::string::npos);
    EXPECT_NE(opened[1].find("Privacy_Microphone"), std::string::npos);
}

}  // namespace
}  // namespace orvane::testing
