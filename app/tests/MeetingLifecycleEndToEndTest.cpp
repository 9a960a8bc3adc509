// A meeting's life beyond its start, end to end: the bot leaves and the room
// lets his tile go; the signalling road goes down for a moment and the room
// holds, for longer and the meeting ends with the network alert; and the
// room window looks as it should, its pictures compared with the video
// areas masked.
#include <QCursor>
#include <QDir>
#include <QPainter>
#include <QScrollArea>

#include "app/meetingroom/OVMeetingRoomDataHub.h"
#include "app/meetingroom/view/OVGalleryMediaViewController.h"
#include "app/tests/MeetingWithBot.h"
#include "media/sdk/facade/VoltaneEngine.h"
#include "platform/foundation/NotificationCenter.h"
#include "service_middleware/component/OVServiceComponent.h"

namespace {

// The render views (remote and local video) the window shows.
std::vector<OVVideoRenderView*> shownVideoViews(QWidget* top) {
    std::vector<OVVideoRenderView*> views;
    for (auto* v : top->findChildren<OVVideoRenderView*>())
        if (v->isVisibleTo(top) && !v->size().isEmpty()) views.push_back(v);
    return views;
}

QRect rectIn(QWidget* w, QWidget* top) { return QRect(w->mapTo(top, QPoint(0, 0)), w->size()); }

// The signalling channel's statuses as the application's services announce
// them, in order.
class ChannelStatuses {
public:
    ChannelStatuses() {
        token_ = platform::NotificationCenter::defaultCenter().addObserver(
            OVMidServiceDidChangeChannelStatusNotification,
            [this](const platform::Notification& n) {
                if (n.userInfo.contains(OVNotificationUserInfoKeyStatus))
                    seen_.push_back(n.userInfo[OVNotificationUserInfoKeyStatus].get<int>());
            },
            platform::DispatchQueue::main());
    }
    ~ChannelStatuses() { platform::NotificationCenter::defaultCenter().removeObserver(token_); }
    std::size_t size() const { return seen_.size(); }
    // Whether `status` came at or after position `from`.
    bool seenSince(std::size_t from, int status) const {
        return std::find(seen_.begin() + std::ptrdiff_t(std::min(from, seen_.size())), seen_.end(), status) !=
               seen_.end();
    }
    std::string describe() const {
        std::string t;
        for (int s : seen_) t += std::to_string(s) + " ";
        return t.empty() ? "none" : t;
    }

private:
    platform::ObserverToken token_;
    std::vector<int> seen_;
};

// What the meeting told the room window of its end.
class MeetingEnd : public OVMeetingDelegate {
public:
    void didServiceTimeOutDisconnect() override { ++timeOuts; }
    void didSelfDisconnectMemberList() override { ++memberListLost; }
    void didExitMeetingWithReason(const std::string&) override { ++exits; }
    int timeOuts = 0, memberListLost = 0, exits = 0;
};

// ---- pictures compared with the video areas masked ----

// A channel further than this from the reference's counts the pixel as
// different; up to kAllowedPixels such pixels pass (edges of glyphs and
// antialiased curves).
constexpr int kChannelTolerance = 8;
constexpr int kAllowedPixels = 40;
// An area masked, in the colour that says what it hides (the user's own
// video apart from the others', so the reference shows where each lies).
struct Masked {
    QRect area;
    QColor colour;
};
const QColor kMaskRemote(255, 0, 255), kMaskLocal(0, 255, 255), kMaskOther(255, 255, 0);

QImage maskedPicture(QWidget* top, const std::vector<Masked>& areas) {
    QImage image = top->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QPainter p(&image);
    for (const auto& m : areas) p.fillRect(m.area, m.colour);
    return image;
}

// The picture as the user sees it, video and all, beside the build (what the
// masks of a comparison hide, for a person to look at).
void keepUnmasked(QWidget* top, const std::string& name) {
    const QString outDir = QStringLiteral(ORVANE_SCREENSHOTS_OUT);
    QDir().mkpath(outDir);
    maskedPicture(top, {}).save(outDir + "/" + QString::fromStdString(name) + "-unmasked.png");
}

// The picture once it stops changing: two grabs in a row alike (the layout
// settles, icons load, the last events are painted).
QImage settledPicture(QWidget* top, const std::function<std::vector<Masked>()>& areas) {
    QImage last = maskedPicture(top, areas());
    // Unsettled after the bound, the last picture is compared (and shows why).
    [[maybe_unused]] const bool settled = QTest::qWaitFor(
        [&] {
            QTest::qWait(200);
            QImage now = maskedPicture(top, areas());
            const bool same = now == last;
            last = std::move(now);
            return same;
        },
        20000);
    return last;
}

struct PictureDifference {
    int differing = 0, worst = 0;
    QImage diff;  // the reference in grey with the differing pixels red
};

PictureDifference compare(const QImage& actual, const QImage& reference) {
    PictureDifference d;
    d.diff = QImage(actual.size(), QImage::Format_RGB32);
    for (int y = 0; y < actual.height(); ++y)
        for (int x = 0; x < actual.width(); ++x) {
            const QRgb a = actual.pixel(x, y), r = reference.pixel(x, y);
            const int delta =
                std::max({std::abs(qRed(a) - qRed(r)), std::abs(qGreen(a) - qGreen(r)), std::abs(qBlue(a) - qBlue(r))});
            d.worst = std::max(d.worst, delta);
            const int grey = qGray(r) / 3;
            if (delta > kChannelTolerance) {
                ++d.differing;
                d.diff.setPixel(x, y, qRgb(255, 0, 0));
            } else {
                d.diff.setPixel(x, y, qRgb(grey, grey, grey));
            }
        }
    return d;
}

// Compares the picture with the committed reference of that name. With
// ORVANE_UPDATE_SCREENSHOTS=1 the picture becomes the reference instead. On
// a mismatch the picture and the difference are written beside the build.
void expectLooksLike(const QImage& actual, const std::string& name) {
    const QString refDir = QStringLiteral(ORVANE_SCREENSHOTS_DIR), outDir = QStringLiteral(ORVANE_SCREENSHOTS_OUT);
    const QString file = QString::fromStdString(name) + ".png";
    const QString refPath = refDir + "/" + file;
    if (qgetenv("ORVANE_UPDATE_SCREENSHOTS") == "1") {
        QDir().mkpath(refDir);
        ASSERT_TRUE(actual.save(refPath)) << refPath.toStdString();
        std::printf("[screenshots] %s written\n", refPath.toStdString().c_str());
        return;
    }
    QDir().mkpath(outDir);
    const QString actualPath = outDir + "/" + QString::fromStdString(name) + "-actual.png";
    const QString diffPath = outDir + "/" + QString::fromStdString(name) + "-diff.png";
    QImage reference(refPath);
    if (reference.isNull()) {
        actual.save(actualPath);
        ADD_FAILURE() << "no reference " << refPath.toStdString() << " (the picture is in " << actualPath.toStdString()
                      << "; ORVANE_UPDATE_SCREENSHOTS=1 makes it the reference)";
        return;
    }
    reference = reference.convertToFormat(QImage::Format_RGB32);
    if (reference.size() != actual.size()) {
        actual.save(actualPath);
        ADD_FAILURE() << name << ": " << actual.width() << "x" << actual.height() << ", the reference is "
                      << reference.width() << "x" << reference.height() << " (picture in " << actualPath.toStdString()
                      << ")";
        return;
    }
    const PictureDifference d = compare(actual, reference);
    if (d.differing > kAllowedPixels) {
        actual.save(actualPath);
        d.diff.save(diffPath);
        ADD_FAILURE() << name << ": " << d.differing << " pixels differ from " << refPath.toStdString()
                      << " by more than " << kChannelTolerance << " (worst " << d.worst << "; at most "
                      << kAllowedPixels << " may); the picture is in " << actualPath.toStdString()
                      << ", the differences in red in " << diffPath.toStdString();
    }
}

}  // namespace

// The bot leaves: the room lets him go everywhere it showed him. His canvas
// goes, the grid falls back to the one tile of the user with his preview
// filling it, the gallery to its centre tile alone, the member count says 1
// and his row leaves the member list; his picture shows nowhere.
TEST_F(MeetingEndToEnd, TheBotLeavesAndHisTileIsCleared) {
    Call call;
    ASSERT_NO_FATAL_FAILURE(startMeetingWithTheBot(call));
    const std::string botUid = std::to_string(kBotUid), myUid = std::to_string(call.uid);

    // Before: his video in the grid's large tile, his row in the list.
    if (!room()->isMediaModeGrid()) room()->ui()->buttonMediaMode->click();
    ASSERT_TRUE(waitFor([] { return room()->isMediaModeGrid(); }));
    auto* grid = room()->gridMediaViewController();
    ASSERT_TRUE(waitFor([&] { return grid->arrayViews().size() == 2 && tileOf(botUid) && remoteView(botUid); }));
    bot::PatternReading seen;
    ASSERT_TRUE(waitFor([&] {
        seen = readBotTile();
        return seen.quadrantsMatch;
    })) << seen.describe();
    ASSERT_TRUE(waitFor([&] { return rowOf(botUid) != nullptr; }));
    // (The probe of the whole layout that must miss him later finds him now.)
    ASSERT_TRUE(bot::probePattern(imageSampler(room()->grab().toImage(), rectIn(grid, room()))).quadrantsMatch);

    // He leaves the media room and the chat room; the road tells the room
    // that his streams ended.
    ASSERT_TRUE(call.bot->leave()) << call.bot->lastError();

    ASSERT_TRUE(waitFor([] { return room()->ui()->buttonMember->text() == "1"; }))
        << room()->ui()->buttonMember->text().toStdString();
    EXPECT_FALSE(call.meeting->members().count(botUid));
    ASSERT_EQ(call.meeting->videoMembers().size(), 1u);
    EXPECT_EQ(call.meeting->videoMembers()[0]->uid, myUid);
    ASSERT_TRUE(waitFor([&] { return !room()->mapRemoteCanvas().count(botUid); }));
    ASSERT_TRUE(waitFor([&] { return rowOf(botUid) == nullptr; }));
    EXPECT_TRUE(rowOf(myUid));

    // The grid: one tile, the user's, filling the layout, his preview in it.
    ASSERT_TRUE(waitFor([&] { return grid->arrayViews().size() == 1; })) << grid->arrayViews().size() << " tiles";
    EXPECT_EQ(grid->arrayViews()[0]->getUid(), myUid);
    EXPECT_EQ(grid->arrayViews()[0]->geometry(), grid->rect());
    EXPECT_EQ(grid->getLoaclPreView()->parentWidget(), grid->arrayViews()[0]->mediaView());
    EXPECT_FALSE(tileOf(botUid));
    // No video but the user's own shows, and the bot's picture is nowhere
    // in the layout.
    ASSERT_TRUE(waitFor([] {
        const auto views = shownVideoViews(room());
        return views.size() == 1 && views[0] == localView();
    })) << shownVideoViews(room()).size()
        << " video views shown";
    const QImage afterInGrid = room()->grab().toImage();
    EXPECT_FALSE(bot::probePattern(imageSampler(afterInGrid, rectIn(grid, room()))).quadrantsMatch);

    // The gallery: the centre tile alone (the strip hidden), the user in it
    // with his preview; no strip tile keeps the bot.
    room()->ui()->buttonMediaMode->click();
    ASSERT_TRUE(waitFor([] { return !room()->isMediaModeGrid(); }));
    auto* gallery = room()->galleryMediaViewController();
    ASSERT_TRUE(gallery);
    ASSERT_TRUE(waitFor([&] { return gallery->viewMediaContent()->getUid() == myUid; }))
        << gallery->viewMediaContent()->getUid();
    EXPECT_TRUE(gallery->viewMediaGallery()->isHidden());
    EXPECT_EQ(gallery->viewMediaContent()->geometry(), gallery->rect());
    for (auto* tile : gallery->arrayGalleryViews()) EXPECT_NE(tile->getUid(), botUid);
    EXPECT_EQ(gallery->getLoaclPreView(), gallery->viewMediaContent()->mediaView());
    EXPECT_EQ(ov_canvasWidget(room()->localCanvas())->parentWidget(), gallery->getLoaclPreView());
    ASSERT_TRUE(waitFor([] {
        const auto views = shownVideoViews(room());
        return views.size() == 1 && views[0] == localView();
    })) << shownVideoViews(room()).size()
        << " video views shown";
    const QImage afterInGallery = room()->grab().toImage();
    EXPECT_FALSE(bot::probePattern(imageSampler(afterInGallery, rectIn(gallery, room()))).quadrantsMatch);
    EXPECT_TRUE(room()->isVisible());
}

// Lets the application run until then (an outage's length, or the
// meeting's wait).
static void holdUntil(std::chrono::steady_clock::time_point until) {
    [[maybe_unused]] const bool reached =
        QTest::qWaitFor([&] { return std::chrono::steady_clock::now() >= until; }, 120000);
}

static double secondsSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// The signalling road goes down. The channel closes at once and is bound
// again as soon as the road answers: a few seconds' outage leaves the room
// as it was, past every wait that the channel's closing started (the
// meeting's 20 s, the media engine's 10 s on its service link). One that
// lasts ends the meeting: the room window closes and the home window says
// the network failed. With the product's timings the media engine's check
// on its service link (on the same signalling core) ends it first, after
// 10 s.
TEST_F(MeetingEndToEnd, ASignallingOutageOfSecondsKeepsTheRoomAndALongOneEndsIt) {
    Call call;
    ASSERT_NO_FATAL_FAILURE(startMeetingWithTheBot(call));
    ChannelStatuses statuses;
    auto end = std::make_shared<MeetingEnd>();
    call.meeting->addDelegate(end);

    // A short outage.
    std::size_t mark = statuses.size();
    world->signalling().setOutage(true);
    ASSERT_TRUE(waitFor([&] { return statuses.seenSince(mark, 4); }, 60s)) << statuses.describe();
    const auto shortDown = std::chrono::steady_clock::now();
    holdUntil(shortDown + 4s);
    world->signalling().setOutage(false);
    ASSERT_TRUE(waitFor([&] { return statuses.seenSince(mark, 6) || !room(); }, 60s)) << statuses.describe();
    ASSERT_TRUE(room()) << "the room closed after a short outage; statuses " << statuses.describe();
    std::printf("[figures] 4 s outage: channel bound again %.1f s after it closed\n", secondsSince(shortDown));
    holdUntil(shortDown + 25s);
    ASSERT_TRUE(room() && room()->isVisible()) << statuses.describe();
    EXPECT_FALSE(networkAlert());
    EXPECT_EQ(end->timeOuts, 0);
    // The member list was fetched again: both members are still in it.
    EXPECT_TRUE(waitFor([] { return room()->ui()->buttonMember->text() == "2"; }))
        << room()->ui()->buttonMember->text().toStdString();

    // A long one: the road stays down until the room gives up.
    mark = statuses.size();
    world->signalling().setOutage(true);
    ASSERT_TRUE(waitFor([&] { return statuses.seenSince(mark, 4); }, 60s)) << statuses.describe();
    const auto longDown = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitFor([] { return !room(); }, 90s));
    std::printf("[figures] long outage: the room closed %.1f s after the channel did (%s)\n", secondsSince(longDown),
                end->timeOuts ? "the meeting's wait" : "the media engine's connection check");
    EXPECT_EQ(end->memberListLost, 0);
    EXPECT_EQ(end->exits, 0);
    EXPECT_FALSE(statuses.seenSince(mark, 6)) << statuses.describe();
    ASSERT_TRUE(waitFor([] { return networkAlert() != nullptr; })) << "no network alert";
    EXPECT_TRUE(home() && home()->isVisible());
    EXPECT_EQ(networkAlert()->parentWidget(), home());
    world->signalling().setOutage(false);
}

// The meeting's own wait on the signalling channel: 20 s from its closing,
// then the meeting ends for the user (the room closes, the home window says
// the network failed). The media engine's connection check is set beyond
// it here, so that the meeting's wait is what decides.
TEST_F(MeetingEndToEnd, TheMeetingEndsTwentySecondsIntoASignallingOutage) {
    VoltaneEngine::setConnectionLostDelayForTesting(10min);
    Call call;
    ASSERT_NO_FATAL_FAILURE(startMeetingWithTheBot(call));
    ChannelStatuses statuses;
    auto end = std::make_shared<MeetingEnd>();
    call.meeting->addDelegate(end);

    const std::size_t mark = statuses.size();
    world->signalling().setOutage(true);
    ASSERT_TRUE(waitFor([&] { return statuses.seenSince(mark, 4); }, 60s)) << statuses.describe();
    const auto down = std::chrono::steady_clock::now();
    // Well inside the wait the room is still there.
    holdUntil(down + 15s);
    ASSERT_TRUE(room() && room()->isVisible());
    EXPECT_EQ(end->timeOuts, 0);
    EXPECT_FALSE(networkAlert());
    ASSERT_TRUE(waitFor([] { return !room(); }, 90s));
    std::printf("[figures] the room closed %.1f s after the channel did\n", secondsSince(down));
    EXPECT_EQ(end->timeOuts, 1);
    EXPECT_EQ(end->memberListLost, 0);
    EXPECT_EQ(end->exits, 0);
    ASSERT_TRUE(waitFor([] { return networkAlert() != nullptr; })) << "no network alert";
    EXPECT_EQ(networkAlert()->parentWidget(), home());
    EXPECT_TRUE(home() && home()->isVisible());
    EXPECT_FALSE(OVMeetingRoomDataHub::sharedHub().meeting());
    world->signalling().setOutage(false);
    VoltaneEngine::setConnectionLostDelayForTesting(VoltaneEngine::kConnectionLostDelay);
}

// The room window looks as it should with the bot in it, in the gallery and
// in the grid, and so does the member list: pictures compared with committed
// references, every video area masked (and the rows' microphones, which move
// with the voices). Each masked video area is read first: the bot's shows
// his pattern, the user's own fills its tile and shows his camera's.
TEST_F(MeetingEndToEnd, TheRoomLooksAsItsReferencePictures) {
#if defined(__SANITIZE_THREAD__)
    // Under the thread sanitizer each grab of the window's GL views takes so
    // long that the comparisons do not end within the test's bound; the
    // pictures are compared in the plain and address-sanitizer runs.
    GTEST_SKIP() << "pictures are compared without the thread sanitizer";
#endif
    Call call;
    ASSERT_NO_FATAL_FAILURE(startMeetingWithTheBot(call));
    const std::string botUid = std::to_string(kBotUid);
    // The pointer away from the windows (a tile under it has a border).
    QCursor::setPos(0, 0);
    auto settled = [&] {
        auto bot = call.meeting->members().count(botUid) ? call.meeting->members().at(botUid) : nullptr;
        auto me = call.meeting->me();
        return bot && me && bot->isAudioNotificationAvailable && bot->isVideoNotificationAvailable &&
               me->isAudioNotificationAvailable && me->isVideoNotificationAvailable && remoteView(botUid) &&
               localView();
    };
    auto videoAreas = [] {
        std::vector<Masked> areas;
        for (auto* v : shownVideoViews(room()))
            areas.push_back({rectIn(v, room()), v == localView() ? kMaskLocal : kMaskRemote});
        return areas;
    };

    // The gallery: the user in the centre, the bot in the strip.
    ASSERT_FALSE(room()->isMediaModeGrid());
    ASSERT_TRUE(waitFor(settled)) << [&] {
        auto bot = call.meeting->members().count(botUid) ? call.meeting->members().at(botUid) : nullptr;
        auto me = call.meeting->me();
        std::string t = "bot audio/video ";
        t += bot ? std::to_string(bot->isAudioNotificationAvailable) + "/" +
                       std::to_string(bot->isVideoNotificationAvailable)
                 : "-";
        t += ", me " + (me ? std::to_string(me->isAudioNotificationAvailable) + "/" +
                                 std::to_string(me->isVideoNotificationAvailable)
                           : "-");
        t += ", views " + std::to_string(remoteView(botUid) != nullptr) + std::to_string(localView() != nullptr);
        return t;
    }();
    auto* gallery = room()->galleryMediaViewController();
    ASSERT_TRUE(waitFor([&] {
        return gallery->arrayGalleryViews()[0]->getUid() == botUid &&
               remoteView(botUid)->parentWidget() == gallery->arrayGalleryViews()[0]->mediaView() &&
               remoteView(botUid)->isVisibleTo(room());
    }));
    room()->activateWindow();
    waitFor([] { return room()->isActiveWindow(); }, 5s);
    ASSERT_EQ(videoAreas().size(), 2u);
    // What the masks will hide: the bot's pattern in his strip tile, the
    // user's camera filling the centre tile.
    auto* centre = gallery->viewMediaContent();
    bot::PatternReading botSeen;
    ASSERT_TRUE(waitFor([&] {
        botSeen = readBotTile();
        return botSeen.quadrantsMatch;
    })) << botSeen.describe();
    EXPECT_EQ(viewRectIn(localView(), room()), viewRectIn(centre->mediaView(), room()));
    OwnPictureReading own;
    ASSERT_TRUE(waitFor([&] {
        own = readOwnPicture(room()->grab().toImage(), viewRectIn(centre, room()));
        return own.looksLikeTheCamera();
    })) << own.describe();
    // As in a mirror, the user's choice on first launch; not, once he turns
    // it off (his choice is put back after).
    auto bridge = OVVoltaneManager::sharedManager();
    ASSERT_TRUE(bridge->localPreviewMirrorEnabled());
    auto mirrored = [] { return ownPictureMirrored(room()->grab().toImage(), localView(), room()); };
    ASSERT_TRUE(waitFor([&] { return mirrored() == std::optional<bool>(true); }));
    bridge->setLocalPreviewMirrorEnabled(false);
    EXPECT_TRUE(waitFor([&] { return mirrored() == std::optional<bool>(false); }));
    bridge->setLocalPreviewMirrorEnabled(true);
    ASSERT_TRUE(waitFor([&] { return mirrored() == std::optional<bool>(true); }));
    keepUnmasked(room(), "meeting-room-gallery");
    expectLooksLike(settledPicture(room(), videoAreas), "meeting-room-gallery");

    // The grid: the bot's video in the large tile, the preview in the small.
    room()->ui()->buttonMediaMode->click();
    ASSERT_TRUE(waitFor([] { return room()->isMediaModeGrid(); }));
    auto* grid = room()->gridMediaViewController();
    ASSERT_TRUE(waitFor([&] {
        return grid->arrayViews().size() == 2 && tileOf(botUid) == grid->arrayViews()[0] && remoteView(botUid) &&
               remoteView(botUid)->isVisibleTo(room());
    }));
    ASSERT_EQ(videoAreas().size(), 2u);
    // The bot's pattern in the large tile; the user's camera in the small
    // one, 160 x 90 at (20, 20), all of it.
    ASSERT_TRUE(waitFor([&] {
        botSeen = readBotTile();
        return botSeen.quadrantsMatch;
    })) << botSeen.describe();
    auto* small = grid->arrayViews()[1];
    EXPECT_EQ(small->geometry(), QRect(20, 20, 160, 90));
    EXPECT_EQ(viewRectIn(localView(), room()), viewRectIn(small, room()));
    ASSERT_TRUE(waitFor([&] {
        own = readOwnPicture(room()->grab().toImage(), viewRectIn(small, room()));
        return own.looksLikeTheCamera();
    })) << own.describe();
    keepUnmasked(room(), "meeting-room-grid");
    expectLooksLike(settledPicture(room(), videoAreas), "meeting-room-grid");

    // The member list beside it.
    auto* members = room()->memberWindowController();
    ASSERT_TRUE(members);
    // Both rows carry their names (the user's own arrives with his chat-room
    // details, after his row).
    ASSERT_TRUE(waitFor([&] {
        auto* mine = rowOf(std::to_string(call.uid));
        return rowOf(botUid) && rowOf(botUid)->nameLabel()->text() == kBotNick && mine &&
               mine->nameLabel()->text() == QString::fromUtf8("主持人");
    })) << (rowOf(std::to_string(call.uid)) ? rowOf(std::to_string(call.uid))->nameLabel()->text().toStdString() : "-");
    auto microphones = [members] {
        std::vector<Masked> areas;
        for (auto* row : members->findChildren<OVMemberItemView*>())
            if (row->isVisibleTo(members)) areas.push_back({rectIn(row->micImageView(), members), kMaskOther});
        return areas;
    };
    expectLooksLike(settledPicture(members, microphones), "meeting-member-list");
}
