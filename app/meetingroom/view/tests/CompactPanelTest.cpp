// The compact media panel, offscreen: its two pages of four tiles, the
// remote members only (eight at most), their videos, paging and folding.
#include <gtest/gtest.h>

#include <QFontInfo>

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

#include "app/kit/OVImageNamed.h"
#include "app/kit/tests/QtTestSupport.h"
#include "app/meetingroom/view/OVMeetingGalleryMediaView.h"
#include "app/meetingroom/view/OVRecordMediaViewController.h"
#include "service_middleware/component/OVServiceShell.h"

namespace {

constexpr std::uint64_t kMe = 1001;

OVMemberInfoPtr member(const std::string& uid) {
    auto m = std::make_shared<OVMemberInfo>();
    m->uid = uid;
    m->name = "n" + uid;
    m->isAudioNotificationAvailable = true;
    return m;
}

class Compact : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ovEnsureOffscreenApplication();
        OVServiceShell::install({[] { return kMe; }, {}, {}, {}});
    }
    static void TearDownTestSuite() { OVServiceShell::install({}); }
    void SetUp() override {
        panel.move(100, 80);
        panel.show();
    }
    // The local user among n remote members "1" … "n".
    static std::vector<OVMemberInfoPtr> withRemote(int n) {
        std::vector<OVMemberInfoPtr> list{member(std::to_string(kMe))};
        for (int i = 1; i <= n; ++i) list.push_back(member(std::to_string(i)));
        return list;
    }
    std::vector<std::string> tileUids() const {
        std::vector<std::string> out;
        for (auto* t : panel.arrayMediaViews()) out.push_back(t->getUid());
        return out;
    }
    // A running video of `uid` in `canvases`; its view, owned by the panel.
    QWidget* addVideo(OVCanvasMap& canvases, const std::string& uid) {
        auto* view = new QWidget(&panel);
        auto canvas = std::make_shared<VoltaneVideoCanvas>();
        canvas->uid = uid;
        canvas->view = VoltaneView::create({}, view);
        canvases[uid] = canvas;
        return view;
    }
    OVRecordMediaViewController panel;
};

struct TileCase {
    int j;
    QRectF frame;
};
void PrintTo(const TileCase& c, std::ostream* os) { *os << "tile " << c.j; }

class CompactTiles : public ::testing::TestWithParam<TileCase> {};

TEST_P(CompactTiles, StackedTilesWithTwoPointGaps) {
    EXPECT_EQ(OVRecordMediaViewController::frameForTile(GetParam().j), GetParam().frame);
}

INSTANTIATE_TEST_SUITE_P(Page, CompactTiles,
                         ::testing::Values(TileCase{0, {3, 2, 250, 143.75}}, TileCase{1, {3, 147.75, 250, 143.75}},
                                           TileCase{2, {3, 293.5, 250, 143.75}},
                                           // the last tile's bottom 2 lie outside the page
                                           TileCase{3, {3, 439.25, 250, 143.75}}));

TEST_F(Compact, TwoPagesOfFourTilesOnWholePixels) {
    ASSERT_EQ(panel.arrayMediaViews().size(), 8);
    EXPECT_EQ(panel.size(), QSize(256, 650));
    EXPECT_EQ(panel.scrollViewMedia()->widget()->size(), QSize(512, 581));
    for (int i = 0; i < 8; ++i) {
        auto* tile = panel.arrayMediaViews()[i];
        EXPECT_EQ(tile->parentWidget()->geometry(), QRect((i / 4) * 256, 0, 256, 581)) << i;
        EXPECT_EQ(tile->x(), 3);
        EXPECT_EQ(tile->width(), 250);
    }
    // Rounded edge by edge: the 2-point gaps survive the quarter points.
    EXPECT_EQ(panel.arrayMediaViews()[1]->geometry(), QRect(3, 148, 250, 144));
    EXPECT_EQ(panel.arrayMediaViews()[2]->geometry().top() - panel.arrayMediaViews()[1]->geometry().bottom() - 1, 2);
    EXPECT_EQ(QFontInfo(panel.arrayMediaViews()[0]->textFieldNamePlaceholder()->font()).pixelSize(), 17);
}

// The tiles' ground has rounded corners of 2: the tile's very corner shows
// what lies beneath it, its middle the tile's ground.
TEST_F(Compact, TilesHaveRoundedCorners) {
    auto* tile = panel.arrayMediaViews()[0];
    const QImage shot = panel.grab().toImage();
    const QPoint origin = tile->mapTo(&panel, QPoint(0, 0));
    const QString ground = "#424446";
    ASSERT_EQ(shot.pixelColor(origin + QPoint(tile->width() / 2, tile->height() / 2)).name(), ground);
    const QPoint corners[] = {
        {0, 0}, {tile->width() - 1, 0}, {0, tile->height() - 1}, {tile->width() - 1, tile->height() - 1}};
    for (const QPoint& c : corners) EXPECT_NE(shot.pixelColor(origin + c).name(), ground) << c.x() << "," << c.y();
}

TEST_F(Compact, OnlyRemoteMembersAndAtMostEight) {
    auto list = withRemote(9);
    panel.updateSortedMemberInfo(list);
    EXPECT_EQ(panel.arrayMember().size(), 9u);
    EXPECT_EQ(tileUids(), (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8"}));
    // A smaller list unbinds what is no longer there.
    panel.updateSortedMemberInfo(withRemote(2));
    EXPECT_EQ(tileUids(), (std::vector<std::string>{"1", "2", "", "", "", "", "", ""}));
    // The local preview goes nowhere.
    QWidget* preview = panel.getLoaclPreView();
    EXPECT_TRUE(preview->isHidden());
    for (auto* t : panel.arrayMediaViews()) EXPECT_FALSE(t->isAncestorOf(preview));
}

TEST_F(Compact, VideosGoToTheirTilesAndLeaveWhenTheyStop) {
    OVCanvasMap canvases;
    QWidget* view = addVideo(canvases, "2");
    panel.updateSortedMemberInfo(withRemote(3));
    panel.updateSortedCanvasMap(&canvases);
    EXPECT_EQ(panel.mapCanvas(), &canvases);
    auto* tile = panel.arrayMediaViews()[1];
    EXPECT_EQ(view->parentWidget(), tile->mediaView());
    EXPECT_EQ(view->geometry(), QRect(QPoint(0, 0), tile->size()));
    canvases.clear();
    panel.updateSortedCanvasMap(&canvases);
    EXPECT_NE(view->parentWidget(), tile->mediaView());
    EXPECT_EQ(tile->placeholderText(), "n2");
}

TEST_F(Compact, ATileLeftWithoutAMemberShowsNoVideo) {
    OVCanvasMap canvases;
    QWidget* view = addVideo(canvases, "3");
    panel.updateSortedCanvasMap(&canvases);
    panel.updateSortedMemberInfo(withRemote(3));
    auto* tile = panel.arrayMediaViews()[2];
    ASSERT_EQ(view->parentWidget(), tile->mediaView());
    // Member 3 leaves the video members while his canvas still runs.
    panel.updateSortedMemberInfo(withRemote(2));
    EXPECT_EQ(tile->getUid(), "");
    EXPECT_NE(view->parentWidget(), tile->mediaView());
    EXPECT_FALSE(view->isVisible());
}

TEST_F(Compact, PageButtonsAndFoldingKeepTheTopEdge) {
    panel.actionButtonNext();
    EXPECT_EQ(panel.pageOffset(), 256);
    QTest::mouseClick(panel.buttonPre(), Qt::LeftButton);
    EXPECT_EQ(panel.pageOffset(), 0);

    const QRect unfolded = panel.geometry();
    ASSERT_FALSE(panel.isFolded());
    panel.actionShowAndHide();
    EXPECT_TRUE(panel.isFolded());
    EXPECT_EQ(panel.geometry(), QRect(unfolded.topLeft(), QSize(256, 38)));
    EXPECT_TRUE(panel.scrollViewMedia()->isHidden());
    EXPECT_TRUE(panel.viewPage()->isHidden());
    EXPECT_FALSE(panel.textFieldShowTItle()->isHidden());
    EXPECT_EQ(ov_imageNameOf(panel.buttonArrow()), "record_icon_arrow_down");
    EXPECT_EQ(panel.viewTitle()->geometry().bottom() + 1, 38);  // pinned to the bottom

    QTest::mouseClick(panel.buttonArrow(), Qt::LeftButton);
    EXPECT_FALSE(panel.isFolded());
    EXPECT_EQ(panel.geometry(), unfolded);
    EXPECT_FALSE(panel.scrollViewMedia()->isHidden());
    EXPECT_EQ(ov_imageNameOf(panel.buttonArrow()), "record_icon_arrow_up");
    EXPECT_EQ(panel.viewTitle()->geometry().top(), 0);
}

}  // namespace
