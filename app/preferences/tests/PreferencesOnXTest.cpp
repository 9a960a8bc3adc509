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
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include <QApplication>
#include <QImage>
#include <QPointer>
#include <QTest>
#include <xcb/xcb.h>

#include "app/account/OVLoginManager.h"
#include "app/bridge/OVVideoRenderView.h"
#include "app/bridge/OVVoltaneAudioTestHelper.h"
#include "app/bridge/OVVoltaneManager.h"
#include "app/preferences/OVPreferencesAudioViewController.h"
#include "app/preferences/OVPreferencesVideoViewController.h"
#include "app/preferences/OVPreferencesWindowController.h"
#include "app/shell/OVDeviceSetup.h"
#include "platform/capture/CaptureDevice.h"
#include "platform/capture/tests/XvfbServer.h"
#include "platform/coreaudio/AlsaDeviceList.h"
#include "platform/foundation/UserDefaults.h"
#include "testing/TempDir.h"
#include "testing/engine_process/ToneMeter.h"
#include "ui_OVPreferencesAudioViewController.h"
#include "ui_OVPreferencesVideoViewController.h"

namespace tone = orvane::testing::engine;

namespace {

constexpr double kRate = 48000;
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
    auto* reply = xcb_get_image_reply(c,
                                      xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root->root, std::int16_t(area.x()),
                                                    std::int16_t(area.y()), std::uint16_t(area.width()),
                                                    std::uint16_t(area.height()), ~0u),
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

// A camera's picture (the synthetic camera's moving stripes over a colour
// ramp) is neither black nor one flat colour.
struct Look {
    double meanLuma = 0, lumaSpread = 0;
    int distinctColours = 0;
    bool isCamera() const { return meanLuma > 40 && lumaSpread > 20 && distinctColours > 20; }
    std::string describe() const {
        return "mean luma " + std::to_string(meanLuma) + ", spread " + std::to_string(lumaSpread) + ", " +
               std::to_string(distinctColours) + " colours";
    }
};

Look lookOf(const QImage& image) {
    Look l;
    std::set<QRgb> colours;
    double sum = 0, sq = 0;
    int n = 0;
    for (int j = 1; j < 20; ++j)
        for (int i = 1; i < 20; ++i) {
            const QColor c = image.pixelColor(image.width() * i / 20, image.height() * j / 20);
            colours.insert(c.rgb() & 0xf0f0f0);
            const double y = 0.299 * c.red() + 0.587 * c.green() + 0.114 * c.blue();
            sum += y, sq += y * y, ++n;
        }
    l.meanLuma = sum / n;
    l.lumaSpread = std::sqrt(std::max(0.0, sq / n - l.meanLuma * l.meanLuma));
    l.distinctColours = int(colours.size());
    return l;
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
        server = new XvfbServer("1280x800x24");
        if (!server->valid()) return;
        setenv("DISPLAY", server->display().c_str(), 1);
        qputenv("QT_QPA_PLATFORM", "xcb");
        static int argc = 1;
        static char name[] = "Orvane";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
        dir = new orvane::testing::TempDir("orvane-preferences-x");
        platform::UserDefaults::setRootDirectory(dir->path() / "defaults");
        // ALSA's default: playback into a file over the null PCM, capture
        // from a file of silence.
        std::ofstream(dir->path() / "silence.raw", std::ios::binary)
            .write(std::string(std::size_t(kRate) * 2 * 60, '\0').data(), std::streamsize(kRate * 2 * 60));
        const std::string config =
            "pcm.null { type null }\n"
            "pcm.toplayed { type file slave.pcm \"null\" file \"" + played().string() + "\" format \"raw\" }\n"
            "pcm.fromsilence { type file slave.pcm \"null\" file \"/dev/null\" infile \"" +
            (dir->path() / "silence.raw").string() + "\" format \"raw\" }\n"
            "pcm.!default { type asym\n"
            "  playback.pcm { type plug slave { pcm \"toplayed\" format S16_LE channels 1 rate 48000 } }\n"
            "  capture.pcm { type plug slave { pcm \"fromsilence\" format S16_LE channels 1 rate 48000 } } }\n";
        setenv("ALSA_CONFIG_PATH", dir->write("asoundrc", config).c_str(), 1);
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
        if (server->valid()) {
            OVVoltaneManager::resetSharedManager();
            OVDeviceSetup::teardown();
            platform::CaptureDevice::unregisterAll();
            OVLoginManager::resetSharedInstance();
            platform::UserDefaults::resetSharedInstances();
            unsetenv("ALSA_CONFIG_PATH");
            unsetenv("ORVANE_CAMERA_DIR");
            delete qApp;
            delete dir;
        }
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        if (!server->valid()) GTEST_SKIP() << "Xvfb is not available";
    }
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<OVPreferencesWindowController*>(w)) delete w;
    }

    static std::filesystem::path played() { return dir->path() / "played.raw"; }
    // The last `seconds` of what the application played.
    static std::vector<float> playedLast(double seconds) {
        std::ifstream in(played(), std::ios::binary | std::ios::ate);
        const std::streamoff size = in.tellg(), tail = std::streamoff(kRate * seconds) * 2;
        if (size <= 0) return {};
        in.seekg(size > tail ? (size - tail) & ~std::streamoff(1) : 0);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<float> out(bytes.size() / 2);
        for (std::size_t i = 0; i < out.size(); ++i) {
            std::int16_t v;
            std::memcpy(&v, bytes.data() + 2 * i, 2);
            out[i] = float(v) / 32768.0f;
        }
        return out;
    }
    static bool waitFor(const std::function<bool()>& p, int ms = 30000) { return QTest::qWaitFor(p, ms); }

    // A click as the X server delivers it (the pointer moved there first).
    static void clickOnScreen(QWidget* w) {
        const QPoint p = w->mapToGlobal(w->rect().center());
        const std::string cmd = "DISPLAY=" + server->display() + " xdotool mousemove --sync " + std::to_string(p.x()) +
                                " " + std::to_string(p.y()) + " click 1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    static QToolButton* tabButton(OVPreferencesWindowController* w, const QString& title) {
        for (QToolButton* b : w->itemsButtonArr())
            if (b->text() == title) return b;
        return nullptr;
    }

    static inline XvfbServer* server = nullptr;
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
    Look look;
    ASSERT_TRUE(waitFor([&] {
        first = screenArea(server->display(), area);
        look = lookOf(first);
        return look.isCamera();
    })) << "the preview shows no camera picture: " << look.describe();
    double changed = 0;
    ASSERT_TRUE(waitFor([&] {
        later = screenArea(server->display(), area);
        changed = changedShare(first, later);
        return lookOf(later).isCamera() && changed > 0.3;
    })) << "the preview stands still: " << changed << " of its pixels changed";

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
        f.write("RIFF", 4), u32(36 + n * 2), f.write("WAVEfmt ", 8), u32(16), u16(1), u16(1), u32(rate),
            u32(rate * 2), u16(2), u16(16), f.write("data", 4), u32(n * 2);
        for (std::uint32_t i = 0; i < n; ++i)
            u16(std::uint16_t(std::int16_t(std::lround(kClipAmplitude * 32767 * std::sin(2 * M_PI * kClipHz * i / kRate)))));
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
            heard = tone::measureLoudWindows(playedLast(2), 1, kRate, std::size_t(kRate * 2));
            return heard.frames > 0 && std::abs(heard.frequency - kClipHz) < kClipHz * 0.02 && heard.rms[0] > 0.02;
        },
        60000))
        << "played: " << heard.frames << " loud frames, " << heard.frequency << " Hz, rms " << heard.rms[0];
    EXPECT_GT(heard.toneShare, 0.9);
    w->close();
    OVVoltaneAudioTestHelper::setSpeakerTestClipPath("");
}
