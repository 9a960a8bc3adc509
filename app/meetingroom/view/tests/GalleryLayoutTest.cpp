// The gallery layout, offscreen: where the strip, its buttons and tiles and
// the centre tile lie for the member counts and sizes, who takes the centre
// (host, double-click pick, share), where the videos go, the sharing bar and
// the whiteboard placeholder, scrolling and the show callback.
#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QXmlStreamReader>

#include <map>
#include <set>
#include <tuple>

#include "client/common/OVUidConvertTool.h"
#include "app/kit/OVImageNamed.h"
#include "app/kit/tests/QtTestSupport.h"
#include "app/meetingroom/view/OVGalleryMediaViewController.h"
#include "app/meetingroom/view/OVMeetingGalleryMediaView.h"
#include "app/meetingroom/view/OVMeetingSharingBarView.h"
#include "service_middleware/component/OVServiceShell.h"

namespace {

constexpr std::uint64_t kMe = 1001;
const std::string kMeText = std::to_string(kMe);

OVMemberInfoPtr member(const std::string& uid, bool host = false) {
    auto m = std::make_shared<OVMemberInfo>();
    m->uid = uid;
    m->name = "n" + uid;
    m->isHost = host;
    m->isAudioNotificationAvailable = true;
    return m;
}

// The local user first, then remote members "1", "2", … (none of them host).
std::vector<OVMemberInfoPtr> members(int n) {
    std::vector<OVMemberInfoPtr> list;
    if (n > 0) list.push_back(member(kMeText));
    for (int i = 1; i < n; ++i) list.push_back(member(std::to_string(i)));
    return list;
}

QWidget* firstVideo(OVMeetingGalleryMediaView* tile) {
    auto list = tile->mediaView()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    return list.isEmpty() ? nullptr : list.first();
}

class Gallery : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ovEnsureOffscreenApplication();
        OVServiceShell::install({[] { return kMe; }, {}, {}, {}});
    }
    static void TearDownTestSuite() { OVServiceShell::install({}); }
    void SetUp() override {
        gallery.resize(960, 600);
        gallery.show();
        gallery.updateSortedCanvasMap(&canvases);
    }
    OVCanvasPtr addCanvas(const std::string& uid) {
        auto canvas = makeCanvas(uid);
        canvases[uid] = canvas;
        return canvas;
    }
    OVCanvasPtr makeCanvas(const std::string& uid) {
        auto* view = new QWidget(&gallery);
        view->hide();
        view->setObjectName(QString::fromStdString("video-" + uid));
        auto canvas = std::make_shared<VoltaneVideoCanvas>();
        canvas->uid = uid;
        canvas->view = VoltaneView::create({}, view);
        canvas->renderMode = 2;
        return canvas;
    }
    OVMeetingGalleryMediaView* strip(int i) const { return gallery.arrayGalleryViews()[i]; }
    std::vector<std::string> stripUids() const {
        std::vector<std::string> out;
        for (auto* t : gallery.arrayGalleryViews()) out.push_back(t->getUid());
        return out;
    }
    OVCanvasMap canvases;
    OVGalleryMediaViewController gallery;
};

// ---- geometry ----

struct GeometryCase {
    QSize size;
    int members;
    bool stripShown;
    QRect centre;
    QRect scroll;
    QRect rightButton;
};

void PrintTo(const GeometryCase& c, std::ostream* os) {
    *os << c.size.width() << "x" << c.size.height() << " with " << c.members;
}

class GalleryGeometry : public Gallery, public ::testing::WithParamInterface<GeometryCase> {};

TEST_P(GalleryGeometry, StripAndCentreFollowTheViewAndTheMembers) {
    const auto& c = GetParam();
    gallery.resize(c.size);
    gallery.updateSortedMemberInfo(members(c.members));
    EXPECT_EQ(!gallery.viewMediaGallery()->isHidden(), c.stripShown);
    EXPECT_EQ(gallery.viewMediaContent()->geometry(), c.centre);
    EXPECT_EQ(gallery.viewMediaGallery()->geometry(), QRect(0, 0, c.size.width(), 106));
    EXPECT_EQ(gallery.scrollViewPreVideo()->geometry(), c.scroll);
    EXPECT_EQ(gallery.buttonScrollRight()->geometry(), c.rightButton);
    // Strip tiles at a pitch of 168, 7 above the content's bottom.
    ASSERT_EQ(gallery.arrayGalleryViews().size(), 9);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(strip(i)->geometry(), QRect(168 * i, 9, 160, 90)) << i;
    EXPECT_EQ(gallery.scrollViewPreVideo()->widget()->size(), QSize(9 * 168, 106));
}

INSTANTIATE_TEST_SUITE_P(
    SizesAndCounts, GalleryGeometry,
    ::testing::Values(
        // alone: no strip, the centre tile fills the view
        GeometryCase{{960, 600}, 1, false, {0, 0, 960, 600}, {64, 0, 832, 106}, {904, 8, 48, 90}},
        GeometryCase{{960, 600}, 2, true, {0, 106, 960, 494}, {64, 0, 832, 106}, {904, 8, 48, 90}},
        GeometryCase{{1280, 720}, 5, true, {0, 106, 1280, 614}, {64, 0, 1152, 106}, {1224, 8, 48, 90}},
        GeometryCase{{1280, 720}, 11, true, {0, 106, 1280, 614}, {64, 0, 1152, 106}, {1224, 8, 48, 90}},
        GeometryCase{{640, 400}, 0, false, {0, 0, 640, 400}, {64, 0, 512, 106}, {584, 8, 48, 90}}));

TEST_F(Gallery, RelationsHoldWhenTheViewIsResized) {
    gallery.updateSortedMemberInfo(members(3));
    gallery.resize(1400, 800);
    EXPECT_EQ(gallery.viewMediaContent()->geometry(), QRect(0, 106, 1400, 694));
    EXPECT_EQ(gallery.buttonScrollRight()->geometry(), QRect(1344, 8, 48, 90));
    EXPECT_EQ(gallery.scrollViewPreVideo()->geometry(), QRect(64, 0, 1272, 106));
    EXPECT_EQ(OVGalleryMediaViewController::getPreViewItemWidth(), 168);
}

// ---- who takes the centre ----

TEST_F(Gallery, AloneTheCentreShowsTheLocalPreview) {
    auto local = makeCanvas(kMeText);
    gallery.setLocalCavas(local);
    ov_fillHost(gallery.getLoaclPreView(), ov_canvasWidget(local));
    gallery.updateSortedMemberInfo(members(1));
    EXPECT_EQ(gallery.centerMediaUid(), kMeText);
    EXPECT_EQ(gallery.viewMediaContent()->getUid(), kMeText);
    EXPECT_EQ(firstVideo(gallery.viewMediaContent()), ov_canvasWidget(local));
    EXPECT_EQ(ov_canvasWidget(local)->geometry(), QRect(0, 0, 960, 600));
    EXPECT_TRUE(gallery.viewMediaContent()->notShowBorder());
    EXPECT_EQ(gallery.viewMediaContent()->menuForEvent(), nullptr);
}

TEST_F(Gallery, TheHostTakesTheCentreAndTheOthersTheStripInOrder) {
    auto local = makeCanvas(kMeText);
    gallery.setLocalCavas(local);
    auto list = members(4);
    list[2]->isHost = true;  // uid "2"
    auto hostVideo = addCanvas("2");
    auto video1 = addCanvas("1");
    gallery.updateSortedMemberInfo(list);
    EXPECT_EQ(gallery.mapRemoteCavas(), &canvases);  // the window's own map, not a copy
    EXPECT_EQ(gallery.arrayMembers(), list);
    EXPECT_EQ(gallery.centerMediaUid(), "2");
    EXPECT_EQ(gallery.memberInfoHost(), list[2]);
    EXPECT_EQ(gallery.viewMediaContent()->getUid(), "2");
    EXPECT_EQ(firstVideo(gallery.viewMediaContent()), ov_canvasWidget(hostVideo));
    EXPECT_EQ(stripUids(), (std::vector<std::string>{kMeText, "1", "3", "", "", "", "", "", ""}));
    // The local user's own camera in his strip tile, member 1's video in his.
    EXPECT_EQ(firstVideo(strip(0)), ov_canvasWidget(local));
    EXPECT_EQ(firstVideo(strip(1)), ov_canvasWidget(video1));
    EXPECT_EQ(ov_canvasWidget(video1)->geometry(), QRect(0, 0, 160, 90));
    EXPECT_EQ(firstVideo(strip(2)), nullptr);  // member 3 has no live video
}

TEST_F(Gallery, AMemberWithoutVideoNeverShowsTheVideoOfWhoHadHisTile) {
    auto video1 = addCanvas("1");
    gallery.updateSortedMemberInfo(members(3));
    ASSERT_EQ(firstVideo(strip(0)), ov_canvasWidget(video1));
    // Member 1 goes to a voice seat: he leaves the video members while his
    // video still runs; member 2, without video, takes his tile.
    auto list = members(3);
    list.erase(list.begin() + 1);
    gallery.updateSortedMemberInfo(list);
    EXPECT_EQ(strip(0)->getUid(), "2");
    EXPECT_EQ(firstVideo(strip(0)), nullptr);
    EXPECT_EQ(strip(0)->placeholderText(), "n2");
}

TEST_F(Gallery, AStripTileLeftWithoutAMemberShowsNoVideo) {
    auto video2 = addCanvas("2");
    gallery.updateSortedMemberInfo(members(3));
    ASSERT_EQ(strip(1)->getUid(), "2");
    ASSERT_EQ(firstVideo(strip(1)), ov_canvasWidget(video2));
    // Member 2 goes to a voice seat while his video still runs: the list
    // shrinks and his tile is left to nobody.
    gallery.updateSortedMemberInfo(members(2));
    EXPECT_EQ(strip(1)->getUid(), "");
    EXPECT_EQ(firstVideo(strip(1)), nullptr);
    EXPECT_FALSE(ov_canvasWidget(video2)->isVisible());
}

TEST_F(Gallery, TenMembersBesideTheCentreFillNineTilesOnly) {
    gallery.updateSortedMemberInfo(members(11));
    auto uids = stripUids();
    EXPECT_EQ(uids.front(), "1");
    EXPECT_EQ(uids.back(), "9");
    EXPECT_EQ(std::count(uids.begin(), uids.end(), "10"), 0);
    EXPECT_EQ(gallery.viewMediaContent()->getUid(), kMeText);  // no host: the local user
}

TEST_F(Gallery, DoubleClickPinsAMemberButNotTheHost) {
    auto list = members(4);
    list[1]->isHost = true;  // uid "1"
    auto video3 = addCanvas("3");
    gallery.updateSortedMemberInfo(list);
    ASSERT_EQ(gallery.centerMediaUid(), "1");

    // An empty tile: nothing.
    gallery.actionMediaViewDoubleClick(nullptr);
    EXPECT_EQ(gallery.centerMediaUid(), "1");

    gallery.actionMediaViewDoubleClick(list[3]);
    EXPECT_TRUE(gallery.isDoubleClickSelect());
    EXPECT_EQ(gallery.viewMediaContent()->getUid(), "3");
    EXPECT_EQ(firstVideo(gallery.viewMediaContent()), ov_canvasWidget(video3));
    EXPECT_EQ(stripUids()[0], kMeText);
    EXPECT_EQ(stripUids()[1], "1");
    EXPECT_EQ(stripUids()[2], "2");
    // He stays in the centre across member-list updates while he is there.
    gallery.updateSortedMemberInfo(list);
    EXPECT_EQ(gallery.centerMediaUid(), "3");
    // He leaves: the host comes back.
    list.pop_back();
    gallery.updateSortedMemberInfo(list);
    EXPECT_EQ(gallery.centerMediaUid(), "1");
    EXPECT_FALSE(gallery.isDoubleClickSelect());

    // A double click on the host does not pin him.
    gallery.actionMediaViewDoubleClick(list[2]);  // "2" pinned
    gallery.actionMediaViewDoubleClick(list[1]);  // the host
    EXPECT_EQ(gallery.centerMediaUid(), "1");
    EXPECT_FALSE(gallery.isDoubleClickSelect());
}

// A pick lasts while the picked member is there. Once he has left, the host
// in the centre is there by the host rule, not by a pick: when the meeting
// gets another host, the centre follows him.
TEST_F(Gallery, AfterThePickedMemberLeftTheCentreFollowsTheHost) {
    auto list = members(4);
    list[1]->isHost = true;  // uid "1"
    gallery.updateSortedMemberInfo(list);
    gallery.actionMediaViewDoubleClick(list[3]);
    ASSERT_EQ(gallery.centerMediaUid(), "3");
    list.pop_back();
    gallery.updateSortedMemberInfo(list);
    ASSERT_EQ(gallery.centerMediaUid(), "1");
    list[1]->isHost = false;
    list[2]->isHost = true;  // uid "2"
    gallery.updateSortedMemberInfo(list);
    EXPECT_EQ(gallery.centerMediaUid(), "2");
    EXPECT_EQ(gallery.viewMediaContent()->getUid(), "2");
    EXPECT_EQ(gallery.memberInfoHost(), list[2]);
}

TEST_F(Gallery, AStripTilesDoubleClickReachesTheLayout) {
    auto video2 = addCanvas("2");
    gallery.updateSortedMemberInfo(members(3));
    ASSERT_EQ(strip(1)->getUid(), "2");
    ASSERT_EQ(firstVideo(strip(1)), ov_canvasWidget(video2));
    QTest::mouseDClick(strip(1), Qt::LeftButton);
    QTest::mouseRelease(strip(1), Qt::LeftButton);
    EXPECT_EQ(gallery.centerMediaUid(), "2");
    EXPECT_EQ(stripUids()[0], kMeText);
    // His video goes with him, though the layout rebinds the clicked tile
    // while it handles the click.
    EXPECT_EQ(firstVideo(gallery.viewMediaContent()), ov_canvasWidget(video2));
    EXPECT_TRUE(ov_canvasWidget(video2)->isVisibleTo(&gallery));
}

TEST_F(Gallery, AScreenShareCanvasTakesTheCentreFitted) {
    gallery.updateSortedMemberInfo(members(3));
    const std::string sub = std::to_string(OVUidConvertTool::subUidFromMainUid(2));
    auto share = addCanvas(sub);
    gallery.updateSortedCanvasMap(&canvases);
    EXPECT_EQ(gallery.centerMediaUid(), sub);
    EXPECT_EQ(share->renderMode, 1);
    EXPECT_EQ(firstVideo(gallery.viewMediaContent()), ov_canvasWidget(share));
}

// ---- sharing ----

struct ShareCase {
    std::uint64_t state;
    bool whiteboard;
    bool bar;
};

void PrintTo(const ShareCase& c, std::ostream* os) { *os << "state " << c.state; }

class GallerySharing : public Gallery, public ::testing::WithParamInterface<ShareCase> {};

TEST_P(GallerySharing, AShareCoversOrMarksTheCentreAndStoppingRemovesIt) {
    const auto& c = GetParam();
    auto list = members(3);
    list[1]->isHost = true;
    list[2]->sharing = c.state;  // "2" shares
    gallery.updateSortedMemberInfo(list);
    gallery.startSharingMode(c.state);
    EXPECT_TRUE(gallery.isSharingMode());
    EXPECT_EQ(gallery.centerMediaUid(), "");
    EXPECT_EQ(gallery.viewMediaContent()->getUid(), "2");
    EXPECT_EQ(stripUids()[0], kMeText);  // everybody in the strip
    EXPECT_EQ(stripUids()[2], "2");
    EXPECT_EQ(gallery.whiteBoardView() != nullptr, c.whiteboard);
    EXPECT_EQ(gallery.barView() != nullptr, c.bar);
    if (c.whiteboard) {
        auto* wb = gallery.whiteBoardView();
        EXPECT_EQ(wb->parentWidget(), gallery.viewMediaContent());
        EXPECT_EQ(wb->geometry(), gallery.viewMediaContent()->rect());
        EXPECT_EQ(wb->textFieldTitle()->text(), "白板功能即将上线");
        EXPECT_EQ(wb->barView()->sharingState(), 3u);
        EXPECT_EQ(wb->barView()->geometry(), QRect(0, 0, 200, 28));
        EXPECT_EQ(ov_imageNameOf(wb->imageViewLogo()), "meeting_whiteboard_icon");
        const QRect logo = wb->imageViewLogo()->geometry();
        // Centred horizontally, its centre 30 above the view's.
        EXPECT_EQ(logo, QRect(wb->width() / 2 - 32, wb->height() / 2 - 30 - 32, 64, 64));
        EXPECT_EQ(wb->textFieldTitle()->geometry().top(), logo.bottom() + 1 + 10);
        EXPECT_EQ(wb->textFieldTitle()->size(), QSize(200, 18));
        // Its words stand whole inside the 18-high field, as the bar's do.
        const QFontMetrics metrics(wb->textFieldTitle()->font());
        EXPECT_LE(metrics.tightBoundingRect(wb->textFieldTitle()->text()).height(), 18);
        EXPECT_LE(metrics.height(), 18);
    }
    if (c.bar) {
        EXPECT_EQ(gallery.barView()->parentWidget(), gallery.viewMediaContent());
        EXPECT_EQ(gallery.barView()->geometry(), QRect(0, 0, 200, 28));
        EXPECT_EQ(gallery.barView()->sharingState(), c.state);
    }
    // Double clicks do nothing while a share runs.
    gallery.actionMediaViewDoubleClick(list[0]);
    EXPECT_EQ(gallery.centerMediaUid(), "");

    gallery.stopSharingMode();
    EXPECT_FALSE(gallery.isSharingMode());
    EXPECT_EQ(gallery.whiteBoardView(), nullptr);
    EXPECT_EQ(gallery.barView(), nullptr);
    EXPECT_EQ(gallery.centerMediaUid(), "1");  // the remembered host
    EXPECT_EQ(gallery.viewMediaContent()->getUid(), "1");
}

INSTANTIATE_TEST_SUITE_P(States, GallerySharing,
                         ::testing::Values(ShareCase{1, false, true}, ShareCase{2, false, true},
                                           ShareCase{3, true, false}, ShareCase{7, false, false}));

TEST_F(Gallery, ASecondShareKeepsTheFirstBar) {
    gallery.updateSortedMemberInfo(members(2));
    gallery.startSharingMode(1);
    auto* bar = gallery.barView();
    ASSERT_NE(bar, nullptr);
    gallery.startSharingMode(2);
    EXPECT_EQ(gallery.barView(), bar);
    EXPECT_EQ(gallery.barView()->sharingState(), 1u);
    // Without a host the local user comes back to the centre.
    gallery.stopSharingMode();
    EXPECT_EQ(gallery.centerMediaUid(), kMeText);
}

// ---- scrolling, show callback, volumes ----

TEST_F(Gallery, ScrollButtonsMoveByOneItemAndStopAtTheEnds) {
    gallery.updateSortedMemberInfo(members(10));
    gallery.actionScrollLeft();
    EXPECT_EQ(gallery.stripOffset(), 0);
    gallery.actionScrollRight();
    EXPECT_EQ(gallery.stripOffset(), 168);
    QTest::mouseClick(gallery.buttonScrollRight(), Qt::LeftButton);
    EXPECT_EQ(gallery.stripOffset(), 336);
    const int end = 9 * 168 - gallery.scrollViewPreVideo()->viewport()->width();
    for (int i = 0; i < 12; ++i) gallery.actionScrollRight();
    EXPECT_EQ(gallery.stripOffset(), end);
    gallery.actionScrollLeft();
    EXPECT_EQ(gallery.stripOffset(), end - 168);
    QTest::mouseClick(gallery.buttonScrollLeft(), Qt::LeftButton);
    EXPECT_EQ(gallery.stripOffset(), end - 336);
}

// The view comes from the interface file of the controller's name: it
// holds the strip, its scroll view and two buttons, and the centre tile, of
// the classes the controller takes them as, and wires the buttons to the
// scroll actions; the controller's outlets are those views.
TEST(GalleryInterfaceFile, SuppliesTheOutletsAndWiresTheScrollButtons) {
    QFile file(QStringLiteral(ORVANE_GALLERY_UI));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << ORVANE_GALLERY_UI;
    QXmlStreamReader xml(&file);
    QString topClass, topName;
    std::map<QString, QString> widgets;
    std::set<std::tuple<QString, QString, QString, QString>> connections;
    QString element, sender, signal, receiver, slot;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            element = xml.name().toString();
            if (element == u"widget") {
                const QString cls = xml.attributes().value("class").toString();
                const QString name = xml.attributes().value("name").toString();
                if (topName.isEmpty())
                    topName = name;
                else
                    widgets[name] = cls;
            }
        } else if (xml.isCharacters() && !xml.isWhitespace()) {
            const QString text = xml.text().toString();
            if (element == u"class" && topClass.isEmpty()) topClass = text;
            if (element == u"sender") sender = text;
            if (element == u"signal") signal = text;
            if (element == u"receiver") receiver = text;
            if (element == u"slot") slot = text;
        } else if (xml.isEndElement()) {
            if (xml.name() == u"connection") connections.insert({sender, signal, receiver, slot});
            element.clear();
        }
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(topClass, "OVGalleryMediaViewController");
    const std::map<QString, QString> outlets{{"scrollViewPreVideo", "QScrollArea"},
                                             {"buttonScrollLeft", "QPushButton"},
                                             {"buttonScrollRight", "QPushButton"},
                                             {"viewMediaContent", "OVMeetingGalleryMediaView"},
                                             {"viewMediaGallery", "QWidget"}};
    for (const auto& [name, cls] : outlets) {
        auto it = widgets.find(name);
        ASSERT_NE(it, widgets.end()) << name.toStdString();
        EXPECT_EQ(it->second, cls) << name.toStdString();
    }
    EXPECT_TRUE(connections.count({"buttonScrollLeft", "clicked()", topName, "actionScrollLeft()"}));
    EXPECT_TRUE(connections.count({"buttonScrollRight", "clicked()", topName, "actionScrollRight()"}));

    ovEnsureOffscreenApplication();
    OVGalleryMediaViewController gallery;
    const std::map<QString, QWidget*> made{{"scrollViewPreVideo", gallery.scrollViewPreVideo()},
                                           {"buttonScrollLeft", gallery.buttonScrollLeft()},
                                           {"buttonScrollRight", gallery.buttonScrollRight()},
                                           {"viewMediaContent", gallery.viewMediaContent()},
                                           {"viewMediaGallery", gallery.viewMediaGallery()}};
    for (const auto& [name, view] : made) {
        ASSERT_TRUE(view) << name.toStdString();
        EXPECT_EQ(view, gallery.findChild<QWidget*>(name)) << name.toStdString();
        EXPECT_EQ(QString(view->metaObject()->className()), outlets.at(name)) << name.toStdString();
    }
}

TEST(GalleryShow, TheShowCallbackRunsOnceWhenTheViewIsShown) {
    ovEnsureOffscreenApplication();
    OVGalleryMediaViewController gallery;
    int runs = 0;
    gallery.setViewDidApperBlock([&] { ++runs; });
    EXPECT_EQ(runs, 0);
    gallery.show();
    ASSERT_TRUE(ovWaitUi([&] { return runs == 1; }));
    EXPECT_FALSE(gallery.hasViewDidApperBlock());
    gallery.hide();
    gallery.show();
    EXPECT_EQ(runs, 1);
}

TEST_F(Gallery, VolumesAndBadgesReachTheStripOnly) {
    auto list = members(3);
    list[1]->isHost = true;  // "1" in the centre
    gallery.updateSortedMemberInfo(list);
    auto bar = [](OVMeetingGalleryMediaView* t) { return !t->viewUserContent()->isHidden(); };
    gallery.updateRemoteVolumeIndications({{"1", 40}, {"2", 30}});
    EXPECT_FALSE(bar(gallery.viewMediaContent()));
    EXPECT_TRUE(bar(strip(1)));
    gallery.updateRemoteVolumeIndications({{"1", 40}});
    EXPECT_FALSE(bar(strip(1)));
    gallery.updateLocalVolumeIndication(50);
    EXPECT_FALSE(bar(strip(0)));
    gallery.updateBadNetwork(true, "1");
    EXPECT_TRUE(gallery.viewMediaContent()->imageViewBadNetWork()->isHidden());
    gallery.updateBadNetwork(true, "2");
    EXPECT_FALSE(strip(1)->imageViewBadNetWork()->isHidden());
}

}  // namespace
