// The preferences window on a real X server, on the devices the product's
// start-up opens itself: no camera under the camera directory, so the
// synthetic camera is the one in use, and ALSA's "default", which the test's
// own configuration turns into a file PCM (what the application plays lands
// in a file; no sound card needed). The video page must show the camera's
// moving picture on the screen, as the X server has it, and give the camera
// back when the window closes; the audio page's speaker test must sound
// through the ALSA device.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>

#include <QApplication>
#include <QImage>
#include <QPointer>
#include <QTest>
#include <xcb/xcb.h>

#include "client/account/OVLoginManager.h"
#include "app/bridge/OVVideoRenderView.h"
#include "app/bridge/OVVoltaneAudioTestHelper.h"
#include "app/bridge/OVVoltaneManager.h"
#include "app/preferences/OVPreferencesAudioViewController.h"
#include "app/preferences/OVPreferencesVideoViewController.h"
#include "app/preferences/OVPreferencesWindowController.h"
#include "app/shell/OVDeviceSetup.h"
#include "app/tests/EndToEndReadings.h"
#include "platform/capture/CaptureDevice.h"
#include "platform/coreaudio/AlsaDeviceList.h"
#include "platform/foundation/UserDefaults.h"
#include "testing/QtOnXvfb.h"
#include "testing/TempDir.h"
#include "testing/engine_process/ToneMeter.h"
#include "ui_OVPreferencesAudioViewController.h"
#include "ui_OVPreferencesVideoViewController.h"

namespace {

constexpr double kClipHz = 440, kClipAmplitude = 0.4;

// What an area of the screen shows, read from the X server's root window.
QImage screenArea(const std::string& display, const QRect& area) {
    QImage image;
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return image;
    }
    xcb_screen_t* root = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    auto* reply = xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root->root, std::int16_t(area.x()), std::int16_t(area.y()),
                      std::uint16_t(area.width()), std::uint16_t(area.height()), ~0u),
        nullptr);
    if (reply) {
        const std::uint8_t* data = xcb_get_image_data(reply);
        const int stride = xcb_get_image_data_length(reply) / area.height();
        const int bytes = stride >= area.width() * 4 ? 4 : 3;
        image = QImage(area.size(), QImage::Format_RGB32);
        for (int y = 0; y < area.height(); ++y) {
            const std::uint8_t* row = data + std::size_t(y) * std::size_t(stride);
            auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < area.width(); ++x)
                out[x] = qRgb(row[x * bytes + 2], row[x * bytes + 1], row[x * bytes]);
        }
        free(reply);
    }
    xcb_disconnect(c);
    return image;
}

// The share of pixels that differ between two pictures of the same size.
double changedShare(const QImage& a, const QImage& b) {
    int changed = 0, n = 0;
    for (int y = 0; y < a.height(); y += 2)
        for (int x = 0; x < a.width(); x += 2, ++n)
            if (a.pixel(x, y) != b.pixel(x, y)) ++changed;
    return n ? double(changed) / n : 0;
}

class PreferencesOnX : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!orvane::testing::QtOnXvfb::start("1280x800x24", "Orvane")) return;
        dir = new orvane::testing::TempDir("orvane-preferences-x");
        platform::UserDefaults::setRootDirectory(dir->path() / "defaults");
        // ALSA's default: playback into a file over the null PCM, capture
        // from a file of silence.
        const auto silence = dir->write("silence.raw", std::string(std::size_t(kRate) * 2 * 60, '\0'));
        setenv("ALSA_CONFIG_PATH", writeAlsaFileDevices(*dir, played(), silence).c_str(), 1);
        // No camera under the camera directory: the start-up lists the
        // synthetic one.
        std::filesystem::create_directories(dir->path() / "no-cameras");
        setenv("ORVANE_CAMERA_DIR", (dir->path() / "no-cameras").c_str(), 1);
        platform::CaptureDevice::unregisterAll();
        OVDeviceSetup::setup();
        // The media engine, made as the end of the launch makes it (after
        // the devices are listed).
        OVVoltaneManager::sharedManager()->setupVoltane();
        OVLoginManager::sharedInstance()->loginSuccessUid(1001, std::nullopt, "", OVLoginManager::Account);
    }
    static void TearDownTestSuite() {
        if (orvane::testing::QtOnXvfb::running()) {
            OVVoltaneManager::resetSharedManager();
            OVDeviceSetup::teardown();
            platform::CaptureDevice::unregisterAll();
            OVLoginManager::resetSharedInstance();
            platform::UserDefaults::resetSharedInstances();
            unsetenv("ALSA_CONFIG_PATH");
            unsetenv("ORVANE_CAMERA_DIR");
        }
        orvane::testing::QtOnXvfb::stop();
        delete dir;
        dir = nullptr;
    }
    void SetUp() override {
        if (!orvane::testing::QtOnXvfb::running()) GTEST_SKIP() << "Xvfb is not available";
    }
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<OVPreferencesWindowController*>(w)) delete w;
    }

    static std::filesystem::path played() { return dir->path() / "played.raw"; }
    static bool waitFor(const std::function<bool()>& p, int ms = 30000) { return QTest::qWaitFor(p, ms); }

    // A click as the X server delivers it (the pointer moved there first).
    static void clickOnScreen(QWidget* w) {
        const QPoint p = w->mapToGlobal(w->rect().center());
        const std::string cmd = "DISPLAY=" + orvane::testing::QtOnXvfb::display() + " xdotool mousemove --sync " +
                                std::to_string(p.x()) + " " + std::to_string(p.y()) + " click 1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    static QToolButton* tabButton(OVPreferencesWindowController* w, const QString& title) {
        for (QToolButton* b : w->itemsButtonArr())
            if (b->text() == title) return b;
        return nullptr;
    }

    static inline orvane::testing::TempDir* dir = nullptr;
};

std::shared_ptr<platform::SyntheticCamera> theSyntheticCamera() {
    for (const auto& d : platform::CaptureDevice::devices())
        if (auto s = std::dynamic_pointer_cast<platform::SyntheticCamera>(d)) return s;
    return nullptr;
}

}  // namespace

TEST_F(PreferencesOnX, TheVideoPageShowsTheCameraMovingAndGivesItBackWhenTheWindowCloses) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    auto camera = theSyntheticCamera();
    ASSERT_TRUE(camera) << "the start-up listed no synthetic camera";
    EXPECT_FALSE(camera->isRunning());

    auto* w = OVPreferencesWindowController::showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    // Open on the meeting page: the camera stays off until the video page.
    EXPECT_FALSE(camera->isRunning()) << "the camera runs before the video page was opened";
    QToolButton* videoTab = tabButton(w, QStringLiteral("视频"));
    ASSERT_TRUE(videoTab);
    ASSERT_NO_FATAL_FAILURE(clickOnScreen(videoTab));
    auto* page = w->tabViewController()->videoViewController();
    ASSERT_TRUE(waitFor([&] { return w->tabViewController()->currentWidget() == page && page->isVisible(); }));
    EXPECT_TRUE(camera->isRunning());

    // The preview area on the screen: the camera's picture, and a moving
    // one (two looks a moment apart differ in most of their pixels).
    QWidget* preview = page->ui()->preview;
    const QRect area(preview->mapToGlobal(QPoint(0, 0)), preview->size());
    QImage first, later;
    OwnPictureReading look;
    ASSERT_TRUE(waitFor([&] {
        first = screenArea(orvane::testing::QtOnXvfb::display(), area);
        look = readOwnPicture(first, first.rect());
        return look.looksLikeTheCamera();
    })) << "the preview shows no camera picture: "
        << look.describe();
    double changed = 0;
    ASSERT_TRUE(waitFor([&] {
        later = screenArea(orvane::testing::QtOnXvfb::display(), area);
        changed = changedShare(first, later);
        return readOwnPicture(later, later.rect()).looksLikeTheCamera() && changed > 0.3;
    })) << "the preview stands still: "
        << changed << " of its pixels changed";

    // Closed: the camera stops and delivers nothing more.
    QPointer<QWidget> alive(w);
    w->close();
    ASSERT_TRUE(waitFor([&] { return !alive; }));
    ASSERT_TRUE(waitFor([&] { return !camera->isRunning(); })) << "the camera still runs after the window closed";
    const auto delivered = camera->framesDelivered();
    QTest::qWait(300);
    EXPECT_EQ(camera->framesDelivered(), delivered);
    EXPECT_EQ(OVVoltaneManager::sharedManager()->previewView(), nullptr);
}

TEST_F(PreferencesOnX, TheSpeakerTestSoundsThroughTheAlsaDeviceTheStartUpOpened) {
    auto& sound = coreaudio::AlsaDeviceList::shared();
    ASSERT_FALSE(sound.entries().empty());
    EXPECT_EQ(sound.entries()[0].pcm, "default");
    EXPECT_FALSE(sound.standingIn());

    // The clip: a 440 Hz tone of a few seconds.
    const auto clip = dir->path() / "speaker_test.wav";
    {
        std::ofstream f(clip, std::ios::binary);
        const std::uint32_t rate = std::uint32_t(kRate), n = rate * 4;
        auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
        f.write("RIFF", 4), u32(36 + n * 2), f.write("WAVEfmt ", 8), u32(16), u16(1), u16(1), u32(rate), u32(rate * 2),
            u16(2), u16(16), f.write("data", 4), u32(n * 2);
        for (std::uint32_t i = 0; i < n; ++i)
            u16(std::uint16_t(
                std::int16_t(std::lround(kClipAmplitude * 32767 * std::sin(2 * M_PI * kClipHz * i / kRate)))));
    }
    OVVoltaneAudioTestHelper::setSpeakerTestClipPath(clip.string());

    auto* w = OVPreferencesWindowController::showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    ASSERT_NO_FATAL_FAILURE(clickOnScreen(tabButton(w, QStringLiteral("音频"))));
    auto* page = w->tabViewController()->audioViewController();
    ASSERT_TRUE(waitFor([&] { return page->isVisible(); }));
    ASSERT_NO_FATAL_FAILURE(clickOnScreen(page->ui()->speakerTestButton));
    tone::ToneReading heard;
    ASSERT_TRUE(waitFor(
        [&] {
            heard = tone::measureLoudWindows(rawMonoTail(played(), 2), 1, kRate, std::size_t(kRate * 2));
            return heard.frames > 0 && std::abs(heard.frequency - kClipHz) < kClipHz * 0.02 && heard.rms[0] > 0.02;
        },
        60000))
        << "played: " << heard.frames << " loud frames, " << heard.frequency << " Hz, rms " << heard.rms[0];
    EXPECT_GT(heard.toneShare, 0.9);
    w->close();
    OVVoltaneAudioTestHelper::setSpeakerTestClipPath("");
}
