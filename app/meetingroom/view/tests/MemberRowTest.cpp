// The member list's rows: seat titles, and member rows with their badge,
// marks, microphone and the speaking animation driven by the meeting
// room's volume notifications.
#include <gtest/gtest.h>

#include <algorithm>

#include <QFontInfo>
#include <QLabel>

#include "app/kit/tests/QtTestSupport.h"
#include "app/meetingroom/view/OVMemberItemView.h"
#include "app/meetingroom/view/OVMemberVideoTitleView.h"
#include "service_middleware/component/OVServiceShell.h"

namespace {

constexpr std::uint64_t kMe = 1001;

class MemberRows : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ovEnsureOffscreenApplication();
        OVServiceShell::install({[] { return kMe; }, {}, {}, {}});
    }
    static OVMemberInfoPtr member(const std::string& uid, const std::string& name) {
        auto m = std::make_shared<OVMemberInfo>();
        m->uid = uid;
        m->name = name;
        m->isAudioNotificationAvailable = true;
        m->isVideoNotificationAvailable = true;
        return m;
    }
    static void remoteVolumes(const nlohmann::json& volumes) {
        platform::NotificationCenter::defaultCenter().post("didReceiveRemoteVolumeIndications", volumes);
    }
    static void localVolume(unsigned v) {
        platform::NotificationCenter::defaultCenter().post("didReceiveLocalVolumeIndication", nlohmann::json::object(),
                                                           std::any(v));
    }
};

TEST_F(MemberRows, SeatTitlesCarryTheCount) {
    OVMemberVideoTitleView title;
    title.resize(240, 30);
    EXPECT_EQ(title.textFieldTitle()->text(), "视频席");
    // The title's 12 points, at the layout's one pixel a point.
    EXPECT_EQ(QFontInfo(title.textFieldTitle()->font()).pixelSize(), 12);
    struct Case {
        bool video;
        long long n;
        const char* text;
    };
    for (const Case& c : {Case{true, 0, "视频席（0/9）"}, Case{true, 12, "视频席（12/9）"},
                          Case{false, 0, "语音席（0）"}, Case{false, 3, "语音席（3）"}}) {
        c.video ? title.updateVideoNum(c.n) : title.updateAudioNum(c.n);
        EXPECT_EQ(title.textFieldTitle()->text(), QString::fromUtf8(c.text));
    }
}

// The row is as wide as the member window, where every title fits. In a
// narrower one the title keeps its start and ends in an ellipsis inside the
// row, instead of being cut off at both edges of the centred text; the
// title itself stays whole.
TEST_F(MemberRows, ASeatTitleWiderThanItsRowEndsInsideIt) {
    QWidget ground;
    ground.setObjectName("ground");
    ground.setAttribute(Qt::WA_StyledBackground);
    ground.setStyleSheet("#ground { background: #2B2D33; }");
    ground.resize(50, 30);
    auto* title = new OVMemberVideoTitleView(&ground);
    title->setGeometry(0, 0, 50, 30);
    title->updateVideoNum(12);
    ground.show();
    const QImage shot = ground.grab().toImage();
    const int groundGray = qGray(shot.pixel(0, 0));
    // Text is lighter than the ground; the rules lie on the middle line only.
    const auto ink = [&](int x) {
        for (int y = 0; y < shot.height(); ++y)
            if (y != (30 - 1) / 2 && qGray(shot.pixel(x, y)) > groundGray + 8) return true;
        return false;
    };
    int first = -1, last = -1;
    for (int x = 0; x < shot.width(); ++x)
        if (ink(x)) {
            if (first < 0) first = x;
            last = x;
        }
    ASSERT_GE(first, 0) << "no title drawn";
    EXPECT_GT(first, 0);
    EXPECT_LT(last, shot.width() - 1);
    EXPECT_EQ(title->textFieldTitle()->text(), QString::fromUtf8("视频席（12/9）"));
}

struct BadgeCase {
    bool host;
    bool me;
    const char* badge;  // null: no badge
};

class RowBadge : public MemberRows, public ::testing::WithParamInterface<BadgeCase> {};

TEST_P(RowBadge, HostAndSelfAreMarked) {
    const auto& c = GetParam();
    OVMemberItemView row;
    row.resize(240, OVMemberItemView::kRowHeight);
    auto m = member(c.me ? std::to_string(kMe) : "7", "Alice");
    m->isHost = c.host;
    row.updateUI(m);
    EXPECT_EQ(!row.hostIndicatorBox()->isHidden(), c.badge != nullptr);
    if (c.badge) {
        EXPECT_EQ(row.hostLabel()->text(), QString::fromUtf8(c.badge));
        // As wide as its text needs, within 80.
        EXPECT_EQ(row.hostIndicatorBox()->width(), std::min(80, row.hostLabel()->sizeHint().width()));
        EXPECT_EQ(row.hostLabel()->geometry(), QRect(0, 0, row.hostIndicatorBox()->width(), 15));
        // The name starts after the badge.
        EXPECT_EQ(row.nameLabel()->x(), row.hostIndicatorBox()->geometry().right() + 1 + 8);
    } else {
        EXPECT_EQ(row.nameLabel()->x(), row.userImageView()->geometry().right() + 1 + 8);
    }
}

INSTANTIATE_TEST_SUITE_P(Members, RowBadge,
                         ::testing::Values(BadgeCase{true, true, "主持人,我"}, BadgeCase{true, false, "主持人"},
                                           BadgeCase{false, true, "我"}, BadgeCase{false, false, nullptr}));

TEST_F(MemberRows, MarksFollowSubscriptionSeatAndMedia) {
    OVMemberItemView row;
    row.resize(240, OVMemberItemView::kRowHeight);
    auto m = member("7", "Bob");
    row.updateUI(m);
    EXPECT_TRUE(row.speakerImageView()->isHidden());
    EXPECT_TRUE(row.cameraImageView()->isHidden());
    EXPECT_EQ(row.micImageName(), "icon_mic_notbban");
    EXPECT_EQ(row.nameLabel()->geometry().right() + 1, 240 - 20);

    m->shouldAutoSubscribeAudio = false;  // muted by the user for himself
    m->isAudioNotificationAvailable = false;
    m->isVideoNotificationAvailable = false;
    row.updateUI(m);
    EXPECT_FALSE(row.speakerImageView()->isHidden());
    EXPECT_FALSE(row.cameraImageView()->isHidden());
    EXPECT_EQ(row.micImageName(), "icon_mic_ban");
    EXPECT_EQ(row.nameLabel()->geometry().right() + 1, 240 - 38);

    m->isAuditor = true;  // an audio seat has no camera to show as off
    row.updateUI(m);
    EXPECT_TRUE(row.cameraImageView()->isHidden());
}

TEST_F(MemberRows, SpeakingAnimatesUntilTheVolumeStops) {
    OVMemberItemView remote, local;
    remote.updateUI(member("7", "Bob"));
    local.updateUI(member(std::to_string(kMe), "Me"));

    remoteVolumes({{"7", 40}});
    EXPECT_TRUE(remote.isAnimating());
    EXPECT_FALSE(local.isAnimating());  // the user's own row listens to the local volume only
    ASSERT_TRUE(ovWaitUi([&] { return remote.micImageName() == "mic_icon1"; }, 2000));
    remoteVolumes({{"8", 40}});  // he is not in the report
    EXPECT_FALSE(remote.isAnimating());
    EXPECT_EQ(remote.micImageName(), "icon_mic_notbban");

    localVolume(9);
    EXPECT_TRUE(local.isAnimating());
    localVolume(0);
    EXPECT_FALSE(local.isAnimating());

    // A row reused for another member stops at once and listens for him.
    remoteVolumes({{"7", 40}});
    ASSERT_TRUE(remote.isAnimating());
    remote.updateUI(member("9", "Carol"));
    EXPECT_FALSE(remote.isAnimating());
    remoteVolumes({{"9", 1}});
    EXPECT_TRUE(remote.isAnimating());
}

// The host silenced everyone: the rows are updated muted, and a last volume
// report from the drained streams (no later one comes while no one speaks)
// does not set them speaking again; it did, without end.
TEST_F(MemberRows, AMutedMemberIsNotShownSpeakingByALateVolume) {
    OVMemberItemView remote, local;
    auto bob = member("7", "Bob"), me = member(std::to_string(kMe), "Me");
    bob->isAudioNotificationAvailable = me->isAudioNotificationAvailable = false;
    remote.updateUI(bob);
    local.updateUI(me);
    remoteVolumes({{"7", 40}});
    localVolume(9);
    EXPECT_FALSE(remote.isAnimating());
    EXPECT_FALSE(local.isAnimating());
    EXPECT_EQ(remote.micImageName(), "icon_mic_ban");
    EXPECT_EQ(local.micImageName(), "icon_mic_ban");
}

}  // namespace
