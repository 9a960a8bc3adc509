// The gallery layout end to end: the user double-clicks the bot's strip tile
// with the pointer (XTest, through xdotool) and the bot's picture takes the
// centre tile, read in the window's pixels.
#include "app/kit/tests/XDesktop.h"
#include "app/meetingroom/view/OVGalleryMediaViewController.h"
#include "app/tests/MeetingWithBot.h"

TEST_F(MeetingEndToEnd, ADoubleClickOnTheBotsTilePutsHisPictureInTheCentre) {
    if (!xdesktop::hasProgram("xdotool")) GTEST_SKIP() << "xdotool is not installed";
    Call call;
    ASSERT_NO_FATAL_FAILURE(startMeetingWithTheBot(call));
    const std::string botUid = std::to_string(kBotUid);

    // The gallery, the room's first layout: the user in the centre, the bot
    // in the strip's first tile with his pattern in it.
    ASSERT_FALSE(room()->isMediaModeGrid());
    auto* gallery = room()->galleryMediaViewController();
    ASSERT_TRUE(gallery);
    auto* strip = gallery->arrayGalleryViews()[0];
    ASSERT_TRUE(waitFor([&] {
        return strip->getUid() == botUid && remoteView(botUid) &&
               remoteView(botUid)->parentWidget() == strip->mediaView() && remoteView(botUid)->isVisibleTo(room());
    }));
    bot::PatternReading seen;
    ASSERT_TRUE(waitFor([&] {
        seen = readBotTile();
        return seen.quadrantsMatch;
    })) << seen.describe();

    // Two clicks on his tile, as a person's mouse makes them.
    room()->raise();
    room()->activateWindow();
    const QPoint at = strip->mapToGlobal(strip->rect().center());
    const std::string& display = orvane::testing::QtOnXvfb::display();
    ASSERT_EQ(
        xdesktop::run(display, {"xdotool", "mousemove", "--sync", std::to_string(at.x()), std::to_string(at.y())}), 0);
    ASSERT_EQ(xdesktop::run(display, {"xdotool", "click", "--repeat", "2", "--delay", "80", "1"}), 0);

    // He is the centre member, and the centre tile shows his pattern: read
    // inside the centre tile only, where his picture lies when it is there.
    auto* centre = gallery->viewMediaContent();
    ASSERT_TRUE(waitFor([&] { return centre->getUid() == botUid; })) << centre->getUid();
    auto readCentre = [&] {
        auto* view = remoteView(botUid);
        if (!view || view->frameSize().isEmpty()) return bot::PatternReading{};
        const QImage shot = room()->grab().toImage();
        const QRect tile = viewRectIn(centre->mediaView(), room());
        const QRect picture = centre->isAncestorOf(view) ? pictureRectIn(view, room()) : tile;
        return bot::probePattern(imageSampler(shot, picture, tile));
    };
    ASSERT_TRUE(waitFor([&] {
        seen = readCentre();
        return seen.quadrantsMatch;
    })) << seen.describe()
        << "; his view in the centre " << centre->isAncestorOf(remoteView(botUid)) << ", shown "
        << remoteView(botUid)->isVisibleTo(room()) << ", has a picture " << remoteView(botUid)->hasPicture();
    // Filling the centre tile, not a corner of it.
    EXPECT_EQ(viewRectIn(remoteView(botUid), room()), viewRectIn(centre->mediaView(), room()));
}
