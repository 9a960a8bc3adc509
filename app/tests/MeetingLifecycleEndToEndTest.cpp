// A meeting's life beyond its start, end to end: the bot leaves and the room
// lets his tile go.

#include "app/meetingroom/view/OVGalleryMediaViewController.h"
#include "app/tests/MeetingWithBot.h"

namespace {

// The render views (remote and local video) the window shows.
std::vector<OVVideoRenderView*> shownVideoViews(QWidget* top) {
    std::vector<OVVideoRenderView*> views;
    for (auto* v : top->findChildren<OVVideoRenderView*>())
        if (v->isVisibleTo(top) && !v->size().isEmpty()) views.push_back(v);
    return views;
}

QRect rectIn(QWidget* w, QWidget* top) { return QRect(w->mapTo(top, QPoint(0, 0)), w->size()); }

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
    }))
        << seen.describe();
    ASSERT_TRUE(waitFor([&] { return rowOf(botUid) != nullptr; }));
    // (The probe of the whole layout that must miss him later finds him now.)
    ASSERT_TRUE(bot::probePattern(imageSampler(room()->grab().toImage(), rectIn(grid, room()))).quadrantsMatch);

    // He leaves the media room and the chat room; the service tells the room
    // that his streams ended.
    ASSERT_TRUE(call.bot->leave()) << call.bot->lastError();
    for (const auto& [name, s] : streams->anchors(call.mediaRoom))
        if (s.uid == call.botMediaUid) streams->removeStream(call.mediaRoom, name);
    streams->push(*ap, call.mediaRoom, std::stoull(kAppId), call.myMediaUid);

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
    })) << shownVideoViews(room()).size() << " video views shown";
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
    })) << shownVideoViews(room()).size() << " video views shown";
    const QImage afterInGallery = room()->grab().toImage();
    EXPECT_FALSE(bot::probePattern(imageSampler(afterInGallery, rectIn(gallery, room()))).quadrantsMatch);
    EXPECT_TRUE(room()->isVisible());
}
