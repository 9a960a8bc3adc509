// A meeting end to end: the host and the bot see and hear each other. The
// room window shows the bot's pattern in his tile and the user's preview in
// the picture-in-picture tile, each member hears the other's tone, the bot's
// speaking shows on his row and tile, and the call holds.
#include "app/tests/MeetingWithBot.h"
#include "framework/logging/ATHLogger.h"
#include "framework/logging/tests/LogTestSupport.h"

TEST_F(MeetingEndToEnd, TheHostMeetsTheBot) {
    auto lines = std::make_shared<TaggedTextAppender>();
    ATHLogger::sharedInstance()->addAppender(lines);
    Call call;
    ASSERT_NO_FATAL_FAILURE(startMeetingWithTheBot(call));
    auto& botProcess = *call.bot;

    // Two members in the grid: the bot's video fills the large tile, the
    // local preview sits in the small one at (20, 20), 160 x 90.
    const std::string botUid = std::to_string(kBotUid);
    // Switched to the grid with the toolbar's layout button.
    if (!room()->isMediaModeGrid()) room()->ui()->buttonMediaMode->click();
    ASSERT_TRUE(waitFor([] { return room()->isMediaModeGrid(); }));
    auto* grid = room()->gridMediaViewController();
    ASSERT_TRUE(waitFor([&] { return grid->arrayViews().size() == 2 && tileOf(botUid); }));
    EXPECT_EQ(grid->arrayViews()[0], tileOf(botUid));
    EXPECT_EQ(grid->arrayViews()[1]->geometry(), QRect(20, 20, 160, 90));
    EXPECT_EQ(grid->getLoaclPreView()->parentWidget(), grid->arrayViews()[1]->mediaView());
    EXPECT_EQ(ov_canvasWidget(room()->localCanvas())->parentWidget(), grid->getLoaclPreView());
    const auto roomOpened = std::chrono::steady_clock::now();

    // The bot's video is live for the room: his canvas is made, and his
    // pattern shows inside his tile as the window paints it.
    ASSERT_TRUE(waitFor([&] { return remoteView(botUid) != nullptr; }))
        << "media packets at the relay " << road().forwarded() << ", bot frames " << botProcess.framesPushed();
    ASSERT_TRUE(waitFor([&] { return road().subscriptionNotices() >= 1; }))
        << "media packets at the relay " << road().forwarded();
    bot::PatternReading seen;
    ASSERT_TRUE(waitFor([&] {
        seen = readBotTile();
        return seen.quadrantsMatch;
    })) << seen.describe();
    // The engine was given his canvas, and reports his first picture shown
    // to the bridge, which tells its delegate.
    const std::string firstPicture = "uid = " + botUid + ", size(width = ";
    EXPECT_TRUE(waitFor([&] {
        ATHLogger::sharedInstance()->flushLog();
        for (const auto& [tag, text] : lines->lines())
            if (text.find(firstPicture) != std::string::npos) return true;
        return false;
    })) << "no first-picture report for the bot";
    ATHLogger::sharedInstance()->removeAppender(lines);

    // The bot's tone reaches the user's speaker: his frequency, clean.
    ASSERT_NO_FATAL_FAILURE(expectTheBotHeardByTheUser(call));

    // The user's microphone reaches the bot's speaker: his frequency, clean,
    // at the level the application's microphone volume leaves (half, its
    // default).
    ASSERT_NO_FATAL_FAILURE(expectTheUserHeardByTheBot(call));

    // The room's GL views keep painting while the camera runs (they used to
    // take the process down inside the GL driver): the bot's tile and the
    // local preview's view paint again and again.
    ASSERT_TRUE(waitFor([&] { return remoteView(botUid) && localView(); }));
    for (int round = 0; round < 10; ++round) {
        const auto remote = remoteView(botUid)->paints(), local = localView()->paints();
        remoteView(botUid)->update();
        localView()->update();
        ASSERT_TRUE(waitFor([&] { return remoteView(botUid)->paints() > remote && localView()->paints() > local; }))
            << "round " << round;
    }

    // The bot's row in the member list and his tile carry his name.
    ASSERT_TRUE(room()->memberWindowController());
    auto botRow = [&] { return rowOf(botUid); };
    ASSERT_TRUE(waitFor([&] { return botRow() != nullptr; }));
    EXPECT_EQ(botRow()->nameLabel()->text(), kBotNick);
    EXPECT_EQ(tileOf(botUid)->nameText(), kBotNick);
    // He speaks: his row's microphone animates and his tile shows its name
    // bar; quiet again, both stop.
    auto botSpeaks = [&] {
        return botRow() && botRow()->isAnimating() && tileOf(botUid) && !tileOf(botUid)->viewUserContent()->isHidden();
    };
    ASSERT_TRUE(waitFor(botSpeaks)) << "row animates " << (botRow() && botRow()->isAnimating());
    ASSERT_TRUE(botProcess.speak(false));
    ASSERT_TRUE(waitFor([&] { return botRow() && !botRow()->isAnimating(); }));

    // Figures of the two-party call (printed, not asserted: other work runs
    // on this machine beside the test). The bot sends 720p video; the
    // user's camera runs its preview. Processor time and memory of this
    // process (the application) over ten seconds with the bot speaking;
    // the bot's tone to the user's speaker: each burst heard against when
    // it entered the bot's microphone; the bot's picture to the user's
    // screen: the time code the bot painted into each picture as it handed
    // it to its engine against when his tile's view first drew it (and when
    // the decoded picture reached the view). One monotonic clock for both
    // processes.
    {
        auto percentile = [](std::vector<double> v, double p) {
            if (v.empty()) return 0.0;
            std::sort(v.begin(), v.end());
            return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
        };
        ASSERT_TRUE(botProcess.speak(true));
        QPointer<OVVideoRenderView> botView = remoteView(botUid);
        ASSERT_TRUE(botView);
        // Read as each picture is drawn; nothing between here and the
        // probe's removal leaves the block early.
        std::vector<double> drawnMs, deliveredMs;
        std::size_t unread = 0;
        botView->setDrawnPictureProbe([&](const QImage& picture, std::chrono::steady_clock::time_point delivered) {
            const std::uint32_t drawn = bot::timeCodeOf(std::chrono::steady_clock::now());
            const auto code = bot::readTimeCode(imageSampler(picture, picture.rect()));
            if (!code) {
                ++unread;
                return;
            }
            drawnMs.push_back(double(bot::timeCodeMsBetween(*code, drawn)));
            if (delivered != std::chrono::steady_clock::time_point())
                deliveredMs.push_back(double(bot::timeCodeMsBetween(*code, bot::timeCodeOf(delivered))));
        });
        const std::size_t pushed0 = botProcess.framesPushed();
        rusage u0{};
        getrusage(RUSAGE_SELF, &u0);
        const auto t0 = std::chrono::steady_clock::now();
        waitFor([&] { return std::chrono::steady_clock::now() - t0 >= 10s; }, 20s);
        rusage u1{};
        getrusage(RUSAGE_SELF, &u1);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (botView) botView->setDrawnPictureProbe({});
        const std::size_t pushed = botProcess.framesPushed() - pushed0;
        auto seconds = [](const rusage& u) {
            return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                   double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
        };
        double rss = 0;
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmRSS:", 0) == 0) rss = std::stod(line.substr(6)) / 1024;
        std::vector<double> ms = tone::burstLatenciesMs(botProcess.toneSent(), heardOnsetsIn(played(), 12));
        std::printf("[figures] application in the call: cpu %.0f %% of one core, resident %.0f MiB\n",
                    100 * (seconds(u1) - seconds(u0)) / wall, rss);
        std::printf("[figures] bot tone -> user's speaker: median %.0f ms, p90 %.0f ms over %zu bursts\n",
                    percentile(ms, 0.5), percentile(ms, 0.9), ms.size());
        std::printf(
            "[figures] bot capture -> client render: median %.0f ms, p90 %.0f ms over %zu frames "
            "(%zu drawn without a readable time code)\n",
            percentile(drawnMs, 0.5), percentile(drawnMs, 0.9), drawnMs.size(), unread);
        std::printf(
            "[figures] bot capture -> decoded picture at the view: median %.0f ms, p90 %.0f ms over %zu frames\n",
            percentile(deliveredMs, 0.5), percentile(deliveredMs, 0.9), deliveredMs.size());
        std::printf("[figures] bot pictures in the %.0f s: %zu handed to his engine, %zu drawn in the user's tile\n",
                    wall, pushed, drawnMs.size() + unread);
        std::fflush(stdout);
        ASSERT_TRUE(botProcess.speak(false));
        // The bot's time codes come through the whole way, and each reads
        // as a time before its drawing (a misread code would not).
        EXPECT_FALSE(drawnMs.empty()) << unread << " pictures drawn without a readable time code";
        EXPECT_GE(percentile(drawnMs, 0.0), 0.0);
    }

    // The call holds: the room window stays open well past the media
    // engine's connection check, with no network alert.
    waitFor([&] { return !room() || !room()->isVisible() || std::chrono::steady_clock::now() - roomOpened >= 15s; },
            30s);
    EXPECT_TRUE(room() && room()->isVisible());
    EXPECT_FALSE(networkAlert());
}
