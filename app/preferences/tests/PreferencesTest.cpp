// The preferences window offscreen: its pages, the meeting template both
// ways against the meeting peer through the real request middleware, the
// media settings through the bridge, and the feedback upload as the feedback
// service receives it.
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QPointer>
#include <QTest>

#include <minizip/unzip.h>

#include "client/account/OVLoginManager.h"
#include "app/bridge/OVVoltaneManager.h"
#include "shared/OVSettings.h"
#include "app/kit/OVImageNamed.h"
#include "app/kit/OVToast.h"
#include "app/kit/tests/QtTestSupport.h"
#include "app/preferences/OVContactCustomerWindowController.h"
#include "app/preferences/OVFeedbackComponent.h"
#include "app/preferences/OVPreferencesAudioViewController.h"
#include "app/preferences/OVPreferencesFeedbackViewController.h"
#include "app/preferences/OVPreferencesMeetingViewController.h"
#include "app/preferences/OVPreferencesToolbarItemView.h"
#include "app/preferences/OVPreferencesVideoViewController.h"
#include "app/preferences/OVPreferencesWindowController.h"
#include "app/preferences/OVVolumeAnimationView.h"
#include "app/preferences/OVBX4UploadImage.h"
#include "app/preferences/OVUserProfileEditWindowController.h"
#include "app/sharing/OVVoltaneCaptureManager.h"
#include "ui_OVUserProfileEditWindowController.h"
#include "framework/logging/ATHLogger.h"
#include "framework/logging/tests/LogTestSupport.h"
#include "framework/registry/ATHMidFeedbackImpl.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/objc/Class.h"
#include "service_middleware/requests/OVUserGroupServices.h"
#include "testing/HttpTestServer.h"
#include "testing/TlsFront.h"
#include "testing/TempDir.h"
#include "testing/meeting_peer/MiddlewareFixture.h"
#include "ui_OVContactCustomerWindowController.h"
#include "ui_OVPreferencesAudioViewController.h"
#include "ui_OVPreferencesFeedbackViewController.h"
#include "ui_OVPreferencesMeetingViewController.h"
#include "ui_OVPreferencesVideoViewController.h"
#include "ui_OVPreferencesWindowController.h"

namespace {

constexpr std::uint64_t kUid = 1001;

std::vector<std::string> zipMembers(const std::string& bytes, const orvane::testing::TempDir& dir) {
    const auto path = dir.write("received.zip", bytes);
    std::vector<std::string> out;
    unzFile uf = unzOpen64(path.c_str());
    if (!uf) return out;
    for (int rc = unzGoToFirstFile(uf); rc == UNZ_OK; rc = unzGoToNextFile(uf)) {
        char name[256];
        unz_file_info64 info{};
        unzGetCurrentFileInfo64(uf, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        out.push_back(name);
    }
    unzClose(uf);
    return out;
}

class Preferences : public orvane::testing::MiddlewareFixture {
protected:
    static void SetUpTestSuite() {
        orvane::testing::useOwnTemporaryDirectory();
        ovEnsureOffscreenApplication();
    }
    void SetUp() override {
        platform::UserDefaults::setRootDirectory(dir.path() / "defaults");
        OVVoltaneManager::resetSharedManager();
        OVLoginManager::resetSharedInstance();
        OVLoginManager::sharedInstance()->loginSuccessUid(kUid, std::nullopt, "", OVLoginManager::Account);
        MiddlewareFixture::SetUp();
    }
    void TearDown() override {
        std::vector<QPointer<QWidget>> open;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<OVBaseWindowController*>(w)) open.emplace_back(w);
        for (auto& w : open) delete w.data();
        MiddlewareFixture::TearDown();
        OVVoltaneManager::resetSharedManager();
        platform::UserDefaults::resetSharedInstances();
    }
    bool waitUi(const std::function<bool()>& p, int ms = 10000) { return ovWaitUi(p, ms); }
    static std::string toastOf(QWidget* w) {
        auto* t = OVToast::toastForView(w);
        return t && !t->hasFinished() ? t->text().toStdString() : std::string();
    }
    void seedTemplate(std::uint32_t status, std::uint32_t maxmember, std::uint32_t fcallin, const std::string& pwd) {
        ovroom::SetRoomTemplateInfoReq q;
        q.set_request(kUid);
        q.set_requesttype(Orvane::UID);
        q.mutable_templateinfo()->set_roomname("我的会议室");
        q.mutable_templateinfo()->set_joinpasswd(pwd);
        q.mutable_templateinfo()->set_roomtemplatestatus(status);
        q.mutable_templateinfo()->set_maxmember(maxmember);
        q.mutable_templateinfo()->set_fcallin(fcallin);
        q.mutable_templateinfo()->set_hostpasswd("host-secret");
        peer->handle("orvane_meetingroom", "vmtgRoommgrSetRoomTemplateInfo", q.SerializeAsString());
    }
    std::vector<ovroom::SetRoomTemplateInfoReq> saves() {
        std::vector<ovroom::SetRoomTemplateInfoReq> out;
        for (const auto& c : channel->calls()) {
            if (c.function != "vmtgRoommgrSetRoomTemplateInfo") continue;
            ovroom::SetRoomTemplateInfoReq r;
            r.ParseFromArray(c.data.data(), static_cast<int>(c.data.size()));
            out.push_back(r);
        }
        return out;
    }
    OVPreferencesWindowController* openWindow() {
        auto* w = OVPreferencesWindowController::showWindow();
        EXPECT_TRUE(
            waitUi([&] { return w->tabViewController()->meetingViewController()->templateInfo().has_value(); }));
        return w;
    }

    orvane::testing::TempDir dir;
};

}  // namespace

TEST_F(Preferences, OpensOnTheMeetingPageAndSwitchesPages) {
    for (int opening = 0; opening < 2; ++opening) {
        auto* w = openWindow();
        QPointer<QWidget> alive(w);
        EXPECT_EQ(w->tabViewController()->currentIndex(), 0);
        for (std::size_t i = 0; i < w->itemsButtonArr().size(); ++i) {
            EXPECT_EQ(w->itemsButtonArr()[i]->isChecked(), i == 0);
            EXPECT_EQ(w->itemsButtonArr()[i]->styleSheet().contains("#448AFF"), i == 0);
        }
        QTest::mouseClick(w->ui()->audioItemButton, Qt::LeftButton);
        EXPECT_EQ(w->tabViewController()->currentIndex(), 2);
        QTest::mouseClick(w->ui()->audioItemButton, Qt::LeftButton);  // again: stays
        EXPECT_EQ(w->tabViewController()->currentIndex(), 2);
        EXPECT_TRUE(w->ui()->audioItemButton->isChecked());
        EXPECT_FALSE(w->ui()->meetingItemButton->isChecked());
        int blockRuns = 0;
        w->windowWillCloseBlock = [&] { ++blockRuns; };
        w->close();
        EXPECT_EQ(blockRuns, 1);
        ASSERT_TRUE(waitUi([&] { return !alive; }));  // pages released with the window
    }
}

// Only the meeting page's button names its page when the pointer rests on
// it; the other three carry no tip.
TEST_F(Preferences, OnlyTheMeetingButtonCarriesATip) {
    auto* w = openWindow();
    const std::vector<std::pair<QToolButton*, QString>> tips = {{w->ui()->meetingItemButton, "会议"},
                                                                {w->ui()->videoItemButton, ""},
                                                                {w->ui()->audioItemButton, ""},
                                                                {w->ui()->feedbackItemButton, ""}};
    for (const auto& [button, tip] : tips) EXPECT_EQ(button->toolTip(), tip) << button->objectName().toStdString();
    w->close();
}

// The toolbar shows what its delegate gives: the four page items in page
// order, only the meeting item named, each item's content the view that
// holds its page's button.
TEST_F(Preferences, TheToolbarShowsTheItemsItsDelegateGives) {
    auto* w = openWindow();
    const std::vector<QString> identifiers = {"NSToolbarItemIdentifierMeeting", "NSToolbarItemIdentifierVideo",
                                              "NSToolbarItemIdentifierAudio", "NSToolbarItemIdentifierFeedback"};
    EXPECT_EQ(w->toolbarDefaultItemIdentifiers(), identifiers);
    EXPECT_EQ(w->toolbarAllowedItemIdentifiers(), identifiers);
    std::vector<QString> shown;
    for (QAction* a : w->toolBar()->actions()) shown.push_back(a->objectName());
    EXPECT_EQ(shown, identifiers);

    auto* ui = w->ui();
    const struct {
        const char* identifier;
        QString text;
        QWidget* view;
        QToolButton* button;
    } rows[] = {{"NSToolbarItemIdentifierMeeting", "会议", ui->meetingItemView, ui->meetingItemButton},
                {"NSToolbarItemIdentifierVideo", "", ui->videoItemView, ui->videoItemButton},
                {"NSToolbarItemIdentifierAudio", "", ui->audioItemView, ui->audioItemButton},
                {"NSToolbarItemIdentifierFeedback", "", ui->feedbackItemView, ui->feedbackItemButton}};
    int left = -1;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.identifier);
        std::unique_ptr<OVToolbarItem> item(w->toolbarItemForItemIdentifier(r.identifier, false));
        ASSERT_TRUE(item);
        EXPECT_EQ(item->itemIdentifier(), r.identifier);
        EXPECT_EQ(item->label(), r.text);
        EXPECT_EQ(item->paletteLabel(), r.text);
        EXPECT_EQ(item->toolTip(), r.text);
        EXPECT_EQ(item->view(), r.view);
        EXPECT_EQ(r.button->parentWidget(), r.view);
        ASSERT_TRUE(item->menuFormRepresentation());
        EXPECT_EQ(item->menuFormRepresentation()->text(), r.text);
        EXPECT_EQ(item->menuFormRepresentation()->menu(), nullptr);
        // Shown on the toolbar, left of the next page's item.
        EXPECT_EQ(r.view->parentWidget(), w->toolBar());
        EXPECT_GT(r.view->x(), left);
        left = r.view->x();
    }
    EXPECT_EQ(w->toolbarItemForItemIdentifier("NSToolbarItemIdentifierOther", true), nullptr);

    QImage picture(4, 4, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    std::unique_ptr<OVToolbarItem> pictured(w->itemForItemIdentifier("x", "a", "b", "c", picture));
    EXPECT_EQ(pictured->image(), picture);
    EXPECT_FALSE(pictured->icon().isNull());
    EXPECT_EQ(pictured->view(), nullptr);
    EXPECT_EQ(pictured->paletteLabel(), "b");
    EXPECT_EQ(pictured->toolTip(), "c");
    EXPECT_EQ(pictured->menuFormRepresentation()->text(), "a");
    w->close();
}

TEST_F(Preferences, CancelClosesTheWindow) {
    auto* w = openWindow();
    QPointer<QWidget> alive(w);
    int blockRuns = 0;
    w->windowWillCloseBlock = [&] { ++blockRuns; };
    w->cancel();
    EXPECT_EQ(blockRuns, 1);
    EXPECT_TRUE(waitUi([&] { return !alive; }));
}

// A toolbar item's view: its label shows a number as decimal text and text
// as it is; the icon sits centred under the top edge, the label below it
// across the whole width.
TEST(PreferencesToolbarItemView, LabelTextAndLayout) {
    ovEnsureOffscreenApplication();
    const struct {
        QVariant given;
        QString shown;
    } labels[] = {{QVariant(42), "42"},        {QVariant(qulonglong(7)), "7"},
                  {QVariant(2.5), "2.5"},      {QVariant(QStringLiteral("视频")), "视频"},
                  {QVariant(QSize(3, 4)), ""}, {QVariant(), ""}};
    for (const auto& l : labels)
        EXPECT_EQ(OVPreferencesToolbarItemView::labelText(l.given), l.shown) << l.given.typeName();

    QImage image(20, 16, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    OVPreferencesToolbarItemView view(image, QVariant(QStringLiteral("会议")));
    view.resize(60, 60);
    view.show();
    EXPECT_EQ(view.label()->text(), "会议");
    EXPECT_EQ(view.icon()->geometry(), QRect(20, 8, 20, 16));
    EXPECT_EQ(view.label()->geometry(), QRect(0, 8 + 16 + 5, 60, 60 - 8 - (8 + 16 + 5)));
    EXPECT_EQ(view.label()->palette().color(QPalette::WindowText), QColor(Qt::black));
    EXPECT_FALSE(view.icon()->pixmap().isNull());
}

TEST(PreferencesRules, MemberLimitRoundingAndLevelMeter) {
    const std::pair<int, int> limits[] = {{44, 40}, {45, 50}, {3, 10}, {0, 10}, {100, 100}, {96, 100}};
    for (auto [in, out] : limits) EXPECT_EQ(OVPreferencesMeetingViewController::roundedMemberLimit(in), out) << in;
    const std::pair<double, int> levels[] = {{1.0, 0}, {0.10, -98}, {0.50, -49}, {0.0, -101}, {0.95, 0}};
    for (auto [p, x] : levels) EXPECT_EQ(OVVolumeAnimationView::foregroundX(p), x) << p;
}

// The meter shows its two named images: the background bar over the whole
// meter, the foreground bar sliding in over it, so a full level shows the
// foreground's picture where an empty one shows the background's.
TEST(PreferencesRules, TheMeterShowsItsTwoNamedImages) {
    ovEnsureOffscreenApplication();
    OVVolumeAnimationView meter;
    meter.resize(101, 18);
    EXPECT_EQ(ov_imageNameOf(meter.backgroundImageView()), "voice_wizard_progress_background");
    EXPECT_EQ(ov_imageNameOf(meter.progressImageView()), "voice_wizard_progress_foreground");
    // The middle of a picture, in its own pixels.
    const auto middleOf = [](const QPixmap& pm) {
        const QImage image = pm.toImage();
        return image.pixel(QPoint(50, 9) * pm.devicePixelRatio());
    };
    const QRgb background = middleOf(ov_imageNamed("voice_wizard_progress_background", QSize(101, 18)));
    const QRgb foreground = middleOf(ov_imageNamed("voice_wizard_progress_foreground", QSize(101, 18)));
    ASSERT_NE(background, foreground);
    meter.animationProgress(0);
    EXPECT_EQ(middleOf(meter.grab()), background);
    meter.animationProgress(1);
    EXPECT_EQ(middleOf(meter.grab()), foreground);
}

TEST_F(Preferences, MeetingTemplateRoundTrip) {
    seedTemplate(48, 30, 1, "135790");
    auto* w = openWindow();
    auto* page = w->tabViewController()->meetingViewController();
    auto* ui = page->ui();
    EXPECT_EQ(ui->meetingNameTextField->text(), "我的会议室");
    EXPECT_EQ(ui->maxLimitPersonSlider->value(), 30);
    EXPECT_EQ(ui->maxLimitPersonLabel->text(), "30人");
    EXPECT_TRUE(ui->meetingPwdCheckButton->isChecked());
    EXPECT_TRUE(ui->meetingPwdTextField->isVisible());
    EXPECT_EQ(ui->meetingPwdTextField->text(), "135790");
    for (QCheckBox* b : {ui->muteAudioCheckButton, ui->cameraCheckButton, ui->compereMuteAudioCheckButton,
                         ui->compereCameraCheckButton})
        EXPECT_TRUE(b->isChecked()) << b->objectName().toStdString();
    EXPECT_EQ(ui->permissPopUpButton->currentText(), "所有非匿名用户");

    // The user's changes: 44 members (kept as 40), no password, host boxes off.
    ui->maxLimitPersonSlider->setValue(44);
    EXPECT_EQ(ui->maxLimitPersonSlider->value(), 40);
    EXPECT_EQ(ui->maxLimitPersonLabel->text(), "40人");
    ui->meetingPwdCheckButton->click();
    EXPECT_FALSE(ui->meetingPwdTextField->isVisible());
    EXPECT_EQ(ui->meetingPwdTextField->text(), "");
    ui->compereMuteAudioCheckButton->setChecked(false);
    ui->compereCameraCheckButton->setCheckState(Qt::PartiallyChecked);  // only fully on counts
    ui->permissPopUpButton->setCurrentIndex(2);
    // Any window closing saves the page as it stands, the preferences
    // window's own close the last time.
    auto* other = new OVContactCustomerWindowController;
    other->show();
    other->close();
    ASSERT_TRUE(waitUi([&] { return saves().size() == 1; }));
    EXPECT_EQ(saves()[0].templateinfo().maxmember(), 40u);
    w->close();
    ASSERT_TRUE(waitUi([&] { return saves().size() == 2; }));
    const auto sent = saves().back();
    EXPECT_EQ(sent.request(), kUid);
    EXPECT_EQ(sent.requesttype(), Orvane::UID);
    EXPECT_EQ(sent.templateinfo().roomname(), "我的会议室");
    EXPECT_EQ(sent.templateinfo().maxmember(), 40u);
    EXPECT_EQ(sent.templateinfo().joinpasswd(), "");
    EXPECT_EQ(sent.templateinfo().fcallin(), 2u);
    EXPECT_EQ(sent.templateinfo().roomtemplatestatus(), 48u + 2 + 4);
    EXPECT_EQ(sent.templateinfo().hostpasswd(), "host-secret");  // travels back unchanged
    // The next opening, once the service has stored it, shows what was saved.
    ASSERT_TRUE(waitUi([&] {
        ovroom::QueryRoomTemplateInfoReq q;
        q.set_request(kUid);
        q.set_requesttype(Orvane::UID);
        ovroom::QueryRoomTemplateInfoRes r;
        r.ParseFromString(
            peer->handle("orvane_meetingroom", "vmtgRoommgrQueryRoomTemplateInfo", q.SerializeAsString()).data);
        return r.templateinfo().maxmember() == 40;
    }));
    EXPECT_EQ(saves().size(), 2u);
    auto* again = openWindow();
    EXPECT_EQ(again->tabViewController()->meetingViewController()->ui()->maxLimitPersonLabel->text(), "40人");
    EXPECT_FALSE(again->tabViewController()->meetingViewController()->ui()->meetingPwdCheckButton->isChecked());
}

// The template's log lines, the fetched one and the saved one, name every
// field but the join password: the log files are uploaded with feedback.
TEST_F(Preferences, TheTemplatesLogLinesLeaveOutTheJoinPassword) {
    seedTemplate(48, 30, 1, "864213");
    auto recorder = std::make_shared<TextAppender>();
    ATHLogger::sharedInstance()->addAppender(recorder);
    auto* w = openWindow();
    w->close();
    ASSERT_TRUE(waitUi([&] { return saves().size() == 1; }));
    EXPECT_EQ(saves()[0].templateinfo().joinpasswd(), "864213");  // the password itself is still saved
    ASSERT_TRUE(waitUi([&] {
        ATHLogger::sharedInstance()->flushLog();
        for (const auto& line : recorder->lines())
            if (line.find("保存模板 信息") != std::string::npos) return true;
        return false;
    }));
    ATHLogger::sharedInstance()->removeAppender(recorder);
    int template_lines = 0;
    for (const auto& line : recorder->lines()) {
        EXPECT_EQ(line.find("864213"), std::string::npos) << line;
        if (line.find("maxmember: 30") != std::string::npos) ++template_lines;
    }
    EXPECT_GE(template_lines, 2) << "the fetched and the saved template are both logged";
}

// A window closed before the template arrived saves, into the template it
// then fetches, what the page showed at the close: the page is gone by the
// time that answer comes.
TEST_F(Preferences, AWindowClosedBeforeTheTemplateCameSavesWhatItShowedThen) {
    seedTemplate(48, 30, 1, "");
    peer->holdNext("vmtgRoommgrQueryRoomTemplateInfo");
    QPointer<OVPreferencesWindowController> w = OVPreferencesWindowController::showWindow();
    ASSERT_TRUE(waitUi([&] { return peer->holding("vmtgRoommgrQueryRoomTemplateInfo"); }));
    auto* ui = w->tabViewController()->meetingViewController()->ui();
    ui->meetingNameTextField->setText("周会模板");
    ui->maxLimitPersonSlider->setValue(64);  // kept as 60
    w->close();
    ASSERT_TRUE(waitUi([&] { return !w; }));
    peer->release("vmtgRoommgrQueryRoomTemplateInfo");
    ASSERT_TRUE(waitUi([&] { return saves().size() == 1; }));
    const auto sent = saves()[0].templateinfo();
    EXPECT_EQ(sent.roomname(), "周会模板");
    EXPECT_EQ(sent.maxmember(), 60u);
    EXPECT_EQ(sent.hostpasswd(), "host-secret");  // the fetched template's own fields travel back
    platform::drainMainQueue();
    EXPECT_EQ(saves().size(), 1u);
}

// The template first fails to come; the window is closed, and the answer of
// the fetch made at the close arrives once the window and its page are gone:
// it is saved with what the page showed at the close.
TEST_F(Preferences, AFetchAnsweredAfterThePageIsGoneSavesWhatThePageShowed) {
    seedTemplate(48, 30, 1, "");
    const std::string query = "vmtgRoommgrQueryRoomTemplateInfo";
    peer->failNext(query, 500, "busy");
    auto recorder = std::make_shared<TextAppender>();
    ATHLogger::sharedInstance()->addAppender(recorder);
    struct Remove {
        std::shared_ptr<TextAppender> r;
        ~Remove() { ATHLogger::sharedInstance()->removeAppender(r); }
    } remove{recorder};
    QPointer<OVPreferencesWindowController> w = OVPreferencesWindowController::showWindow();
    ASSERT_TRUE(waitUi([&] {
        ATHLogger::sharedInstance()->flushLog();
        for (const auto& line : recorder->lines())
            if (line.find("msg: ") != std::string::npos) return true;
        return false;
    }));
    auto* page = w->tabViewController()->meetingViewController();
    ASSERT_FALSE(page->templateInfo());
    page->ui()->meetingNameTextField->setText("周会模板");
    page->ui()->maxLimitPersonSlider->setValue(64);  // kept as 60
    peer->holdNext(query);
    w->close();
    ASSERT_TRUE(waitUi([&] { return peer->holding(query); }));
    ASSERT_TRUE(waitUi([&] { return !w; }));
    peer->release(query);
    ASSERT_TRUE(waitUi([&] { return saves().size() == 1; }));
    const auto sent = saves()[0].templateinfo();
    EXPECT_EQ(sent.roomname(), "周会模板");
    EXPECT_EQ(sent.maxmember(), 60u);
    EXPECT_EQ(sent.hostpasswd(), "host-secret");
}

// The topic's warning answers typing: a stored topic of the full twenty
// characters is shown without it; typing the twentieth character shows it
// and a twenty-first is refused.
TEST_F(Preferences, TheTopicWarningAnswersTypingNotAStoredTopic) {
    auto* w = openWindow();
    auto* page = w->tabViewController()->meetingViewController();
    Orvane::RoomTemplateInfo stored = *page->templateInfo();
    stored.set_roomname(std::string(20, 'a'));
    page->configureTemplateInfo(stored);
    EXPECT_EQ(page->ui()->meetingNameTextField->text(), QString(20, 'a'));
    EXPECT_EQ(toastOf(w), "");
    QLineEdit* topic = page->ui()->meetingNameTextField;
    topic->clear();
    topic->setFocus();
    QTest::keyClicks(topic, QString(19, 'b'));
    EXPECT_EQ(toastOf(w), "");
    QTest::keyClicks(topic, "c");
    EXPECT_EQ(toastOf(w), "会议主题长度最长不能超过20位字符");
    QTest::keyClicks(topic, "d");
    EXPECT_EQ(topic->text(), QString(19, 'b') + "c");
    w->close();
}

TEST_F(Preferences, WithoutSignedInUserNothingIsFetchedOrSaved) {
    OVLoginManager::resetSharedInstance();
    auto* w = OVPreferencesWindowController::showWindow();
    w->close();
    platform::drainMainQueue();
    for (const auto& c : channel->calls()) EXPECT_EQ(c.server.find("meetingroom"), std::string::npos) << c.function;
}

// The window opens on the meeting page with the camera left alone; the
// video page starts the preview when it is first opened, and going back to
// another page keeps it until the window closes.
TEST_F(Preferences, TheCameraPreviewWaitsForTheVideoPage) {
    auto bridge = OVVoltaneManager::sharedManager();
    auto* w = openWindow();
    auto* video = w->tabViewController()->videoViewController()->ui();
    EXPECT_EQ(bridge->previewView(), nullptr);
    QTest::mouseClick(w->ui()->audioItemButton, Qt::LeftButton);
    QTest::mouseClick(w->ui()->feedbackItemButton, Qt::LeftButton);
    EXPECT_EQ(bridge->previewView(), nullptr);
    QTest::mouseClick(w->ui()->videoItemButton, Qt::LeftButton);
    EXPECT_EQ(bridge->previewView(), video->preview);
    EXPECT_EQ(video->beautyPopUpButton->count(), 2);
    QTest::mouseClick(w->ui()->meetingItemButton, Qt::LeftButton);
    QTest::mouseClick(w->ui()->videoItemButton, Qt::LeftButton);
    EXPECT_EQ(video->beautyPopUpButton->count(), 2);  // loaded once
    EXPECT_EQ(bridge->previewView(), video->preview);
    QPointer<QWidget> alive(w);
    w->close();
    ASSERT_TRUE(waitUi([&] { return !alive; }));
    EXPECT_EQ(bridge->previewView(), nullptr);
}

TEST_F(Preferences, AudioAndVideoPagesDriveTheBridge) {
    auto bridge = OVVoltaneManager::sharedManager();
    auto* w = openWindow();
    auto* audio = w->tabViewController()->audioViewController()->ui();
    auto* video = w->tabViewController()->videoViewController()->ui();
    // Each page takes its settings when it is opened.
    QTest::mouseClick(w->ui()->videoItemButton, Qt::LeftButton);
    QTest::mouseClick(w->ui()->audioItemButton, Qt::LeftButton);
    // First start: 50 and 50, both switches on, the preview running.
    EXPECT_EQ(audio->micVolumeSlider->value(), 50);
    EXPECT_EQ(audio->speakerVolumeSlider->value(), 50);
    EXPECT_EQ(audio->speakerVolumeLabel->text(), "50");
    EXPECT_EQ(video->beautyPopUpButton->currentText(), "开启");
    EXPECT_EQ(video->mirrorPopUpButton->currentText(), "开启");
    EXPECT_EQ(bridge->previewView(), video->preview);
    // The speaker test follows the slider while it plays; the last value is kept.
    QTest::mouseClick(audio->speakerTestButton, Qt::LeftButton);
    EXPECT_TRUE(bridge->isSpeakerTesting());
    audio->speakerVolumeSlider->setValue(70);
    EXPECT_EQ(bridge->testSpeakerVolume(), 70u);
    EXPECT_EQ(audio->speakerVolumeLabel->text(), "70");
    audio->micVolumeSlider->setValue(20);
    bridge->reportTestLevels(100, 0);
    EXPECT_EQ(audio->speakerAnimationView->progressImageView()->x(), 0);
    // Beauty off.
    video->beautyPopUpButton->setCurrentIndex(1);
    emit video->beautyPopUpButton->activated(1);
    // The microphone cannot be tested in a meeting with it switched off.
    bridge->setInMediaRoom(true, false);
    QTest::mouseClick(audio->microphoneTestButton, Qt::LeftButton);
    EXPECT_EQ(toastOf(w), "麦克风已在会议中禁用，暂不支持测试");
    EXPECT_FALSE(bridge->isMicTesting());
    bridge->setInMediaRoom(false, true);
    QTest::mouseClick(audio->microphoneTestButton, Qt::LeftButton);
    EXPECT_TRUE(bridge->isMicTesting());
    // Closing ends every test and the preview.
    QPointer<QWidget> alive(w);
    w->close();
    ASSERT_TRUE(waitUi([&] { return !alive; }));
    EXPECT_FALSE(bridge->isSpeakerTesting());
    EXPECT_FALSE(bridge->isMicTesting());
    EXPECT_EQ(bridge->previewView(), nullptr);
    // The settings outlive the window: they are stored for the next launch.
    auto stored = platform::UserDefaults::standardUserDefaults();
    EXPECT_EQ(stored->integerForKey(kOVUserDefaultsKeyLoudSpeakerVolume), 70);
    EXPECT_EQ(stored->integerForKey(kOVUserDefaultsKeyMicVolume), 20);
    EXPECT_FALSE(stored->boolForKey(kOVUserDefaultsKeyBeautyEnabled));
    // The mirror, never switched, gets its default when the engine is set up.
    EXPECT_FALSE(stored->hasKey(kOVUserDefaultsKeyMirrorEnabled));
}

// The feedback component offers the feedback operation under both of its
// protocols: its own and the one that protocol adopts.
TEST_F(Preferences, FeedbackComponentAdoptsTheFeedbackProtocols) {
    const platform::Class* c = platform::Class::named("OVFeedbackComponent");
    ASSERT_TRUE(c);
    for (const char* protocol : {"OVFeedbackInterfaces", "IFeedbackInterfaces"})
        EXPECT_TRUE(c->conformsToProtocol(protocol)) << protocol;
    std::shared_ptr<IFeedbackInterfaces> executor = OVFeedbackComponent::executor();
    EXPECT_TRUE(executor);
}

TEST_F(Preferences, FeedbackUploadsTheLogArchive) {
    orvane::testing::HttpTestServer server;
    ASSERT_TRUE(server.start());
    server.respond("POST", "/userFeedback", orvane::testing::HttpResponse::withStatus(204));
    ATHMidFeedbackImpl::setEndpoint(server.baseUrl());
    // The media engine's logs (any depth) and the capture helper's directory.
    dir.write("engine/voltane.log", "engine\n");
    dir.write("engine/old/voltane-1.log", "older\n");
    dir.write("helper/helper.log", "helper\n");
    OVVoltaneManager::sharedManager()->setLogDirectory((dir.path() / "engine").string());
    OVVoltaneCaptureManager::resetSharedManager();
    OVVoltaneCaptureManager::sharedManager()->setCaptureHelperLogDirectory((dir.path() / "helper").string());

    auto* w = openWindow();
    QPointer<QWidget> alive(w);
    QTest::mouseClick(w->ui()->feedbackItemButton, Qt::LeftButton);
    auto* ui = w->tabViewController()->feedbackViewController()->ui();
    w->tabViewController()->feedbackViewController()->commitButtonAction();
    EXPECT_EQ(toastOf(w), "请输入问题描述");
    ui->contentTextField->setPlainText("声音断断续续");
    EXPECT_EQ(ui->limitCountLabel->text(), "6/200");
    ui->contentTextField->setPlainText(QString(201, 'x'));
    EXPECT_EQ(ui->contentTextField->toPlainText(), "声音断断续续");  // a 201st character is refused
    ui->contactTextField->setText("13600000001");
    QTest::mouseClick(ui->commitButton, Qt::LeftButton);
    EXPECT_EQ(toastOf(w), "感谢您的反馈，Orvane会尽快回复您");
    ASSERT_TRUE(waitUi([&] { return server.requestCount() == 1; }));
    const auto parts = server.requests()[0].multipart();
    ASSERT_EQ(parts.size(), 2u);
    const auto record = nlohmann::json::parse(parts[0].body);
    EXPECT_EQ(record["appId"], "orvane-mac");
    EXPECT_EQ(record["data"]["feedback"], "声音断断续续");
    EXPECT_EQ(record["data"]["contactInfo"], "13600000001");
    EXPECT_EQ(record["data"]["uid"], std::to_string(kUid));
    const auto members = zipMembers(parts[1].body, dir);
    EXPECT_NE(std::find(members.begin(), members.end(), "voltane.log"), members.end());
    EXPECT_NE(std::find(members.begin(), members.end(), "voltane-1.log"), members.end());
    EXPECT_NE(std::find(members.begin(), members.end(), "OrvaneCaptureHelper.zip"), members.end());
    // The window closes once the thanks have been shown.
    ASSERT_TRUE(waitUi([&] { return !alive; }, 15000));
}

TEST_F(Preferences, ContactWindowCopiesEitherContact) {
    auto* w = new OVContactCustomerWindowController;  // deleted with the other windows
    w->show();
    QTest::mouseClick(w->ui()->wechatCopyButton, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), w->ui()->wechatLabel->text());
    EXPECT_EQ(toastOf(w), "官方微信已复制");
    QTest::mouseClick(w->ui()->emailCopyButton, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), w->ui()->emailLabel->text());
    EXPECT_EQ(toastOf(w), "官方邮箱已复制");
}

// The support contacts are the window's interface file's own texts: the
// window shows them as the file holds them.
TEST_F(Preferences, ContactWindowShowsTheContactsOfItsInterfaceFile) {
    QWidget bare;
    Ui::OVContactCustomerWindowController file;
    file.setupUi(&bare);
    EXPECT_FALSE(file.wechatLabel->text().isEmpty());
    EXPECT_FALSE(file.emailLabel->text().isEmpty());
    auto* w = new OVContactCustomerWindowController;  // deleted with the other windows
    EXPECT_EQ(w->ui()->wechatLabel->text(), file.wechatLabel->text());
    EXPECT_EQ(w->ui()->emailLabel->text(), file.emailLabel->text());
}

TEST_F(Preferences, ContactWindowCancelClosesItAndEndsItsModalSession) {
    QPointer<OVContactCustomerWindowController> w = new OVContactCustomerWindowController;
    w->show();
    w->activateWindow();
    ASSERT_TRUE(waitUi([&] { return QApplication::activeModalWidget() == w.data(); }, 5000));
    // Escape is the window's cancel: it closes (and so is deleted), and the
    // rest of the application takes input again.
    QTest::keyClick(w.data(), Qt::Key_Escape);
    ASSERT_TRUE(waitUi([&] { return w.isNull(); }, 5000));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(ProfileRules, SquareCropAndSignature) {
    // 1200 × 800: the middle 800 × 800 (from x = 200), shrunk to 500 × 500.
    QImage wide(1200, 800, QImage::Format_RGB32);
    wide.fill(Qt::red);
    for (int y = 0; y < 800; ++y) wide.setPixelColor(200, y, Qt::green);
    const QImage a = OVUserProfileEditWindowController::handleImage(wide);
    EXPECT_EQ(a.size(), QSize(500, 500));
    EXPECT_GT(a.pixelColor(0, 250).green(), 100);  // column 200 became the left edge
    // 300 × 400: from y = 50, not shrunk.
    QImage tall(300, 400, QImage::Format_RGB32);
    tall.fill(Qt::blue);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 300; ++x) tall.setPixelColor(x, y, Qt::red);
    const QImage b = OVUserProfileEditWindowController::handleImage(tall);
    EXPECT_EQ(b.size(), QSize(300, 300));
    EXPECT_EQ(b.pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_TRUE(OVUserProfileEditWindowController::handleImage(QImage()).isNull());
    // HMAC-SHA1 of the published test vector, in the URL-safe alphabet.
    EXPECT_EQ(OVBX4UploadImage::B64encodeHmacSha1("Jefe", "what do ya want for nothing?"),
              "7_zfauXrL6LSdBbV8YTfnCWafHk=");
}

namespace {
class Profile : public Preferences {
protected:
    void SetUp() override {
        Preferences::SetUp();
        ASSERT_TRUE(storage.start());
        storage.setFallback(orvane::testing::HttpResponse::withStatus(200));
        // The storage over https for the bucket's host name, its certificate
        // trusted through the setting.
        tls = std::make_unique<orvane::testing::TlsFront>(
            static_cast<std::uint16_t>(std::stoi(storage.baseUrl().substr(storage.baseUrl().rfind(':') + 1))),
            std::vector<std::string>{"orvane.localhost"});
        ASSERT_TRUE(tls->start());
        OVSettings s = OVSettings::current();
        saved = s;
        s.avatarStorageHost = "localhost:" + std::to_string(tls->port());
        s.avatarCaFile = tls->writeCertificate((dir.path() / "storage-ca.pem").string());
        s.avatarAccessId = "AK0001";
        s.avatarSigningKey = "0123456789abcdef0123456789abcdef01234567";
        s.allowLoopbackHttp = false;
        OVSettings::setCurrent(s);
        Orvane::BaseUserInfo me;
        me.set_uid(kUid);
        me.set_nick("老王");
        me.set_images("https://img.invalid/old.png");
        peer->addUser(me);
        picture = (dir.path() / "avatar.png").string();
        QImage img(1200, 800, QImage::Format_RGB32);
        img.fill(Qt::darkCyan);
        ASSERT_TRUE(img.save(QString::fromStdString(picture)));
        OVUserProfileEditWindowController::setFileChooser(
            [this](QWidget*, std::function<void(std::optional<QString>)> chosen) {
                chosen(QString::fromStdString(picture));
            });
    }
    void TearDown() override {
        OVUserProfileEditWindowController::setFileChooser(nullptr);
        OVSettings::setCurrent(saved);
        tls->stop();
        storage.stop();
        Preferences::TearDown();
    }
    orvane::testing::HttpTestServer storage;
    std::unique_ptr<orvane::testing::TlsFront> tls;
    OVSettings saved;
    std::string picture;
};
}  // namespace

// The signed upload goes to the storage's https address only: a redirect of
// it, here to a plain http address, is not followed and the upload fails.
TEST_F(Profile, ARedirectOfTheAvatarUploadIsNotFollowed) {
    std::atomic<int> moved{0};
    storage.route("PUT", "/moved.png", [&](const orvane::testing::HttpRequest&) {
        ++moved;
        return orvane::testing::HttpResponse::withStatus(200);
    });
    auto redirect = orvane::testing::HttpResponse::withStatus(307);
    redirect.headers.emplace_back("Location", storage.baseUrl() + "/moved.png");
    storage.setFallback(redirect);
    auto* w = OVUserProfileEditWindowController::showWindow();
    ASSERT_TRUE(waitUi([&] { return w->ui()->nickTextField->text() == "老王"; }));
    w->changeAvatarButtonAction();
    ASSERT_TRUE(waitUi([&] { return w->uploadStatus() == OVUserProfileEditWindowController::Failed; }));
    EXPECT_EQ(moved.load(), 0);
    EXPECT_FALSE(w->avatarUrl());
    w->close();
}

TEST_F(Profile, AvatarUploadIsSignedAndSavedWithTheNickname) {
    auto* w = OVUserProfileEditWindowController::showWindow();
    ASSERT_TRUE(waitUi([&] { return w->ui()->nickTextField->text() == "老王"; }));
    EXPECT_EQ(w->ui()->phoneTextField->text(), "未绑定手机号");
    EXPECT_EQ(w->ui()->emailTextField->text(), "未绑定邮箱");
    w->changeAvatarButtonAction();
    ASSERT_TRUE(waitUi([&] { return w->uploadStatus() == OVUserProfileEditWindowController::Uploaded; }));
    ASSERT_EQ(storage.requestCount(), 1u);
    const auto put = storage.requests()[0];
    EXPECT_EQ(put.method, "PUT");
    EXPECT_EQ(put.header("Content-Type"), "image/png");
    EXPECT_EQ(put.header("Host"), "orvane." + OVSettings::current().avatarStorageHost);
    const std::string file = put.path.substr(1);
    EXPECT_EQ(file.size(), 36u + 4u);  // a UUID and ".png"
    // The service's check: access id, signature over method, bucket, file
    // name and expiry with the shared key, expiry.
    const QStringList auth = QString::fromStdString(put.header("Authorization")).split(':');
    ASSERT_EQ(auth.size(), 3);
    EXPECT_EQ(auth[0], "AK0001");
    const std::string expires = auth[2].toStdString();
    EXPECT_NEAR(std::stoll(expires), static_cast<long long>(std::time(nullptr)), 60);
    EXPECT_EQ(auth[1].toStdString(),
              OVBX4UploadImage::B64encodeHmacSha1(OVSettings::current().avatarSigningKey,
                                                  "PUT\norvane\n" + file + "\n" + expires + "\n"));
    EXPECT_FALSE(auth[1].contains('+') || auth[1].contains('/'));
    QImage sent;
    ASSERT_TRUE(sent.loadFromData(QByteArray::fromStdString(put.body), "PNG"));
    EXPECT_EQ(sent.size(), QSize(500, 500));
    EXPECT_EQ(w->avatarUrl(), OVBX4UploadImage::objectAddress(file));
    EXPECT_EQ(w->avatarUrl()->rfind("https://orvane.localhost:", 0), 0u);

    // Saving: the typed nickname and the new avatar.
    w->ui()->nickTextField->setText("新昵称");
    w->confirmButtonAction();
    ASSERT_TRUE(waitUi([&] { return toastOf(w) == "修改成功"; }));
    const auto user = peer->handle("orvane_usergroup", "vmtgGrpmgrGetUserinfo", [] {
        ovug::GetBaseUserInfoReq q;
        q.set_uid(kUid);
        return q.SerializeAsString();
    }());
    ovug::GetBaseUserInfoRes res;
    ASSERT_TRUE(res.ParseFromString(user.data));
    EXPECT_EQ(res.uinfo().nick(), "新昵称");
    EXPECT_EQ(res.uinfo().images(), *w->avatarUrl());
    EXPECT_EQ(OVLoginManager::sharedInstance()->user()->nick(), "新昵称");
}

// The form shows the record the editor fetched, not the cached one it starts
// from: until the answer arrives it stays empty.
TEST_F(Profile, TheFormIsFilledFromTheFetchedRecord) {
    Orvane::BaseUserInfo cached;
    cached.set_uid(kUid);
    cached.set_nick("旧名字");
    cached.set_mobile("13800000000");
    OVLoginManager::sharedInstance()->setUser(cached);
    peer->holdNext("vmtgGrpmgrGetUserinfo");
    auto* w = OVUserProfileEditWindowController::showWindow();
    ASSERT_TRUE(waitUi([&] { return peer->holding("vmtgGrpmgrGetUserinfo"); }));
    EXPECT_EQ(w->ui()->nickTextField->text(), "");
    EXPECT_EQ(w->ui()->phoneTextField->text(), "");
    peer->release("vmtgGrpmgrGetUserinfo");
    ASSERT_TRUE(waitUi([&] { return w->ui()->nickTextField->text() == "老王"; }));
    EXPECT_EQ(w->ui()->phoneTextField->text(), "未绑定手机号");
    w->close();
    OVLoginManager::sharedInstance()->setUser(std::nullopt);
}

// The progress block follows the body while it goes out: fractions on the
// way, growing, ending at one, before the status arrives.
TEST_F(Profile, UploadProgressReportsFractionsWhileSending) {
    // Noise does not compress: some megabytes of PNG, more than the sockets
    // take in one go.
    QImage noise(1600, 1600, QImage::Format_RGB32);
    std::uint32_t x = 2463534242u;
    for (int y = 0; y < noise.height(); ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(noise.scanLine(y));
        for (int i = 0; i < noise.width(); ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            line[i] = 0xff000000u | (x & 0xffffffu);
        }
    }
    std::vector<double> fractions;
    std::optional<bool> result;
    std::size_t fractionsAtStatus = 0;
    OVBX4UploadImage::uploadImage(
        noise, "progress.png", [&](double f) { fractions.push_back(f); },
        [&](bool ok, std::optional<std::string>, std::optional<platform::Error>) {
            fractionsAtStatus = fractions.size();
            result = ok;
        });
    ASSERT_TRUE(waitUi([&] { return result.has_value(); }, 30000));
    EXPECT_TRUE(*result);
    ASSERT_FALSE(fractions.empty());
    EXPECT_EQ(fractionsAtStatus, fractions.size());
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_TRUE(std::any_of(fractions.begin(), fractions.end(), [](double f) { return f > 0 && f < 1; }));
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
}

// The editor shows the record's picture, and a failed upload puts it back in
// place of the chosen one.
TEST_F(Profile, ShowsTheRecordsAvatarAndRestoresItAfterAFailedUpload) {
    QImage red(40, 40, QImage::Format_RGB32);
    red.fill(Qt::red);
    const auto png = OVBX4UploadImage::getImageData(red);
    ASSERT_TRUE(png);
    storage.respond("GET", "/old.png", orvane::testing::HttpResponse::withStatus(200, png->toStdString()));
    storage.setFallback(orvane::testing::HttpResponse::withStatus(403));
    OVSettings s = OVSettings::current();
    s.allowLoopbackHttp = true;  // the record's picture from the loopback server
    OVSettings::setCurrent(s);
    Orvane::BaseUserInfo me;
    me.set_uid(kUid);
    me.set_nick("老王");
    me.set_images(storage.url("/old.png"));
    peer->addUser(me);
    auto* w = OVUserProfileEditWindowController::showWindow();
    QLabel* avatar = w->ui()->avatarImageView;
    const auto centre = [&] {
        return avatar->pixmap().toImage().pixelColor(avatar->width() / 2, avatar->height() / 2);
    };
    ASSERT_TRUE(waitUi([&] { return !avatar->pixmap().isNull() && centre() == QColor(Qt::red); }));
    w->changeAvatarButtonAction();
    EXPECT_EQ(centre(), QColor(Qt::darkCyan));  // the chosen square, at once
    ASSERT_TRUE(waitUi([&] { return w->uploadStatus() == OVUserProfileEditWindowController::Failed; }));
    EXPECT_TRUE(waitUi([&] { return centre() == QColor(Qt::red); }));
    EXPECT_FALSE(w->avatarUrl());
}

TEST_F(Profile, FailedUploadKeepsTheOldAvatarAndConfirmWhileUploadingAsks) {
    storage.setFallback(orvane::testing::HttpResponse::withStatus(403));
    auto* w = OVUserProfileEditWindowController::showWindow();
    ASSERT_TRUE(waitUi([&] { return w->userInfo().has_value(); }));
    w->ui()->nickTextField->clear();  // an empty nickname saves the record's
    w->changeAvatarButtonAction();
    EXPECT_EQ(w->uploadStatus(), OVUserProfileEditWindowController::Uploading);
    // Confirming now asks first; "确定" saves with the old avatar address.
    w->confirmButtonAction();
    ASSERT_NE(w->uploadingSheet(), nullptr);
    EXPECT_EQ(w->uploadingSheet()->informativeText(), "头像正在上传中，是否忽略头像修改直接提交其他修改？");
    for (auto* b : w->uploadingSheet()->buttons())
        if (b->text() == "确定") b->click();
    ASSERT_TRUE(waitUi([&] {
        for (const auto& c : channel->calls())
            if (c.function == "vmtgGrpmgrSetNick") return true;
        return false;
    }));
    ovug::SetUserNickReq sent;
    for (const auto& c : channel->calls())
        if (c.function == "vmtgGrpmgrSetNick") sent.ParseFromArray(c.data.data(), static_cast<int>(c.data.size()));
    EXPECT_EQ(sent.images(), "https://img.invalid/old.png");
    EXPECT_EQ(sent.nick(), "老王");
    ASSERT_TRUE(waitUi([&] { return w->uploadStatus() == OVUserProfileEditWindowController::Failed; }));
    EXPECT_FALSE(w->avatarUrl());
    // Without a signing key the upload still goes out, signed with the empty
    // key; it is the service's refusal that fails it.
    OVSettings s = OVSettings::current();
    s.avatarSigningKey.clear();
    OVSettings::setCurrent(s);
    const auto before = storage.requestCount();
    w->changeAvatarButtonAction();
    ASSERT_TRUE(waitUi([&] { return w->uploadStatus() == OVUserProfileEditWindowController::Failed; }));
    ASSERT_EQ(storage.requestCount(), before + 1);
    const auto put = storage.requests().back();
    const QStringList auth = QString::fromStdString(put.header("Authorization")).split(':');
    ASSERT_EQ(auth.size(), 3);
    EXPECT_EQ(auth[1].toStdString(), OVBX4UploadImage::B64encodeHmacSha1("", "PUT\norvane\n" + put.path.substr(1) +
                                                                                 "\n" + auth[2].toStdString() + "\n"));
    EXPECT_EQ(toastOf(w), "上传头像失败，请稍后重试");
}

// The length limit is for typing: a longer nickname the record already has
// (set from another client) is shown whole, and saving another change keeps
// it whole instead of cutting it to the first fifteen characters.
TEST_F(Profile, ARecordsLongerNicknameIsShownAndSavedWhole) {
    const std::string longNick = "一二三四五六七八九十甲乙丙丁戊己庚";  // 17 characters
    Orvane::BaseUserInfo me;
    me.set_uid(kUid);
    me.set_nick(longNick);
    me.set_images("https://img.invalid/old.png");
    peer->addUser(me);
    auto* w = OVUserProfileEditWindowController::showWindow();
    ASSERT_TRUE(waitUi([&] { return w->ui()->nickTextField->text().toStdString() == longNick; }));
    w->confirmButtonAction();
    ASSERT_TRUE(waitUi([&] { return toastOf(w) == "修改成功"; }));
    ovug::SetUserNickReq sent;
    for (const auto& c : channel->calls())
        if (c.function == "vmtgGrpmgrSetNick") sent.ParseFromArray(c.data.data(), static_cast<int>(c.data.size()));
    EXPECT_EQ(sent.nick(), longNick);
}

// A nickname of the full fifteen characters, as the record has it, is shown
// without the typing warning, when the editor opens and when it refills the
// form after a save (the save's "修改成功" stays).
TEST_F(Profile, ARecordsFullLengthNicknameShowsNoTypingWarning) {
    const std::string nick = "一二三四五六七八九十甲乙丙丁戊";  // 15 characters
    Orvane::BaseUserInfo me;
    me.set_uid(kUid);
    me.set_nick(nick);
    me.set_images("https://img.invalid/old.png");
    peer->addUser(me);
    auto fetches = [&] {
        std::size_t n = 0;
        for (const auto& c : channel->calls()) n += c.function == "vmtgGrpmgrGetUserinfo";
        return n;
    };
    auto* w = OVUserProfileEditWindowController::showWindow();
    ASSERT_TRUE(waitUi([&] { return w->ui()->nickTextField->text().toStdString() == nick; }));
    EXPECT_EQ(toastOf(w), "");
    const std::size_t before = fetches();
    w->ui()->phoneTextField->clear();  // the refilled form shows it again
    w->confirmButtonAction();
    ASSERT_TRUE(waitUi([&] { return toastOf(w) == "修改成功"; }));
    ASSERT_TRUE(waitUi([&] { return fetches() > before && w->ui()->phoneTextField->text() == "未绑定手机号"; }));
    EXPECT_EQ(w->ui()->nickTextField->text().toStdString(), nick);
    EXPECT_EQ(toastOf(w), "修改成功");
    // Typing still warns at the limit.
    w->ui()->nickTextField->clear();
    QTest::keyClicks(w->ui()->nickTextField, QString(15, 'x'));
    EXPECT_EQ(toastOf(w), "昵称长度限制15个字符");
}
