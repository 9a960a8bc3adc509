// The video tile, the grid arrangements and the grid layout, offscreen.
#include <gtest/gtest.h>

#include <QFontInfo>

#include <algorithm>

#include <QEnterEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QApplication>

#include "app/kit/OVImageNamed.h"
#include "app/kit/tests/QtTestSupport.h"
#include "app/meetingroom/view/OVGridMediaViewController.h"
#include "app/meetingroom/view/OVGridViewUtil.h"
#include "app/meetingroom/view/OVMeetingGridMediaView.h"
#include "app/meetingroom/view/OVMeetingGalleryMediaView.h"
#include "service_middleware/component/OVServiceShell.h"

namespace {

constexpr std::uint64_t kMe = 1001;

OVMemberInfoPtr member(const std::string& uid, const std::string& name, bool audioOn = true) {
    auto m = std::make_shared<OVMemberInfo>();
    m->uid = uid;
    m->name = name;
    m->isAudioNotificationAvailable = audioOn;
    return m;
}

class Qt : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ovEnsureOffscreenApplication();
        OVServiceShell::install({[] { return kMe; }, {}, {}, {}});
    }
};

// ---- arrangements ----

struct FrameCase {
    int tiles;
    QSizeF container;
    int index;
    QRectF frame;
};

class GridFrames : public ::testing::TestWithParam<FrameCase> {};

TEST_P(GridFrames, TileLiesWhereTheArrangementPutsIt) {
    const auto& c = GetParam();
    EXPECT_EQ(OVGridViewUtil::frameForTile(c.tiles, c.index, c.container), c.frame);
}

INSTANTIATE_TEST_SUITE_P(
    Arrangements, GridFrames,
    ::testing::Values(FrameCase{1, {960, 540}, 0, {0, 0, 960, 540}}, FrameCase{2, {960, 540}, 0, {0, 0, 960, 540}},
                      FrameCase{2, {960, 540}, 1, {20, 20, 160, 90}},
                      // the small tile keeps its size and inset however small the container
                      FrameCase{2, {0, 0}, 1, {20, 20, 160, 90}}, FrameCase{2, {0, 0}, 0, {0, 0, 0, 0}},
                      FrameCase{4, {801, 601}, 3, {400.5, 300.5, 400.5, 300.5}}, FrameCase{4, {0, 0}, 2, {0, 0, 0, 0}},
                      FrameCase{6, {1200, 600}, 0, {0, 75, 400, 225}},
                      FrameCase{6, {1200, 600}, 5, {800, 300, 400, 225}},
                      // wider than 8/3 of its height: the rows reach past the edges
                      FrameCase{6, {1600, 400}, 1, {1600.0 / 3, -100, 1600.0 / 3, 300}},
                      FrameCase{9, {900, 900}, 4, {300, 300, 300, 300}},
                      FrameCase{9, {900, 900}, 8, {600, 600, 300, 300}},
                      FrameCase{9, {1000, 700}, 7, {1000.0 / 3, 1400.0 / 3, 1000.0 / 3, 700.0 / 3}}));

TEST_F(Qt, ArrangementsAppendTilesRowByRowAndFollowTheContainer) {
    QWidget container;
    container.resize(1200, 600);
    container.show();
    OVGridViewUtil::Holder holder;
    OVGridViewUtil::configGridView56(&container, holder);
    ASSERT_EQ(holder.size(), 6);
    EXPECT_EQ(holder[0]->geometry(), QRect(0, 75, 400, 225));
    EXPECT_EQ(holder[4]->geometry(), QRect(400, 300, 400, 225));
    EXPECT_EQ(holder[0]->placeholderText(), "");

    container.resize(900, 900);
    EXPECT_EQ(holder[4]->geometry(), QRect(300, 450, 300, 169));
    EXPECT_EQ(holder[2]->geometry().right() + 1, 900);

    // Without clearing, a second call stacks a second set above the first.
    OVGridViewUtil::configGridView2(&container, holder);
    ASSERT_EQ(holder.size(), 8);
    EXPECT_EQ(holder[7]->geometry(), QRect(20, 20, 160, 90));
    const auto children = container.children();
    EXPECT_GT(children.indexOf(holder[7]), children.indexOf(holder[6]));  // the small tile above the large one
}

TEST_F(Qt, NeighbouringTilesTouchOnOddSizes) {
    QWidget container;
    container.resize(1001, 701);
    OVGridViewUtil::Holder holder;
    OVGridViewUtil::configGridView79(&container, holder);
    for (int i = 0; i < 9; ++i) {
        if (i % 3 != 2) {
            EXPECT_EQ(holder[i]->geometry().right() + 1, holder[i + 1]->geometry().left()) << i;
        }
        if (i < 6) {
            EXPECT_EQ(holder[i]->geometry().bottom() + 1, holder[i + 3]->geometry().top()) << i;
        }
    }
    EXPECT_EQ(holder[8]->geometry().bottomRight(), QPoint(1000, 700));
}

// ---- the tile ----

struct BindCase {
    std::string name;
    bool autoSubscribe;
    bool audioOn;
    const char* icon;
    bool barShown;
};

class TileBinding : public Qt, public ::testing::WithParamInterface<BindCase> {};

TEST_P(TileBinding, NameIconAndBarFollowTheMembersAudio) {
    const auto& c = GetParam();
    OVMeetingGalleryMediaView tile;
    tile.resize(320, 180);
    auto m = member("7", c.name, c.audioOn);
    m->shouldAutoSubscribeAudio = c.autoSubscribe;
    tile.updateMemberInfo(m);
    EXPECT_EQ(tile.placeholderText().toStdString(), c.name);
    EXPECT_EQ(tile.nameText().toStdString(), c.name);
    EXPECT_EQ(ov_imageNameOf(tile.imageViewMic()), c.icon);
    EXPECT_EQ(!tile.viewUserContent()->isHidden(), c.barShown);
    // A silent report never hides the bar of a member whose audio is off.
    tile.hideUserInfoView();
    EXPECT_EQ(!tile.viewUserContent()->isHidden(), c.barShown);
    tile.showUserInfoView();
    EXPECT_FALSE(tile.viewUserContent()->isHidden());
}

INSTANTIATE_TEST_SUITE_P(Members, TileBinding,
                         ::testing::Values(BindCase{"Alice", true, true, "meetingroom_icon_mic", false},
                                           BindCase{"Bob", true, false, "meetingroom_icon_mic_ban", true},
                                           BindCase{"张三", false, true, "meetingroom_icon_mic_ban", true},
                                           BindCase{"", true, true, "meetingroom_icon_mic", false}));

TEST_F(Qt, TileLaysOutItsPartsAndCleansWithoutTouchingTheVideo) {
    OVMeetingGalleryMediaView tile;
    tile.resize(320, 180);
    tile.show();
    EXPECT_EQ(tile.mediaView()->geometry(), QRect(0, 0, 320, 180));
    EXPECT_EQ(tile.viewUserContent()->geometry(), QRect(0, 160, 320, 20));
    EXPECT_EQ(tile.imageViewMic()->geometry(), QRect(5, 2, 16, 16));
    EXPECT_EQ(tile.imageViewBadNetWork()->geometry(), QRect(302, 5, 13, 12));

    // An empty tile ignores the name bar calls.
    tile.showUserInfoView();
    EXPECT_TRUE(tile.viewUserContent()->isHidden());

    auto* video = new QWidget;
    ov_fillHost(tile.mediaView(), video);
    tile.updateMemberInfo(member("7", "Bob", false));
    tile.showBadNetwork(true);
    EXPECT_FALSE(tile.imageViewBadNetWork()->isHidden());
    tile.cleanMemberInfo();
    EXPECT_EQ(tile.getUid(), "");
    EXPECT_EQ(tile.placeholderText(), "");
    EXPECT_TRUE(tile.viewUserContent()->isHidden());
    EXPECT_TRUE(tile.imageViewBadNetWork()->isHidden());
    EXPECT_EQ(video->parentWidget(), tile.mediaView());
    tile.resize(200, 100);
    EXPECT_EQ(video->geometry(), QRect(0, 0, 200, 100));
}

// The name stands whole inside the 20-high name bar: its label lies within
// the bar and the font's line fits it, for a name in Chinese as in Latin
// letters.
TEST_F(Qt, TheNameFitsItsBar) {
    OVMeetingGalleryMediaView tile;
    tile.resize(320, 180);
    tile.show();
    for (const char* name : {"测试机器人", "Bob"}) {
        tile.updateMemberInfo(member("7", name, false));
        const QLabel* label = tile.textFieldName();
        EXPECT_GE(label->y(), 0) << name;
        EXPECT_LE(label->geometry().bottom() + 1, tile.viewUserContent()->height()) << name;
        const QFontMetrics metrics(label->font());
        EXPECT_LE(metrics.height(), 20) << name;
        EXPECT_LE(metrics.tightBoundingRect(label->text()).height(), label->height()) << name;
    }
}

// The tile's three text sizes are in one unit, the logical pixel of its
// 20-high bar and 16-pixel icon: the name 11, the placeholder 14, and 17 once
// restyled for the compact panel, whatever the screen's dots per inch.
TEST_F(Qt, TheTilesTextSizesAreInItsOwnPixels) {
    OVMeetingGalleryMediaView tile;
    tile.resize(320, 180);
    tile.show();
    tile.updateMemberInfo(member("7", "Bob", false));
    struct Case {
        const char* what;
        const QLabel* label;
        int pixels;
    };
    const Case before[] = {{"name", tile.textFieldName(), 11}, {"placeholder", tile.textFieldNamePlaceholder(), 14}};
    for (const Case& c : before) EXPECT_EQ(QFontInfo(c.label->font()).pixelSize(), c.pixels) << c.what;
    tile.transToRecordType();
    EXPECT_EQ(QFontInfo(tile.textFieldNamePlaceholder()->font()).pixelSize(), 17);
}

// The name on the bar looks exactly as a plain label with the tile's font
// and colours draws it on the same bar: a name in Chinese, in Latin
// letters, one cut short with an ellipsis, and one that reads as markup.
TEST_F(Qt, TheNameBarLooksAsAPlainLabelDrawsIt) {
    for (const char* name : {"测试机器人", "Bob", "Wolfgang Amadeus Mozart Salzburg Wien Prag", "<b>Bob</b>"}) {
        OVMeetingGalleryMediaView tile;
        tile.resize(name[0] == 'W' ? 120 : 320, 180);
        tile.show();
        tile.updateMemberInfo(member("7", name, false));
        const QLabel* label = tile.textFieldName();
        ASSERT_FALSE(tile.viewUserContent()->isHidden()) << name;

        QWidget bar;
        bar.setObjectName("viewUserContent");
        bar.setAttribute(::Qt::WA_StyledBackground);
        bar.setStyleSheet("#viewUserContent { background: rgba(0,0,0,128); }");
        bar.resize(tile.viewUserContent()->size());
        auto* plain = new QLabel(label->text(), &bar);
        plain->setFont(label->font());
        plain->setStyleSheet(label->styleSheet());
        plain->setGeometry(label->geometry());
        bar.show();

        const QImage want = bar.grab(label->geometry()).toImage();
        const QImage got = tile.viewUserContent()->grab(label->geometry()).toImage();
        ASSERT_FALSE(want.isNull()) << name;
        int differing = 0;
        for (int y = 0; y < want.height(); ++y)
            for (int x = 0; x < want.width(); ++x) differing += got.pixel(x, y) != want.pixel(x, y);
        EXPECT_EQ(got.size(), want.size()) << name;
        EXPECT_EQ(differing, 0) << name;
    }
}

// While the member's video covers the tile, a picture's repaint paints
// nothing under it (the tile's name in the middle stays unpainted); when the
// video goes, the name is painted again and shows.
TEST_F(Qt, AVideoCoveringTheTileHidesWhatLiesUnderItFromItsRepaints) {
    struct PaintCount : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            paints += e->type() == QEvent::Paint;
            return false;
        }
    };
    struct Opaque : QWidget {
        explicit Opaque(QWidget* parent) : QWidget(parent) { setAttribute(::Qt::WA_OpaquePaintEvent); }
        void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), ::Qt::blue); }
    };
    QWidget window;
    window.resize(400, 300);
    auto* tile = new OVMeetingGalleryMediaView(&window);
    tile->resize(320, 180);
    tile->updateMemberInfo(member("7", "Bob", false));
    window.show();
    PaintCount count;
    tile->textFieldNamePlaceholder()->installEventFilter(&count);

    auto* video = new Opaque(tile->mediaView());
    video->setGeometry(tile->mediaView()->rect());
    video->show();
    QApplication::processEvents();
    count.paints = 0;
    for (int i = 0; i < 3; ++i) video->repaint();
    EXPECT_EQ(count.paints, 0);

    video->hide();
    QApplication::processEvents();
    tile->repaint();
    EXPECT_GT(count.paints, 0);
    EXPECT_TRUE(tile->textFieldNamePlaceholder()->isVisibleTo(tile));
}

TEST_F(Qt, HoverBorderAndDoubleClick) {
    QWidget window;
    window.resize(400, 300);
    auto* tile = new OVMeetingGalleryMediaView(&window);
    tile->resize(320, 180);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(ovWaitUi([&] { return window.isActiveWindow(); }));

    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(tile, &enter);
    EXPECT_EQ(tile->borderWidth(), 2);
    QApplication::sendEvent(tile, &leave);
    EXPECT_EQ(tile->borderWidth(), 0);
    tile->setNotShowBorder(true);
    EXPECT_FALSE(tile->hasTrackingArea());
    QApplication::sendEvent(tile, &enter);
    EXPECT_EQ(tile->borderWidth(), 0);

    // An empty tile still reports the double click, with no member.
    int calls = 0;
    OVMemberInfoPtr seen = member("x", "x");
    tile->doubleClickBlock = [&](const OVMemberInfoPtr& m) {
        ++calls;
        seen = m;
    };
    QTest::mouseDClick(tile, ::Qt::LeftButton);
    QTest::mouseRelease(tile, ::Qt::LeftButton);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, nullptr);
}

// The double click is the second click's release: the second press (which
// Qt reports as the double click) calls nothing yet, the button going up
// does; single clicks never do.
TEST_F(Qt, TheDoubleClickRunsWhenTheSecondClickEnds) {
    OVMeetingGalleryMediaView tile;
    tile.resize(320, 180);
    tile.updateMemberInfo(member("7", "Bob"));
    int calls = 0;
    OVMemberInfoPtr seen;
    tile.doubleClickBlock = [&](const OVMemberInfoPtr& m) {
        ++calls;
        seen = m;
    };
    const QPointF at(40, 40);
    auto send = [&](QEvent::Type type) {
        const ::Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? ::Qt::NoButton : ::Qt::LeftButton;
        QMouseEvent e(type, at, tile.mapToGlobal(at), ::Qt::LeftButton, held, ::Qt::NoModifier);
        QApplication::sendEvent(&tile, &e);
    };
    send(QEvent::MouseButtonPress);
    send(QEvent::MouseButtonRelease);
    EXPECT_EQ(calls, 0);
    send(QEvent::MouseButtonPress);
    send(QEvent::MouseButtonDblClick);
    EXPECT_EQ(calls, 0) << "called while the button is still down";
    send(QEvent::MouseButtonRelease);
    EXPECT_EQ(calls, 1);
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->uid, "7");
    // A third click is a single one again.
    send(QEvent::MouseButtonPress);
    send(QEvent::MouseButtonRelease);
    EXPECT_EQ(calls, 1);
}

// The border lies over the member's video, which covers the whole tile.
TEST_F(Qt, HoverBorderShowsOverTheVideo) {
    QWidget window;
    window.resize(400, 300);
    auto* tile = new OVMeetingGalleryMediaView(&window);
    tile->resize(320, 180);
    tile->updateMemberInfo(member("7", "Bob"));
    auto* video = new QWidget;
    video->setAutoFillBackground(true);
    QPalette p = video->palette();
    p.setColor(QPalette::Window, QColor(200, 30, 30));
    video->setPalette(p);
    ov_fillHost(tile->mediaView(), video);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(ovWaitUi([&] { return window.isActiveWindow(); }));

    const QPoint edge(0, 90), middle(160, 90);
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QApplication::sendEvent(tile, &enter);
    QImage shot = tile->grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(edge)).name(), "#5796ff");
    EXPECT_EQ(QColor(shot.pixel(middle)).name(), "#c81e1e");
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(tile, &leave);
    shot = tile->grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(edge)).name(), "#c81e1e");
}

TEST_F(Qt, PlainGridTileShowsANameAndKeepsItsMemberOnly) {
    OVMeetingGridMediaView tile;
    tile.resize(320, 180);
    tile.show();
    EXPECT_EQ(tile.textFieldNamePlaceholder()->text(), "Name");
    EXPECT_EQ(tile.textFieldNamePlaceholder()->font().pixelSize(), 14);
    EXPECT_EQ(tile.mediaView()->geometry(), QRect(0, 0, 320, 180));
    EXPECT_EQ(tile.viewUserContent()->geometry(), QRect(0, 160, 320, 20));
    EXPECT_TRUE(tile.viewUserContent()->isHidden());
    auto m = member("7", "Bob");
    tile.updateMemberInfo(m);
    EXPECT_EQ(tile.memberInfo(), m);
    EXPECT_EQ(tile.textFieldNamePlaceholder()->text(), "Name");  // binding does not rename
    tile.setPlaceholderString("Bob");
    EXPECT_EQ(tile.textFieldNamePlaceholder()->text(), "Bob");
    EXPECT_TRUE(tile.viewUserContent()->isHidden());
}

// ---- the grid layout ----

class GridLayout : public Qt {
protected:
    void SetUp() override {
        grid.resize(960, 540);
        grid.show();
        grid.updateSortedCanvasMap(&canvases);
    }
    OVCanvasPtr addCanvas(const std::string& uid) {
        auto* view = new QWidget;
        view->setObjectName(QString::fromStdString("video-" + uid));
        auto canvas = std::make_shared<VoltaneVideoCanvas>();
        canvas->uid = uid;
        canvas->view = VoltaneView::create({}, view);
        canvas->renderMode = 2;
        canvases[uid] = canvas;
        return canvas;
    }
    static std::vector<OVMemberInfoPtr> members(int n) {
        std::vector<OVMemberInfoPtr> list;
        if (n > 0) list.push_back(member(std::to_string(kMe), "me"));
        for (int i = 1; i < n; ++i) list.push_back(member(std::to_string(i), "m" + std::to_string(i)));
        return list;
    }
    static QWidget* firstVideo(OVMeetingGalleryMediaView* tile) {
        auto list = tile->mediaView()->findChildren<QWidget*>(::Qt::FindDirectChildrenOnly);
        return list.isEmpty() ? nullptr : list.first();
    }
    OVCanvasMap canvases;
    OVGridMediaViewController grid;
};

// Before the first member list the local preview host is the grid's whole
// view, and stays so as the window is resized.
TEST_F(GridLayout, BeforeAnyMemberThePreviewFillsTheGrid) {
    auto* local = new QWidget;
    ov_fillHost(grid.getLoaclPreView(), local);
    EXPECT_EQ(grid.getLoaclPreView()->parentWidget(), &grid);
    EXPECT_EQ(grid.getLoaclPreView()->geometry(), QRect(0, 0, 960, 540));
    grid.resize(1280, 720);
    EXPECT_EQ(grid.getLoaclPreView()->geometry(), QRect(0, 0, 1280, 720));
    EXPECT_EQ(local->geometry(), QRect(0, 0, 1280, 720));
}

TEST_F(GridLayout, TwoMembersShowPictureInPicture) {
    auto remote = addCanvas("1");
    // The window puts the local canvas's view into the preview host before
    // the layout has placed the host (as when it switches to the grid).
    auto* local = new QWidget;
    ov_fillHost(grid.getLoaclPreView(), local);
    grid.updateSortedMemberInfo(members(2));
    EXPECT_EQ(grid.mapCanvas(), &canvases);  // the window's own map, not a copy
    ASSERT_EQ(grid.arrayViews().size(), 2);
    auto* large = grid.arrayViews()[0];
    auto* small = grid.arrayViews()[1];
    EXPECT_EQ(small->geometry(), QRect(20, 20, 160, 90));
    EXPECT_EQ(ov_canvasWidget(remote)->parentWidget(), large->mediaView());
    EXPECT_EQ(ov_canvasWidget(remote)->geometry(), QRect(0, 0, 960, 540));
    EXPECT_EQ(grid.getLoaclPreView()->parentWidget(), small->mediaView());
    EXPECT_EQ(grid.getLoaclPreView()->geometry(), QRect(0, 0, 160, 90));
    // The preview fills the small tile, not the size its host had before.
    EXPECT_EQ(local->parentWidget(), grid.getLoaclPreView());
    EXPECT_EQ(local->geometry(), QRect(0, 0, 160, 90));
    EXPECT_EQ(small->getUid(), std::to_string(kMe));
    EXPECT_EQ(large->getUid(), "1");
    EXPECT_TRUE(small->notShowBorder());
    EXPECT_FALSE(large->notShowBorder());
    // The window grows: the remote video follows the large tile, the preview
    // keeps the small one's fixed size.
    grid.resize(1280, 720);
    EXPECT_EQ(ov_canvasWidget(remote)->geometry(), QRect(0, 0, 1280, 720));
    EXPECT_EQ(local->geometry(), QRect(0, 0, 160, 90));

    // The remote video stops: the large tile shows his name again.
    canvases.erase("1");
    grid.updateSortedCanvasMap(&canvases);
    EXPECT_EQ(firstVideo(large), nullptr);
    EXPECT_EQ(large->placeholderText(), "m1");
}

TEST_F(GridLayout, ArrangementIsRebuiltOnlyWhenTheCountLeavesIt) {
    struct Step {
        int members;
        int tiles;
        bool sameTiles;
    };
    const Step steps[] = {{1, 1, false}, {3, 4, false}, {4, 4, true},   {5, 6, false}, {6, 6, true},
                          {7, 9, false}, {9, 9, true},  {10, 0, false}, {0, 0, true}};
    for (const auto& s : steps) {
        const auto before = grid.arrayViews();
        grid.updateSortedMemberInfo(members(s.members));
        EXPECT_EQ(grid.arrayViews().size(), s.tiles) << s.members;
        if (s.sameTiles) {
            // Compared element by element: two empty lists' own comparison
            // hands memcmp a null pointer.
            const auto after = grid.arrayViews();
            EXPECT_TRUE(std::equal(after.begin(), after.end(), before.begin(), before.end())) << s.members;
        } else if (!before.isEmpty() && !grid.arrayViews().isEmpty()) {
            EXPECT_NE(grid.arrayViews().first(), before.first()) << s.members;
        }
    }
}

TEST_F(GridLayout, VideosAndPreviewGoToTheirMembersTiles) {
    addCanvas("2");
    grid.updateSortedMemberInfo(members(4));
    const auto& tiles = grid.arrayViews();
    ASSERT_EQ(tiles.size(), 4);
    EXPECT_EQ(firstVideo(tiles[0]), grid.getLoaclPreView());
    EXPECT_EQ(firstVideo(tiles[1]), nullptr);  // member 1 has no live video
    EXPECT_EQ(firstVideo(tiles[2])->objectName(), "video-2");
    EXPECT_EQ(tiles[2]->getUid(), "2");

    // One member: the preview fills the only tile.
    grid.updateSortedMemberInfo(members(1));
    ASSERT_EQ(grid.arrayViews().size(), 1);
    EXPECT_EQ(grid.getLoaclPreView()->parentWidget(), grid.arrayViews()[0]->mediaView());
    EXPECT_EQ(grid.getLoaclPreView()->geometry(), QRect(0, 0, 960, 540));
}

// A member leaves the grid of four and the others move up one tile each
// while his canvas is still in the map (the window hands over the members
// before it drops his canvas, and a member moved to a voice seat keeps his
// until his video stops). The tile he had shows whoever comes into it, never
// his video: not under the local preview host (which lets the tile's name
// show through), not under another member's video.
TEST_F(GridLayout, AMemberMovingIntoATileLeavesNoVideoOfWhoHadItBefore) {
    struct Case {
        const char* what;
        std::vector<std::string> before, after;  // "me" is the local user
    };
    const Case cases[] = {
        {"the local user into the first tile", {"1", "me", "2", "3"}, {"me", "2", "3"}},
        {"a member with video into the second tile", {"me", "1", "2", "3"}, {"me", "2", "3"}},
    };
    for (const auto& c : cases) {
        canvases.clear();
        for (const char* uid : {"1", "2", "3"}) addCanvas(uid);
        auto list = [](const std::vector<std::string>& uids) {
            std::vector<OVMemberInfoPtr> out;
            for (const auto& u : uids) out.push_back(member(u == "me" ? std::to_string(kMe) : u, u));
            return out;
        };
        grid.updateSortedMemberInfo(list(c.before));
        QWidget* gone = ov_canvasWidget(canvases.at("1"));
        ASSERT_TRUE(gone->isVisibleTo(&grid)) << c.what;
        grid.updateSortedMemberInfo(list(c.after));
        const auto& tiles = grid.arrayViews();
        ASSERT_EQ(tiles.size(), 4) << c.what;
        EXPECT_FALSE(gone->isVisibleTo(&grid)) << c.what;
        for (int i = 0; i < 3; ++i) {
            const std::string& uid = c.after[std::size_t(i)];
            QWidget* own = uid == "me" ? grid.getLoaclPreView() : ov_canvasWidget(canvases.at(uid));
            const auto shown = tiles[i]->mediaView()->findChildren<QWidget*>(::Qt::FindDirectChildrenOnly);
            const auto visible = std::count_if(shown.begin(), shown.end(), [](QWidget* v) { return !v->isHidden(); });
            EXPECT_EQ(firstVideo(tiles[i]), own) << c.what << ", tile " << i;
            EXPECT_EQ(visible, 1) << c.what << ", tile " << i;
        }
        // The leaver's canvas goes: nothing of his is left to show anywhere.
        canvases.erase("1");
        grid.updateSortedCanvasMap(&canvases);
        EXPECT_FALSE(gone->isVisibleTo(&grid)) << c.what;
        grid.updateSortedMemberInfo({});
    }
}

TEST_F(GridLayout, VolumesShowTheNameBarOfWhoSpeaksAndBadgesFollowTheUid) {
    auto list = members(3);
    list[2]->isAudioNotificationAvailable = false;  // muted: his bar stays
    grid.updateSortedMemberInfo(list);
    const auto& tiles = grid.arrayViews();
    auto barShown = [&](int i) { return !tiles[i]->viewUserContent()->isHidden(); };

    grid.updateRemoteVolumeIndications({{"1", 30}});
    EXPECT_TRUE(barShown(1));
    EXPECT_TRUE(barShown(2));
    grid.updateLocalVolumeIndication(12);
    EXPECT_TRUE(barShown(0));
    grid.updateRemoteVolumeIndications({{"2", 0}});  // member 1 not mentioned
    EXPECT_FALSE(barShown(1));
    EXPECT_TRUE(barShown(2));
    grid.updateLocalVolumeIndication(0);
    EXPECT_FALSE(barShown(0));

    grid.updateBadNetwork(true, "2");
    EXPECT_FALSE(tiles[2]->imageViewBadNetWork()->isHidden());
    EXPECT_TRUE(tiles[1]->imageViewBadNetWork()->isHidden());
    grid.updateBadNetwork(false, "2");
    EXPECT_TRUE(tiles[2]->imageViewBadNetWork()->isHidden());
}

}  // namespace
