// Offscreen tests of the login window's pieces that need no server.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QLabel>
#include <QGuiApplication>
#include <QScreen>

#include <fcntl.h>
#include <malloc.h>
#include <sys/file.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <latch>
#include <thread>
#include <vector>
#include <minizip/unzip.h>

#include "app/kit/tests/QtTestSupport.h"
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QAbstractButton>
#include <QTimer>
#include <QMessageBox>
#include <QTranslator>

#include "client/account/OVLoginManager.h"
#include "app/bridge/OVVoltaneManager.h"
#include "client/common/OVFileUtils.h"
#include "app/kit/OVMainQueuePump.h"
#include "app/example/OVExampleVoltaneViewController.h"
#include "app/home/OVJoinMeetingWindowController.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/CrashReport.h"
#include "app/shell/OVApplication.h"
#include "app/shell/OVAreaSelectedCellView.h"
#include "app/shell/OVAreaSelectedViewController.h"
#include "app/kit/OVRegionData.h"
#include "app/shell/OVControllerHub.h"
#include "app/shell/OVDeviceSetup.h"
#include "app/shell/OVWebViewHost.h"
#include "app/kit/OVToast.h"
#include "platform/capture/CaptureDevice.h"
#include "platform/coreaudio/AlsaDeviceList.h"
#include "platform/coreaudio/AudioHardware.h"
#include "app/shell/OVLoginForms.h"
#include "app/shell/OVLoginLogoImageView.h"
#include "app/shell/OVSetupManager.h"
#include "app/sharing/OVVoltaneCaptureManager.h"
#include "framework/logging/ATHLogIdentity.h"
#include "framework/logging/ATHLogger.h"
#include "framework/logging/tests/LogTestSupport.h"
#include "app/kit/OVImageNamed.h"
#include "framework/device_identity/DeviceIdentifierKit.h"
#include "login/sdk/CreditHelper.h"
#include "login/sdk/ZQLoginLiteSDK.h"
#include "platform/keychain/Keychain.h"
#include "testing/account_peer/AccountPeer.h"
#include "testing/account_peer/DirectAccountChannel.h"
#include "app/shell/OVLoginWindowController.h"
#include "client/common/OVStatistic.h"
#include "ui_OVLoginWindowController.h"
#include "media/sdk/bridge/VoltaneAPI.h"
#include "messaging/core/Parlen.h"
#include "platform/foundation/UserDefaults.h"
#include "service_middleware/requests/OVMeetingServices.h"
#include "shared/OVSettings.h"
#include "testing/TempDir.h"

namespace {
class ShellTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        orvane::testing::useOwnTemporaryDirectory();
        ovEnsureOffscreenApplication();
        OVMainQueuePump::install();
    }
    static void TearDownTestSuite() { OVMainQueuePump::uninstall(); }
    void SetUp() override {
        platform::UserDefaults::setRootDirectory(dir.path() / "defaults");
        OVLoginManager::resetSharedInstance();
    }
    void TearDown() override { platform::UserDefaults::resetSharedInstances(); }
    orvane::testing::TempDir dir;
};

struct NoDelegate : OVLoginFormDelegate {
    std::vector<std::string> logins;
    void accountLogin(const std::string& a, const std::string&) override { logins.push_back(a); }
    void phoneLoginCountryCode(const std::string& c, const std::string& p, const std::string& v) override {
        logins.push_back(c + "/" + p + "/" + v);
    }
    void didTouchEnterAction() override {}
};
}  // namespace

TEST(AreaPicker, SortsByCodeAndRefusesBadFiles) {
    auto rows = OVAreaSelectedViewController::sortedRegions(
        R"({"regionCodeMap":{"HK":{"PhoneAreaCode":852,"ChineseName":"中国香港"},"US":{"PhoneAreaCode":"1","ChineseName":"美国"},"CN":{"PhoneAreaCode":86,"ChineseName":"中国"}}})");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]["ChineseName"], "美国");
    EXPECT_EQ(rows[1]["ChineseName"], "中国");
    EXPECT_EQ(rows[2]["ChineseName"], "中国香港");
    // A value that is no region record is listed as one with neither code nor
    // name, first by its code 0, rather than stopping the read.
    auto mixed = OVAreaSelectedViewController::sortedRegions(
        R"({"regionCodeMap":{"CN":{"PhoneAreaCode":86,"ChineseName":"中国"},"X":"86","Y":[1]}})");
    ASSERT_EQ(mixed.size(), 3u);
    EXPECT_EQ(mixed[2]["ChineseName"], "中国");
    EXPECT_FALSE(mixed[0].is_object());
    EXPECT_TRUE(OVAreaSelectedViewController::sortedRegions("[1]").is_null());
    EXPECT_TRUE(OVAreaSelectedViewController::sortedRegions("not json").is_null());
}

TEST_F(ShellTest, AreaPickerMarksChinaThenTheChoice) {
    OVAreaSelectedViewController picker;
    std::vector<std::int64_t> chosen;
    picker.setSelectedBlock([&](std::int64_t c) { chosen.push_back(c); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return picker.isLoaded(); }, 5000));
    ASSERT_GT(picker.numberOfRowsInTableView(), 2);
    int china = -1, hk = -1;
    for (int i = 0; i < picker.numberOfRowsInTableView(); ++i) {
        if (picker.dataSource()[i]["ChineseName"] == "中国") china = i;
        if (picker.dataSource()[i]["ChineseName"] == "中国香港") hk = i;
    }
    ASSERT_GE(china, 0);
    ASSERT_GE(hk, 0);
    EXPECT_TRUE(picker.isMarked(china));
    EXPECT_TRUE(picker.tableViewShouldSelectRow(hk));
    EXPECT_EQ(chosen, std::vector<std::int64_t>{852});
    EXPECT_TRUE(picker.isMarked(hk));
    EXPECT_FALSE(picker.isMarked(china));
    // Outside the list: the choice stays and is reported again, the mark
    // where it was.
    EXPECT_TRUE(picker.tableViewShouldSelectRow(9999));
    EXPECT_EQ(chosen, (std::vector<std::int64_t>{852, 852}));
    EXPECT_TRUE(picker.isMarked(hk));
    picker.tableViewShouldSelectRow(-1);
    EXPECT_EQ(chosen, (std::vector<std::int64_t>{852, 852, 852}));
}

// Each row is a cell with the bare code and the name; of two regions that
// share a code only the chosen one is marked.
TEST_F(ShellTest, AreaPickerCellsShowCodeAndNameAndMarkOnlyTheChosenRegion) {
    const auto file = dir.path() / "region.json";
    {
        std::ofstream out(file);
        out << R"({"regionCodeMap":{"CN":{"PhoneAreaCode":86,"ChineseName":"中国"},)"
               R"("HK":{"PhoneAreaCode":"852","ChineseName":"中国香港"},)"
               R"("US":{"PhoneAreaCode":"1","ChineseName":"美国"},"CA":{"PhoneAreaCode":1,"ChineseName":"加拿大"}}})";
    }
    OVRegionData::setPathOverride(file.string());
    struct Reset {
        ~Reset() { OVRegionData::setPathOverride(std::nullopt); }
    } reset;
    OVAreaSelectedViewController picker;
    std::vector<std::int64_t> chosen;
    picker.setSelectedBlock([&](std::int64_t c) { chosen.push_back(c); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return picker.isLoaded(); }, 5000));
    ASSERT_EQ(picker.numberOfRowsInTableView(), 4);
    auto cell = [&](int row) { return picker.tableViewViewForTableColumn(0, row); };
    std::vector<QString> codes, names;
    for (int row = 0; row < 4; ++row) {
        std::unique_ptr<OVAreaSelectedCellView> c(cell(row));
        codes.push_back(c->areaCodeLabel()->text());
        names.push_back(c->areaNameLabel()->text());
    }
    EXPECT_EQ(codes[2], "86");
    EXPECT_EQ(names[2], "中国");
    EXPECT_EQ(codes[3], "852");
    EXPECT_EQ(names[3], "中国香港");
    EXPECT_EQ(std::vector<QString>(codes.begin(), codes.begin() + 2), (std::vector<QString>{"1", "1"}));
    const int canada = names[0] == "加拿大" ? 0 : 1, us = 1 - canada;
    EXPECT_EQ(names[us], "美国");
    EXPECT_EQ(std::vector<bool>({picker.isMarked(0), picker.isMarked(1), picker.isMarked(2), picker.isMarked(3)}),
              std::vector<bool>({false, false, true, false}));
    picker.tableViewShouldSelectRow(canada);
    EXPECT_EQ(chosen, std::vector<std::int64_t>{1});
    EXPECT_TRUE(picker.isMarked(canada));
    EXPECT_FALSE(picker.isMarked(us));
    EXPECT_FALSE(picker.isMarked(2));
    EXPECT_EQ(picker.selectedAreaName(), "加拿大");
    std::unique_ptr<OVAreaSelectedCellView> marked(cell(canada));
    EXPECT_EQ(marked->objectName(), kAreaSelectedCellIdentifier);
    EXPECT_TRUE(marked->autoFillBackground());
    EXPECT_EQ(marked->palette().color(QPalette::Window), QColor(0x44, 0x8A, 0xFF));
}

TEST_F(ShellTest, PhoneFormCountDownAndTitles) {
    NoDelegate d;
    OVPhoneLoginViewController form(&d);
    EXPECT_FALSE(form.sendCodeButton()->isEnabled());
    EXPECT_EQ(form.areaButton()->text(), "+86");
    QTest::keyClicks(form.phoneTextField(), "13700001111");
    EXPECT_TRUE(form.sendCodeButton()->isEnabled());
    EXPECT_EQ(form.sendCodeButton()->text(), "发送");
    form.sendCodeButtonAction();
    EXPECT_EQ(form.sendCodeButton()->text(), "60s");
    EXPECT_EQ(form.sendCodeButton()->property("ovTitleColor").toString(), "#ffcccccc");
    QTest::keyClicks(form.phoneTextField(), "2");  // typing changes nothing during the count-down
    EXPECT_EQ(form.sendCodeButton()->text(), "60s");
    form.setCountDown(0);
    EXPECT_EQ(form.sendCodeButton()->text(), "发送");  // the number was edited
    form.phoneTextField()->setText("13700001111");
    EXPECT_EQ(form.sendCodeButton()->text(), "重新发送");  // the same number as the last request
    // Letters cannot be typed into the code field.
    QTest::keyClicks(form.verificationCodeTextField(), "1a2b3");
    EXPECT_EQ(form.verificationCodeTextField()->text(), "123");
    // The chosen area code goes into the login.
    form.setAreaCode(852);
    EXPECT_EQ(form.areaButton()->text(), "+852");
    EXPECT_TRUE(form.phoneSmsLoginCheckAgreement(true));
    EXPECT_EQ(d.logins.back(), "852/13700001111/123");
    EXPECT_FALSE(form.phoneSmsLoginCheckAgreement(false));
}

// Typing in the code field brings the send button up to date as typing in the
// phone field does: a number emptied during a count-down leaves the button
// enabled when the count-down ends, and the next keystroke in the code field
// turns it off.
TEST_F(ShellTest, PhoneFormCodeFieldEditsRefreshTheSendButton) {
    NoDelegate d;
    OVPhoneLoginViewController form(&d);
    QTest::keyClicks(form.phoneTextField(), "13700001111");
    form.sendCodeButtonAction();
    ASSERT_EQ(form.sendCodeButton()->text(), "60s");
    form.phoneTextField()->clear();  // during the count-down: nothing changes on the button
    form.setCountDown(0);
    EXPECT_TRUE(form.sendCodeButton()->isEnabled());
    EXPECT_EQ(form.sendCodeButton()->text(), "发送");
    QTest::keyClicks(form.verificationCodeTextField(), "1");
    EXPECT_FALSE(form.sendCodeButton()->isEnabled());
    EXPECT_EQ(form.sendCodeButton()->text(), "发送");
    // During a count-down the code field changes nothing either.
    QTest::keyClicks(form.phoneTextField(), "13700002222");
    form.sendCodeButtonAction();
    form.phoneTextField()->clear();
    QTest::keyClicks(form.verificationCodeTextField(), "2");
    EXPECT_TRUE(form.sendCodeButton()->isEnabled());
    EXPECT_EQ(form.sendCodeButton()->text(), "60s");
}

// The underlines of both forms are grey, whichever field has the focus.
TEST_F(ShellTest, PhoneFormUnderlinesStayGreyWithTheFocus) {
    NoDelegate d;
    OVPhoneLoginViewController phone(&d);
    OVAccountLoginViewController account(&d);
    const struct {
        const char* form;
        std::vector<QLineEdit*> fields;
        std::vector<QWidget*> underlines;
    } forms[] = {
        {"phone",
         {phone.phoneTextField(), phone.verificationCodeTextField()},
         {phone.phoneBottomLineView(), phone.codeBottomLineView()}},
        {"account",
         {account.accountTextField(), account.pwdTextField()},
         {account.accountBottomLineView(), account.pwdBottomLineView()}},
    };
    for (const auto& f : forms) {
        SCOPED_TRACE(f.form);
        auto colours = [&] {
            std::vector<std::string> out;
            for (QWidget* line : f.underlines)
                out.push_back(line->palette().color(QPalette::Window).name().toStdString());
            return out;
        };
        const std::vector<std::string> grey(f.underlines.size(), "#cccccc");
        EXPECT_EQ(colours(), grey);
        for (QLineEdit* field : f.fields) {
            QFocusEvent in(QEvent::FocusIn);
            QCoreApplication::sendEvent(field, &in);
            EXPECT_EQ(colours(), grey) << field->objectName().toStdString();
            QFocusEvent out(QEvent::FocusOut);
            QCoreApplication::sendEvent(field, &out);
        }
        for (QWidget* line : f.underlines) EXPECT_TRUE(line->autoFillBackground()) << line->objectName().toStdString();
    }
}

// A code request the account service never answers leaves the whole error
// in the log (its domain, code and text), as the person sees nothing.
TEST_F(ShellTest, PhoneFormLogsAFailedCodeRequestsError) {
    DeviceIdentifierKit::setKeychain(std::make_shared<platform::Keychain>(dir.path() / "device-keychain"));
    ZQLoginLiteSDK::setKeychain(std::make_shared<platform::Keychain>(dir.path() / "sdk-keychain"));
    auto accounts = std::make_shared<orvane::testing::AccountPeer>("10086", CreditHelper::RequestKey());
    auto channel = std::make_shared<orvane::testing::DirectAccountChannel>(accounts);
    AccountRpcChannel::setInstance(channel);
    ZQLoginLiteSDK::sharedInstance()->initSDK("10086", "1.0.0", std::string("zh-cn"), nullptr);
    channel->failNext(-3, 0, "timed out");
    auto lines = std::make_shared<TaggedTextAppender>();
    ATHLogger::sharedInstance()->addAppender(lines);
    NoDelegate d;
    {
        OVPhoneLoginViewController form(&d);
        form.phoneTextField()->setText("13700001111");
        form.sendCodeButtonAction();
        const std::string expected = "get sms code error: " + platform::Error("timed out", -3).description();
        std::string line;
        const auto logged = [&] {
            ATHLogger::sharedInstance()->flushLog();
            for (const auto& [tag, text] : lines->lines())
                if (tag == "Login" && text.find("get sms code error: ") != std::string::npos) line = text;
            return !line.empty();
        };
        EXPECT_TRUE(QTest::qWaitFor(logged, 5000));
        EXPECT_NE(line.find(expected), std::string::npos) << line;
        EXPECT_EQ(form.sendCodeButton()->text(), "60s");  // the count-down goes on
    }
    ATHLogger::sharedInstance()->removeAppender(lines);
    AccountRpcChannel::setInstance(nullptr);
    ZQLoginLiteSDK::setKeychain(nullptr);
    DeviceIdentifierKit::setKeychain(nullptr);
}

TEST_F(ShellTest, AccountFormPrefillAndChecks) {
    platform::UserDefaults::standardUserDefaults()->setObject(
        {{"uid", 0}, {"account", "someone@example.com"}, {"loginType", 2}}, kOVLoginManagerLoginStatusUserDefaults);
    NoDelegate d;
    OVAccountLoginViewController form(&d);
    EXPECT_EQ(form.accountTextField()->text(), "someone@example.com");
    form.pwdTextField()->setText("pw");
    QTest::keyClicks(form.accountTextField(), "x");  // typing in the account empties the password
    EXPECT_TRUE(form.pwdTextField()->text().isEmpty());
    EXPECT_FALSE(form.accountLoginCheckAgreement(true));  // password missing
    form.pwdTextField()->setText("pw");
    EXPECT_FALSE(form.accountLoginCheckAgreement(false));  // agreement missing
    EXPECT_TRUE(d.logins.empty());
    EXPECT_TRUE(form.accountLoginCheckAgreement(true));
    EXPECT_EQ(d.logins.back(), "someone@example.comx");
    // The phone form stays empty: its prefill needs a saved SMS login.
    OVPhoneLoginViewController phone(&d);
    EXPECT_TRUE(phone.phoneTextField()->text().isEmpty());
}

// The preset texts live in one place: what the request layer fetched is the
// global configuration's document, and a document given to the global
// configuration is the one the invitation windows read.
TEST(GlobalConfigure, KeepsThePresetDocumentTheRequestLayerHolds) {
    auto fetched = std::make_shared<OVPresetDoc>();
    fetched->document = {{"inviteMeeting", {{"title", "fetched"}}}};
    OVGetPresetDocService::setPresetDoc(fetched);
    EXPECT_EQ(OVGlobalConfigure::sharedConfig().presetDoc(), fetched);

    auto given = std::make_shared<OVPresetDoc>();
    given->document = {{"inviteMeeting", {{"title", "given"}}}};
    OVGlobalConfigure::sharedConfig().setPresetDoc(given);
    EXPECT_EQ(OVGetPresetDocService::presetDoc(), given);

    OVGlobalConfigure::sharedConfig().setPresetDoc(nullptr);
    EXPECT_EQ(OVGetPresetDocService::presetDoc(), nullptr);
}

TEST(LogoDrag, SmallMovesAddUpToTheThreshold) {
    QPointF pending;
    EXPECT_TRUE(OVLoginLogoImageView::dragStep(pending, {0.4, 0.2}, 1.0).isNull());
    EXPECT_TRUE(OVLoginLogoImageView::dragStep(pending, {0.4, 0.2}, 1.0).isNull());
    QPointF move = OVLoginLogoImageView::dragStep(pending, {0.4, 0.2}, 1.0);
    EXPECT_NEAR(move.x(), 1.2, 1e-9);
    EXPECT_NEAR(move.y(), 0.6, 1e-9);
    EXPECT_TRUE(pending.isNull());
    EXPECT_EQ(OVLoginLogoImageView::dragStep(pending, {0, -3}, 1.0), QPointF(0, -3));
}

TEST(Reachability, StatusTexts) {
    EXPECT_EQ(OVSetupManager::reachabilityText(-1), "未知");
    EXPECT_EQ(OVSetupManager::reachabilityText(0), "没有网络");
    EXPECT_EQ(OVSetupManager::reachabilityText(1), "当前是蜂窝网络");
    EXPECT_EQ(OVSetupManager::reachabilityText(2), "当前是 WIFI");
    EXPECT_EQ(OVSetupManager::reachabilityText(7), "");
}

// The allocator's arenas, counted from its own report (one heap element
// each).
int mallocArenas() {
    char* text = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&text, &size);
    malloc_info(0, f);
    std::fclose(f);
    int n = 0;
    for (const char* p = text; (p = std::strstr(p, "<heap nr=")); ++p) ++n;
    std::free(text);
    return n;
}

// Sixteen threads allocating at once, as a meeting's do: after the start-up's
// preparation they share the few arenas there are, where they would each get
// one of their own. In a fresh process (a death test's), since the cap holds
// only when set before the allocator first runs short of arenas.
TEST(ProcessPreparation, ThreadsShareAFewMallocArenas) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator serves the program";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            OVApplication::prepareProcess();
            const int before = mallocArenas();
            constexpr int kThreads = 16;
            std::latch allHold(kThreads);
            std::vector<std::thread> threads;
            for (int i = 0; i < kThreads; ++i)
                threads.emplace_back([&] {
                    void* held = std::malloc(4096);
                    std::memset(held, 1, 4096);
                    allHold.arrive_and_wait();
                    std::free(held);
                });
            for (auto& t : threads) t.join();
            const int after = mallocArenas();
            std::fprintf(stderr, "arenas: %d before, %d after\n", before, after);
            std::_Exit(after <= std::max(before, OVApplication::kMallocArenas) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

namespace {
std::vector<std::string> zipMembers(const std::string& path) {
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
}  // namespace

// The archive a crash report carries: at most the five newest application
// logs, every media-engine log at any depth and the capture helper's logs in
// an archive of their own, which is gone from the temporary folder afterwards.
TEST_F(ShellTest, CrashArchiveTakesFiveNewestLogsMediaLogsAndTheHelperArchive) {
    // The file logger writes into a folder that outlives the test: its
    // appender stays installed for the rest of the process.
    static orvane::testing::TempDir logs("orvane-crash-logs");
    ATHFileLoggerConfig config;
    const std::string logDir = (logs.path() / "app").string();
    config.logsDirectory = logDir.c_str();
    ASSERT_TRUE(ATHLogger::configFileLoggerWith(config));
    ATHLogInfo("App", "crash archive test");
    ATHLogger::sharedInstance()->flushLog();
    ASSERT_EQ(ATHLogger::service()->sortedLogFiles().value_or(std::vector<std::string>{}).size(), 1u);

    dir.write("engine/voltane.log", "engine\n");
    dir.write("engine/old/voltane-1.log", "older\n");
    dir.write("helper/helper.log", "helper\n");
    OVVoltaneManager::sharedManager()->setLogDirectory((dir.path() / "engine").string());
    OVVoltaneCaptureManager::resetSharedManager();
    OVVoltaneCaptureManager::sharedManager()->setCaptureHelperLogDirectory((dir.path() / "helper").string());

    struct Case {
        int extraLogs;
        std::size_t appLogsInArchive;
    } cases[] = {{2, 3}, {4, 5}, {6, 5}};
    int written = 0;
    for (const auto& c : cases) {
        while (written < c.extraLogs) {
            ++written;
            std::ofstream(std::filesystem::path(logDir) /
                          (ATHLogApplicationName() + " 2026-01-0" + std::to_string(written) + " 00-00-00.log"))
                << "older run " << written << "\n";
        }
        const std::string zip = OVCrashreportSetup::sharedInstance().p_logFileZipPath();
        EXPECT_EQ(std::filesystem::path(zip).filename(), "Orvane-log-CrashReport.zip");
        const auto members = zipMembers(zip);
        const auto appLogs = std::count_if(members.begin(), members.end(), [](const std::string& m) {
            return m.rfind(ATHLogApplicationName() + " ", 0) == 0;
        });
        EXPECT_EQ(static_cast<std::size_t>(appLogs), c.appLogsInArchive) << c.extraLogs;
        for (const char* m : {"voltane.log", "voltane-1.log", "OrvaneCaptureHelper-log-CrashReport.zip"})
            EXPECT_NE(std::find(members.begin(), members.end(), m), members.end()) << m;
        EXPECT_EQ(members.size(), c.appLogsInArchive + 3);
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(zip).parent_path() /
                                             "OrvaneCaptureHelper-log-CrashReport.zip"));
        OVFileUtils::removeFile(zip);
    }

    // No helper folder, a helper folder that is missing or one with no file
    // in it: the archive holds the logs only, with no empty helper archive.
    std::filesystem::create_directories(dir.path() / "helper-empty" / "sub");
    for (const std::string& helper :
         {std::string(), (dir.path() / "helper-missing").string(), (dir.path() / "helper-empty").string()}) {
        platform::UserDefaults::standardUserDefaults()->removeObjectForKey(
            OVVoltaneCaptureManager::logDirectoryDefaultsKey());
        OVVoltaneCaptureManager::resetSharedManager();
        if (!helper.empty()) OVVoltaneCaptureManager::sharedManager()->setCaptureHelperLogDirectory(helper);
        const std::string zip = OVCrashreportSetup::sharedInstance().p_logFileZipPath();
        const auto members = zipMembers(zip);
        EXPECT_EQ(members.size(), 5u + 2) << helper;
        EXPECT_EQ(std::find(members.begin(), members.end(), "OrvaneCaptureHelper-log-CrashReport.zip"), members.end())
            << helper;
        OVFileUtils::removeFile(zip);
    }
    platform::UserDefaults::standardUserDefaults()->removeObjectForKey(
        OVVoltaneCaptureManager::logDirectoryDefaultsKey());
    OVVoltaneCaptureManager::resetSharedManager();
    OVVoltaneManager::sharedManager()->setLogDirectory("");
}

// The crash reports' folder and the cache folder it is in are the user's
// alone whatever the umask, also when an older version made them open.
TEST_F(ShellTest, TheCrashReportFolderIsTheUsersAlone) {
    const char* saved = std::getenv("XDG_CACHE_HOME");
    const std::string savedCache = saved ? saved : "";
    ::setenv("XDG_CACHE_HOME", (dir.path() / "cache").c_str(), 1);
    const auto cache = dir.path() / "cache" / "orvane";
    ASSERT_EQ(CrashReport::reportDirectory(), (cache / "crash").string());
    auto modeOf = [](const std::filesystem::path& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
    };
    const mode_t oldMask = ::umask(022);
    for (const bool openBefore : {false, true}) {
        SCOPED_TRACE(openBefore ? "made 0755 before" : "made now");
        if (openBefore) {
            ::chmod(cache.c_str(), 0755);
            ::chmod((cache / "crash").c_str(), 0755);
        }
        CrashReport::sharedObject().initWithAppid("orvane-test");
        CrashReport::sharedObject().unInit();
        EXPECT_EQ(modeOf(cache), 0700u);
        EXPECT_EQ(modeOf(cache / "crash"), 0700u);
    }
    ::umask(oldMask);
    if (saved)
        ::setenv("XDG_CACHE_HOME", savedCache.c_str(), 1);
    else
        ::unsetenv("XDG_CACHE_HOME");
}

// The crash archive's log names the media engine's files it takes, one by
// one, so a report shows what went into it.
TEST_F(ShellTest, CrashArchiveLogNamesTheMediaEngineFiles) {
    dir.write("engine/a/voltane-a.log", "a\n");
    dir.write("engine/voltane-b.log", "b\n");
    OVVoltaneManager::sharedManager()->setLogDirectory((dir.path() / "engine").string());
    auto lines = std::make_shared<TextAppender>();
    ATHLogger::sharedInstance()->addAppender(lines);
    const std::string zip = OVCrashreportSetup::sharedInstance().p_logFileZipPath();
    ATHLogger::sharedInstance()->flushLog();
    ATHLogger::sharedInstance()->removeAppender(lines);
    OVFileUtils::removeFile(zip);
    OVVoltaneManager::sharedManager()->setLogDirectory("");
    std::string engineLine;
    for (const auto& l : lines->lines())
        if (l.find("voltaneLogFiles: ") != std::string::npos) engineLine = l;
    ASSERT_FALSE(engineLine.empty());
    for (const char* f : {"engine/a/voltane-a.log", "engine/voltane-b.log"})
        EXPECT_NE(engineLine.find((dir.path() / f).string()), std::string::npos) << engineLine;
}

// The login window's loading cover shows the placeholder picture where the
// user's own comes once loaded, and keeps it when he has none.
TEST_F(ShellTest, LoginLoadingCoverShowsThePlaceholderAvatar) {
    OVLoginWindowController::setTerminator([] {});
    {
        OVLoginWindowController w;
        QLabel* avatar = w.loginLoadingView()->avatarImageView;
        EXPECT_EQ(avatar->property("ov_imageName").toString(), "icon_avatar_placeHolder");
        ASSERT_FALSE(avatar->pixmap().isNull());
        EXPECT_EQ(avatar->pixmap().toImage(), ov_imageNamed("icon_avatar_placeHolder", avatar->size()).toImage());
    }
    OVLoginWindowController::setTerminator(nullptr);
}

// The QR page is placed in its panel while the window is set up, before the
// window is shown or drawn.
TEST_F(ShellTest, TheLoginWindowPlacesTheQrPageWhenItIsMade) {
    std::vector<QWidget*> hosts;
    OVWebViewHost::setFactory(
        [&hosts](QWidget* host, OVLoginWindowController*) {
            hosts.push_back(host);
            return new OVWebViewHost(host);
        },
        false);
    OVLoginWindowController::setTerminator([] {});
    {
        OVLoginWindowController w;
        ASSERT_EQ(hosts.size(), 1u);
        EXPECT_EQ(hosts[0], w.ui()->webViewBgView);
        ASSERT_NE(w.webViewHost(), nullptr);
        EXPECT_EQ(w.webViewHost()->parentWidget(), w.ui()->webViewBgView);
        w.show();
        platform::drainMainQueueUntil([] { return false; }, std::chrono::milliseconds(100));
        EXPECT_EQ(hosts.size(), 1u);  // made once
        w.hide();
    }
    OVWebViewHost::setFactory(nullptr, false);
    OVLoginWindowController::setTerminator(nullptr);
}

// With a saved SMS login the window reports its page as it is made and turns
// to the phone form when its forms first appear, once: shown again later, it
// stays where the user left it.
TEST_F(ShellTest, ASavedSmsLoginTurnsTheFormsToThePhoneWhenTheyFirstAppear) {
    platform::UserDefaults::standardUserDefaults()->setObject(
        {{"uid", 0}, {"account", "13800000000"}, {"loginType", 1}}, kOVLoginManagerLoginStatusUserDefaults);
    std::vector<std::string> pages;
    OVStatistic::setSink([&](const std::string&, const nlohmann::json& r) {
        auto info = nlohmann::json::parse(r["moreinfo"].get<std::string>());
        if (info.value("act_type", "") == "101") pages.push_back(info.value("pageType", ""));
    });
    OVLoginWindowController::setTerminator([] {});
    {
        OVLoginWindowController w;
        EXPECT_EQ(pages, std::vector<std::string>{"2"});  // the load report alone
        EXPECT_EQ(w.loginTabViewController()->currentIndex(), 0);
        w.show();
        EXPECT_EQ(w.loginTabViewController()->currentIndex(), 1);
        EXPECT_EQ(pages, (std::vector<std::string>{"2", "2"}));
        for (QWidget* c : std::initializer_list<QWidget*>{w.ui()->forgetPwdButton, w.ui()->registerButton,
                                                          w.ui()->autoLoginCheckButton, w.ui()->rememberPwdCheckButton})
            EXPECT_TRUE(c->isHidden()) << c->objectName().toStdString();
        w.changeLoginWayButtonAction();  // the user goes back to the account form
        w.hide();
        w.show();
        EXPECT_EQ(w.loginTabViewController()->currentIndex(), 0);
        EXPECT_EQ(pages.size(), 3u);
        w.hide();
    }
    OVLoginWindowController::setTerminator(nullptr);
    OVStatistic::setSink(nullptr);
}

TEST_F(ShellTest, StartUpBannerNamesTheMediaAndMessagingVersions) {
    static orvane::testing::TempDir logs("orvane-banner-logs");
    ATHFileLoggerConfig config;
    const std::string logDir = (logs.path() / "app").string();
    config.logsDirectory = logDir.c_str();
    ASSERT_TRUE(ATHLogger::configFileLoggerWith(config));
    OVSetupManager::logStartUpBanner();
    ATHLogger::sharedInstance()->flushLog();
    const auto files = ATHLogger::service()->sortedLogFiles().value_or(std::vector<std::string>{});
    ASSERT_FALSE(files.empty());
    std::ifstream in(files.front());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string voltane = VoltaneAPI::getVersion(), parlen = Parlen::sdkVersion();
    ASSERT_FALSE(voltane.empty());
    EXPECT_NE(text.find("Voltane Version: " + voltane + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Parlen Version: " + parlen + "\n"), std::string::npos) << text;
}

namespace {
// The router's share windows: a display share shows the strip along the top
// of the shared display; a region share prepares the movable frame.
TEST_F(ShellTest, RouterShowsTheDisplayStripAndPreparesTheRegionFrame) {
    auto& hub = OVControllerHub::sharedHub();
    // The window takes the rectangle it is given.
    OVRouter::showFullRecordWindow(QRect(100, 0, 1280, 720));
    auto* strip = hub.recordWindowController();
    EXPECT_EQ(strip->geometry(), QRect(100, 0, 1280, 720));
    EXPECT_TRUE(strip->isVisible());
    EXPECT_FALSE(strip->isManualCapture());
    OVRouter::releaseRecordWindows();

    OVRouter::initMannualRecordWindow();
    auto* frame = hub.recordWindowController();
    EXPECT_TRUE(frame->isManualCapture());
    EXPECT_FALSE(frame->isVisible());
    EXPECT_TRUE(frame->isContentHidden());
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(available.contains(frame->geometry())) << frame->geometry().x() << "," << frame->geometry().y();
    EXPECT_LE(std::abs(frame->geometry().center().x() - available.center().x()), 1);
    EXPECT_LE(std::abs(frame->geometry().center().y() - available.center().y()), 1);
    OVRouter::releaseRecordWindows();
}
}  // namespace

// Start-up on a machine without a camera (an empty camera directory): the
// device list holds the synthetic camera, under its own name; when the camera
// in use fails, the user reads it in a toast.
namespace {
// ALSA's configuration for the start-up tests: `defaultPcm` is the default
// PCM's definition.
struct AlsaConfig {
    explicit AlsaConfig(const std::string& defaultPcm) {
        setenv("ALSA_CONFIG_PATH", dir.write("asoundrc", "pcm.!default " + defaultPcm + "\n").c_str(), 1);
    }
    ~AlsaConfig() { unsetenv("ALSA_CONFIG_PATH"); }
    orvane::testing::TempDir dir;
};

std::string toastTextOf(QWidget* window) {
    auto* t = OVToast::toastForView(window);
    return t && !t->hasFinished() ? t->text().toStdString() : std::string();
}
}  // namespace

TEST_F(ShellTest, StartUpWithoutCamerasListsTheSyntheticCameraAndToldOfItsFailure) {
    platform::CaptureDevice::unregisterAll();
    AlsaConfig sound("{ type null }");
    orvane::testing::TempDir cameras;
    setenv("ORVANE_CAMERA_DIR", cameras.path().c_str(), 1);
    OVDeviceSetup::setup();
    OVDeviceSetup::setup();  // a second start-up adds no second camera
    unsetenv("ORVANE_CAMERA_DIR");
    const auto devices = platform::CaptureDevice::devices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0]->localizedName(), "合成摄像头");
    auto synthetic = std::dynamic_pointer_cast<platform::SyntheticCamera>(devices[0]);
    ASSERT_TRUE(synthetic);

    QWidget window;
    window.resize(600, 400);
    window.show();
    window.activateWindow();
    synthetic->start([](const platform::CVPixelBufferRef&) {});
    synthetic->fail("gone");
    EXPECT_TRUE(ovWaitUi([&] { return toastTextOf(&window) == OVDeviceSetup::kCameraFailedText; }))
        << toastTextOf(&window);
    synthetic->stop();
    OVDeviceSetup::teardown();
    platform::CaptureDevice::unregisterAll();
}

// Start-up where no sound device opens: the user is told, and the silent
// stand-in is the system's device for both sides, so a meeting still joins.
TEST_F(ShellTest, StartUpWithoutSoundDevicesTellsTheUserAndTheStandInTakesOver) {
    AlsaConfig sound("{ type hw card 31 }");  // no such card
    QWidget window;
    window.resize(600, 400);
    window.show();
    window.activateWindow();
    OVDeviceSetup::setup();
    auto& list = coreaudio::AlsaDeviceList::shared();
    EXPECT_TRUE(list.entries().empty());
    ASSERT_TRUE(list.standIn());
    AudioObjectPropertyAddress a{kAudioHardwarePropertyDefaultInputDevice, kAudioObjectPropertyScopeGlobal, 0};
    AudioDeviceID input = 0;
    UInt32 size = sizeof input;
    ASSERT_EQ(AudioObjectGetPropertyData(kAudioObjectSystemObject, &a, 0, nullptr, &size, &input), noErr);
    EXPECT_EQ(input, list.standIn()->id());
    EXPECT_TRUE(ovWaitUi([&] { return toastTextOf(&window) == OVDeviceSetup::kNoSoundDeviceText; }))
        << toastTextOf(&window);
    OVDeviceSetup::teardown();
    EXPECT_FALSE(list.standIn());
    platform::CaptureDevice::unregisterAll();
}

// The application menu's two managed items start disabled; preferences comes
// with the first login, the update check once a check finds an update, and
// neither goes again.
TEST_F(ShellTest, ManagedMenuItemsStartDisabledUntilTheirEvent) {
    AppDelegate d;
    d.menu_applicationDidFinishLaunching();
    ASSERT_NE(d.preferencesMenuItem(), nullptr);
    ASSERT_NE(d.check4UpdateMenuItem(), nullptr);
    EXPECT_FALSE(d.preferencesMenuItem()->isEnabled());
    EXPECT_FALSE(d.check4UpdateMenuItem()->isEnabled());
    d.setCheck4UpdateMenuItemAction();
    EXPECT_TRUE(d.check4UpdateMenuItem()->isEnabled());
    EXPECT_FALSE(d.preferencesMenuItem()->isEnabled());
    d.loginSuccessNotification();
    d.loginSuccessNotification();
    EXPECT_TRUE(d.preferencesMenuItem()->isEnabled());
    EXPECT_TRUE(d.check4UpdateMenuItem()->isEnabled());
}

// The application menu's titles and the account alert's texts are the
// program's localized texts of the default table: a translated one shows
// translated, an untranslated one as written, and the managed items are
// still found by their own titles.
TEST_F(ShellTest, MenuTitlesAndTheAccountAlertTakeTheProgramsTranslations) {
    struct Table : QTranslator {
        QString translate(const char* context, const char* source, const char*, int) const override {
            if (QByteArray(context) != "Localizable") return {};
            const QString key = QString::fromUtf8(source);
            if (key == QStringLiteral("检查更新...")) return QStringLiteral("Check for Updates...");
            if (key == QStringLiteral("联系客服")) return QStringLiteral("Contact Us");
            if (key == QStringLiteral("登录失败")) return QStringLiteral("Sign-in failed");
            if (key == QStringLiteral("确定")) return QStringLiteral("OK");
            return {};
        }
        bool isEmpty() const override { return false; }
    } table;
    ASSERT_TRUE(QCoreApplication::installTranslator(&table));
    AppDelegate d;
    d.menu_applicationDidFinishLaunching();
    QStringList titles;
    for (QAction* a : d.applicationMenu()->actions())
        if (!a->isSeparator()) titles << a->text();
    ASSERT_NE(d.check4UpdateMenuItem(), nullptr);
    ASSERT_NE(d.preferencesMenuItem(), nullptr);
    EXPECT_EQ(d.check4UpdateMenuItem()->text(), QStringLiteral("Check for Updates..."));
    EXPECT_EQ(d.preferencesMenuItem()->text(), QStringLiteral("偏好设置..."));
    EXPECT_TRUE(titles.contains(QStringLiteral("Contact Us"))) << titles.join(", ").toStdString();
    EXPECT_TRUE(titles.contains(QStringLiteral("退出登录"))) << titles.join(", ").toStdString();

    QString message, informative;
    QStringList buttons;
    QTimer::singleShot(0, [&] {
        for (auto* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                message = box->text();
                informative = box->informativeText();
                for (QAbstractButton* b : box->buttons()) buttons << b->text();
                box->reject();
            }
    });
    d.loginExceptionNotification();
    QCoreApplication::removeTranslator(&table);
    EXPECT_EQ(message, QStringLiteral("Sign-in failed"));
    EXPECT_EQ(informative, QStringLiteral("账号异常，请联系客服"));
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{QStringLiteral("Contact Us"), QStringLiteral("OK")}));
}

// Each opening of the join window makes a new application-modal window with
// the opener's number; the router names the latest.
TEST_F(ShellTest, EveryJoinOpeningMakesItsOwnModalWindow) {
    QPointer<OVJoinMeetingWindowController> first = OVRouter::showJoinMeeting("123456789", true, 1);
    QPointer<OVJoinMeetingWindowController> second = OVRouter::showJoinMeeting("987654321", true, 2);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.data(), second.data());
    EXPECT_EQ(first->meetingId(), "123456789");
    EXPECT_EQ(second->meetingId(), "987654321");
    EXPECT_TRUE(first->isVisible() && second->isVisible());
    EXPECT_EQ(second->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(OVRouter::joinWindow(), second.data());
    second->close();
    first->close();
    ASSERT_TRUE(ovWaitUi([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !first && !second;
    }));
}

// The example screens are offered only to a developer who asks for them in
// the environment; the item opens the example window (one at a time).
TEST_F(ShellTest, TheDeveloperExamplesAreInTheMenuOnlyWhenAskedFor) {
    auto hasItem = [](const AppDelegate& d) {
        for (QAction* a : d.applicationMenu()->actions())
            if (a->text() == QStringLiteral("开发者示例...")) return a;
        return static_cast<QAction*>(nullptr);
    };
    qunsetenv("ORVANE_DEVELOPER_EXAMPLES");
    {
        AppDelegate plain;
        EXPECT_EQ(hasItem(plain), nullptr);
    }
    qputenv("ORVANE_DEVELOPER_EXAMPLES", "1");
    AppDelegate developer;
    qunsetenv("ORVANE_DEVELOPER_EXAMPLES");
    QAction* item = hasItem(developer);
    ASSERT_NE(item, nullptr);
    item->trigger();
    QWidget* first = developer.developerExamplesWindow();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_NE(first->findChild<OVExampleVoltaneViewController*>(), nullptr);
    item->trigger();
    EXPECT_EQ(developer.developerExamplesWindow(), first);
    first->close();
    ASSERT_TRUE(ovWaitUi([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return developer.developerExamplesWindow() == nullptr;
    }));
}

// The login window opens with the saved account, its remembered password
// and the 记住密码 box on, as the keychain holds them when it is made.
TEST_F(ShellTest, TheLoginWindowOpensWithTheRememberedPasswordAndItsBoxOn) {
    const std::string account = "someone@example.com";
    auto chain = std::make_shared<platform::Keychain>(dir.path() / "keychain");
    ASSERT_TRUE(chain->setItem(kOVLoginPasswordKeychainService, account, "remembered-pw").ok());
    OVLoginManager::setKeychain(chain);
    struct Restore {
        ~Restore() {
            OVLoginManager::setKeychain(nullptr);
            OVLoginWindowController::setTerminator(nullptr);
        }
    } restore;
    OVLoginWindowController::setTerminator([] {});
    // Signed in by account before, 记住密码 on, 自动登录 off.
    platform::UserDefaults::standardUserDefaults()->setObject({{"uid", 0}, {"account", account}, {"loginType", 2}},
                                                              kOVLoginManagerLoginStatusUserDefaults);

    OVLoginWindowController w;
    w.show();
    auto* form = w.loginTabViewController()->accountLoginViewController();
    EXPECT_EQ(form->accountTextField()->text().toStdString(), account);
    EXPECT_EQ(form->pwdTextField()->text().toStdString(), "remembered-pw");
    EXPECT_TRUE(w.ui()->rememberPwdCheckButton->isChecked());
    EXPECT_FALSE(w.ui()->autoLoginCheckButton->isChecked());
    w.hide();
}

// With the network up, a filled form and the agreement on, the press hands
// the sign-in to the login manager whatever the server settings hold; a
// sign-in that cannot reach a server is the manager's to fail and tell.
TEST_F(ShellTest, AFilledAccountFormWithTheNetworkUpGoesToTheLoginManager) {
    const OVSettings saved = OVSettings::current();
    OVSettings none = saved;
    none.signallingHost.clear();
    none.signallingPort = 0;
    OVSettings::setCurrent(none);
    OVLoginTabViewController::setReachableProvider([] { return true; });
    OVLoginWindowController::setTerminator([] {});
    struct Restore {
        const OVSettings& s;
        ~Restore() {
            OVSettings::setCurrent(s);
            OVLoginTabViewController::setReachableProvider(nullptr);
            OVLoginWindowController::setTerminator(nullptr);
        }
    } restore{saved};

    OVLoginWindowController w;
    auto* form = w.loginTabViewController()->accountLoginViewController();
    form->accountTextField()->setText("someone@example.com");
    form->pwdTextField()->setText("pw");
    EXPECT_TRUE(w.loginTabViewController()->loginCheckAgreement(true));
    EXPECT_EQ(OVLoginManager::sharedInstance()->loginType(), OVLoginManager::Account);
}
