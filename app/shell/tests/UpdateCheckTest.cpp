// The update check against a loopback update service that checks each
// request's signature: normal, forced and ignored offers, the answers the
// check ignores, and the download page opened only over https.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>
#include <mutex>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QUrlQuery>

#include "shared/OVSettings.h"
#include "app/kit/OVMainQueuePump.h"
#include "app/kit/OVWorkspace.h"
#include "app/kit/tests/QtTestSupport.h"
#include "app/shell/OVLoginWindowController.h"
#include "client/common/OVUpdateInfo.h"
#include "framework/logging/ATHLogger.h"
#include "framework/registry/ATHDeviceModel.h"
#include "framework/logging/tests/LogTestSupport.h"
#include "platform/foundation/UserDefaults.h"
#include "testing/HttpTestServer.h"
#include "testing/TlsFront.h"
#include "testing/TempDir.h"

namespace {

using orvane::testing::HttpRequest;
using orvane::testing::HttpResponse;

constexpr const char* kKey = "k3y-shared-with-the-update-svc!!";  // 32 characters

class UpdateCheck : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ovEnsureOffscreenApplication(); }
    void SetUp() override {
        platform::UserDefaults::setRootDirectory(dir.path() / "defaults");
        ASSERT_TRUE(server.start());
        // The service over https, its certificate trusted through the setting.
        tls = std::make_unique<orvane::testing::TlsFront>(
            static_cast<std::uint16_t>(std::stoi(server.baseUrl().substr(server.baseUrl().rfind(':') + 1))));
        ASSERT_TRUE(tls->start());
        saved = OVSettings::current();
        OVSettings s = saved;
        s.updateServiceUrl = "https://127.0.0.1:" + std::to_string(tls->port());
        s.updateCaFile = tls->writeCertificate((dir.path() / "update-ca.pem").string());
        s.updateSigningKey = kKey;
        s.allowLoopbackHttp = false;
        OVSettings::setCurrent(s);
        answer = R"({"code":0,"data":{"targetVersion":"2.1.0","discription":"修复了若干问题","force":0,
                    "fullConfigPath":"https://www.orvane.invalid/download"}})";
        server.route("POST", OVUpdateInfo::kPath, [this](const HttpRequest& r) {
            // The service's check: n is MD5 of the app id, the timestamp and the key.
            const QUrlQuery form(QString::fromStdString(r.body));
            const std::string timestamp = form.queryItemValue("timestamp").toStdString();
            const bool signedOk = form.queryItemValue("appid") == "OrvaneMac" && timestamp.size() == 14 &&
                                  form.queryItemValue("n").toStdString() == OVUpdateInfo::signature(timestamp, kKey) &&
                                  !form.hasQueryItem("k");
            ++requests;
            if (!signedOk) return HttpResponse::json(R"({"code":403})");
            std::lock_guard<std::mutex> lock(mu);
            return HttpResponse::json(answer);
        });
        OVWorkspace::setOpener([this](const std::string& u) { opened.push_back(u); });
        OVLoginWindowController::setTerminator([this] { ++quits; });
    }
    void TearDown() override {
        if (auto* box = OVUpdateInfo::lastAlert()) delete box;
        OVWorkspace::setOpener(nullptr);
        OVLoginWindowController::setTerminator(nullptr);
        OVSettings::setCurrent(saved);
        tls->stop();
        server.stop();
        platform::UserDefaults::resetSharedInstances();
    }
    void setAnswer(std::string a) {
        std::lock_guard<std::mutex> lock(mu);
        answer = std::move(a);
    }
    // Runs a check and waits for its answer to be handled.
    QMessageBox* check(bool manual) {
        const int before = requests;
        const int finished = OVUpdateInfo::checksFinished();
        OVUpdateInfo::check4Update(manual);
        EXPECT_TRUE(ovWaitUi([&] { return OVUpdateInfo::checksFinished() > finished; }));
        EXPECT_GT(requests, before);
        return OVUpdateInfo::lastAlert();
    }
    static void answerWith(QMessageBox* box, const QString& title) {
        ASSERT_NE(box, nullptr);
        QPointer<QMessageBox> alive(box);
        for (auto* b : box->buttons())
            if (b->text() == title) b->click();
        ASSERT_TRUE(ovWaitUi([&] { return !alive; }));
    }

    orvane::testing::TempDir dir;
    orvane::testing::HttpTestServer server;
    std::unique_ptr<orvane::testing::TlsFront> tls;
    OVSettings saved;
    std::mutex mu;  // the answer is read on the server's thread
    std::string answer;
    std::atomic<int> requests{0};
    int quits = 0;
    std::vector<std::string> opened;
};

}  // namespace

TEST(UpdateInfo, ModelFromAnswerData) {
    const auto info = OVUpdateInfo::initWithDictionary(
        {{"targetVersion", "2.1.0"}, {"force", nullptr}, {"hash", "abc"}, {"ruleId", "7"}, {"updateMode", 2}});
    EXPECT_EQ(info.targetVersion, "2.1.0");
    EXPECT_EQ(info.force, 0);  // null leaves it 0: a normal update
    EXPECT_EQ(info.hashsStr, "abc");
    EXPECT_EQ(info.ruleId, 7);
    EXPECT_FALSE(info.discription);
    const auto d = info.toDictionary();
    EXPECT_EQ(d["hash"], "abc");
    EXPECT_EQ(d["force"], 0);
    EXPECT_FALSE(d.contains("cdn"));
    EXPECT_EQ(OVUpdateInfo::initWithDictionary(d).toDictionary(), d);
    // Same second, same key: same signature; another second: another.
    EXPECT_EQ(OVUpdateInfo::signature("20260310090000", kKey), OVUpdateInfo::signature("20260310090000", kKey));
    EXPECT_NE(OVUpdateInfo::signature("20260310090000", kKey), OVUpdateInfo::signature("20260310090001", kKey));
    EXPECT_EQ(OVUpdateInfo::signature("20260310090000", kKey).size(), 32u);
    // Answers as read: code, and the offer for code 0 with a data object.
    struct Case {
        const char* body;
        std::optional<std::int64_t> code;
        bool offer;
        std::int64_t force = 0;
    } cases[] = {
        {R"({"code":"0","data":{"targetVersion":"2.1.0"}})", 0, true},
        {R"({"data":{"targetVersion":"2.1.0"}})", 0, true},  // no code counts as 0
        {R"({"code":0,"data":"x"})", 0, false},
        {R"({"code":7,"data":{"targetVersion":"2.1.0"}})", 7, false},
        {R"(["code"])", std::nullopt, false},
        {"", std::nullopt, false},
        // Floats: cut to their integer part; beyond 64 bits they stand at
        // the nearest end, never code 0 and never a forced update.
        {R"({"code":0.0,"data":{"force":1.0}})", 0, true, 1},
        {R"({"code":1e300,"data":{"targetVersion":"2.1.0"}})", INT64_MAX, false},
        {R"({"code":-1e300,"data":{"targetVersion":"2.1.0"}})", INT64_MIN, false},
        {R"({"data":{"force":1e300}})", 0, true, INT64_MAX},
        {R"({"data":{"force":-1e300}})", 0, true, INT64_MIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto a = OVUpdateInfo::readAnswer(c.body);
        EXPECT_EQ(a.code, c.code);
        EXPECT_EQ(a.info.has_value(), c.offer);
        if (a.info) {
            EXPECT_EQ(a.info->force, c.force);
        }
    }
}

TEST_F(UpdateCheck, NormalUpdateCanBeIgnoredForSilentChecksOnly) {
    QMessageBox* box = check(false);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "版本更新提示");
    EXPECT_EQ(box->informativeText(), "修复了若干问题");
    answerWith(box, "忽略本次版本升级");
    EXPECT_TRUE(platform::UserDefaults::standardUserDefaults()->boolForKey("2.1.0"));
    EXPECT_EQ(check(false), nullptr);  // silent: ignored version, nothing shown
    box = check(true);                 // manual: offered again
    ASSERT_NE(box, nullptr);
    answerWith(box, "立即升级");
    EXPECT_EQ(opened, std::vector<std::string>{"https://www.orvane.invalid/download"});
    // Another version is offered again.
    setAnswer(R"({"code":"0","data":{"targetVersion":"2.1.1","fullConfigPath":"https://www.orvane.invalid/d"}})");
    box = check(false);
    ASSERT_NE(box, nullptr);
    answerWith(box, "忽略本次版本升级");
    EXPECT_EQ(quits, 0);
}

TEST_F(UpdateCheck, ForcedUpdateOpensThePageAndQuitsEvenWhenIgnored) {
    platform::UserDefaults::standardUserDefaults()->setBool(true, "3.0.0");
    setAnswer(R"({"data":{"targetVersion":"3.0.0","force":1,"fullConfigPath":"https://www.orvane.invalid/force"}})");
    QMessageBox* box = check(false);
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->buttons().size(), 1);
    answerWith(box, "立即升级");
    EXPECT_EQ(opened, std::vector<std::string>{"https://www.orvane.invalid/force"});
    EXPECT_EQ(quits, 1);
    // A download page that is not https is not opened; the quit still comes.
    opened.clear();
    setAnswer(R"({"data":{"targetVersion":"3.0.0","force":1,"fullConfigPath":"file:///tmp/x.sh"}})");
    answerWith(check(true), "立即升级");
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(quits, 2);
}

// An answer that cannot be read as JSON is a failed check and is logged as
// one; one that reads but is no object is dropped without a word, and one
// that says there is no update names its code.
TEST_F(UpdateCheck, AnUnreadableAnswerIsLoggedAsAFailedCheck) {
    struct Case {
        const char* answer;
        const char* expectedStart;  // of the check's last line, from its last "check4Update"
    } cases[] = {
        {"not json", "check4Update code: "},
        {R"({"code":0,)", "check4Update code: "},
        {R"([1,2])", "check4Update 检查升级 version"},
        {R"({"code":7})", "check4Update 不用升级 code: 7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        setAnswer(c.answer);
        auto lines = std::make_shared<TextAppender>();
        ATHLogger::sharedInstance()->addAppender(lines);
        EXPECT_EQ(check(true), nullptr);
        ATHLogger::sharedInstance()->flushLog();
        ATHLogger::sharedInstance()->removeAppender(lines);
        std::vector<std::string> checkLines;
        for (const auto& l : lines->lines())
            if (const auto at = l.rfind("check4Update"); at != std::string::npos) checkLines.push_back(l.substr(at));
        ASSERT_FALSE(checkLines.empty());
        EXPECT_EQ(checkLines.back().rfind(c.expectedStart, 0), 0u) << checkLines.back();
    }
}

TEST_F(UpdateCheck, AnswersWithoutAnUpdateShowNothing) {
    for (const char* a :
         {R"({"code":1})", R"([1,2])", R"({"code":0})", R"({"code":0,"data":{"discription":"x"}})", "not json"}) {
        SCOPED_TRACE(a);
        setAnswer(a);
        EXPECT_EQ(check(true), nullptr);
    }
    // A plain http service is refused (only a loopback one, when allowed).
    OVSettings s = OVSettings::current();
    s.updateServiceUrl = server.baseUrl();
    OVSettings::setCurrent(s);
    int before = requests;
    OVUpdateInfo::check4Update(true);  // returns without sending
    EXPECT_EQ(requests, before);
}

// The signing key is only mixed into the signature: a check with none
// configured is still sent, and the service, which cannot verify it,
// answers that there is nothing to offer.
TEST_F(UpdateCheck, ACheckWithoutASigningKeyIsSentAndRefusedByTheService) {
    OVSettings s = OVSettings::current();
    s.updateSigningKey.clear();
    OVSettings::setCurrent(s);
    auto lines = std::make_shared<TextAppender>();
    ATHLogger::sharedInstance()->addAppender(lines);
    EXPECT_EQ(check(true), nullptr);
    ATHLogger::sharedInstance()->flushLog();
    ATHLogger::sharedInstance()->removeAppender(lines);
    bool refused = false;
    for (const auto& l : lines->lines())
        refused = refused || l.find("check4Update 不用升级 code: 403") != std::string::npos;
    EXPECT_TRUE(refused);
}

// The signed check goes to the configured https service only: a redirect of
// it, here to a plain http address, is not followed and the check fails.
TEST_F(UpdateCheck, ARedirectOfTheCheckIsNotFollowed) {
    std::atomic<int> moved{0};
    server.route("POST", "/moved", [&](const HttpRequest&) {
        ++moved;
        std::lock_guard<std::mutex> lock(mu);
        return HttpResponse::json(answer);
    });
    server.route("POST", OVUpdateInfo::kPath, [this](const HttpRequest&) {
        ++requests;
        HttpResponse r = HttpResponse::withStatus(307);
        r.headers.emplace_back("Location", server.baseUrl() + "/moved");
        return r;
    });
    auto lines = std::make_shared<TextAppender>();
    ATHLogger::sharedInstance()->addAppender(lines);
    EXPECT_EQ(check(true), nullptr);
    ATHLogger::sharedInstance()->flushLog();
    ATHLogger::sharedInstance()->removeAppender(lines);
    EXPECT_EQ(moved.load(), 0);
    bool failed = false;
    for (const auto& l : lines->lines()) failed = failed || l.find("check4Update code: ") != std::string::npos;
    EXPECT_TRUE(failed);
}

// A redirect that stays on https is followed, as the client follows any:
// the offer comes from the address the service sent the check to.
TEST_F(UpdateCheck, ARedirectToAnotherHttpsAddressIsFollowed) {
    std::atomic<int> moved{0};
    server.route("POST", "/moved", [&](const HttpRequest&) {
        ++moved;
        std::lock_guard<std::mutex> lock(mu);
        return HttpResponse::json(answer);
    });
    server.route("POST", OVUpdateInfo::kPath, [this](const HttpRequest&) {
        ++requests;
        HttpResponse r = HttpResponse::withStatus(307);
        r.headers.emplace_back("Location", "https://127.0.0.1:" + std::to_string(tls->port()) + "/moved");
        return r;
    });
    QMessageBox* box = check(true);
    EXPECT_EQ(moved.load(), 1);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->informativeText(), "修复了若干问题");
}

// The download page goes to the default browser when it is a web address,
// http or https; nothing else is handed to the desktop's opener.
TEST_F(UpdateCheck, OnlyAWebAddressIsOpenedAsTheDownloadPage) {
    struct Case {
        const char* page;
        bool opened;
    } cases[] = {
        {"https://www.orvane.invalid/download", true},
        {"http://www.orvane.invalid/download", true},
        {"file:///tmp/x.desktop", false},
        {"javascript:alert(1)", false},
        {"smb://share.orvane.invalid/x", false},
        {"https:///no-host", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        opened.clear();
        setAnswer(std::string(R"({"data":{"targetVersion":"5.0.0","fullConfigPath":")") + c.page + R"("}})");
        answerWith(check(true), "立即升级");
        EXPECT_EQ(opened.size(), c.opened ? 1u : 0u);
    }
}

// The answer is bounded by the client's own limit, not a smaller one of the
// check's: a long release text still makes an offer.
TEST_F(UpdateCheck, ALongReleaseTextIsOfferedWhole) {
    const std::string text(300 * 1024, 'x');
    setAnswer(R"({"data":{"targetVersion":"6.0.0","discription":")" + text + R"("}})");
    QMessageBox* box = check(true);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->informativeText().size(), static_cast<qsizetype>(text.size()));
}

// The request is the signed form POST to the service's path, with the HTTP
// client's own time-outs and answer bound.
TEST_F(UpdateCheck, TheRequestIsTheSignedFormWithTheClientsDefaults) {
    const platform::HttpRequest r = OVUpdateInfo::checkRequest("20260310090000", "2.0.0");
    const platform::HttpRequest defaults;
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.url, "https://127.0.0.1:" + std::to_string(tls->port()) + OVUpdateInfo::kPath);
    const QUrlQuery form(QString::fromStdString(std::string(r.body.begin(), r.body.end())));
    EXPECT_EQ(form.queryItemValue("appid"), "OrvaneMac");
    EXPECT_EQ(form.queryItemValue("timestamp"), "20260310090000");
    EXPECT_EQ(form.queryItemValue("sourceVersion"), "2.0.0");
    EXPECT_EQ(form.queryItemValue("n").toStdString(), OVUpdateInfo::signature("20260310090000", kKey));
    EXPECT_EQ(r.timeout, defaults.timeout);
    EXPECT_EQ(r.answerTimeout, defaults.answerTimeout);
    EXPECT_EQ(r.connectTimeout, defaults.connectTimeout);
    EXPECT_EQ(r.maxBodyBytes, defaults.maxBodyBytes);
    EXPECT_TRUE(r.followRedirects);
}

// Each line of a check is the check's own text, whole: the step it tells,
// not a function name in front of it.
TEST_F(UpdateCheck, EachLineIsTheTextOfItsStep) {
    std::string version = ATHDeviceModel::appVersion();
    if (version.empty()) version = "1.0.0";
    struct Case {
        const char* answer;
        bool manual;
        std::vector<std::string> lines;
    } cases[] = {
        {R"({"code":7})", true, {"check4Update 检查升级 version： " + version, "check4Update 不用升级 code: 7"}},
        {R"({"code":0,"data":{"targetVersion":"","force":0}})",
         false,
         {"check4Update 检查升级 version： " + version, "check4Update 普通升级",
          "check4Update 版本升级配置错误 version: "}},
        {R"({"code":0,"data":{"targetVersion":"4.0.0","force":1}})",
         true,
         {"check4Update 检查升级 version： " + version, "check4Update 强制升级", "check4Update 强制升级弹窗 manual 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        setAnswer(c.answer);
        auto lines = std::make_shared<TextAppender>();
        ATHLogger::sharedInstance()->addAppender(lines);
        check(c.manual);
        ATHLogger::sharedInstance()->flushLog();
        ATHLogger::sharedInstance()->removeAppender(lines);
        if (auto* box = OVUpdateInfo::lastAlert()) delete box;
        std::vector<std::string> checkLines;
        for (const auto& l : lines->lines())
            if (l.find("check4Update") != std::string::npos) checkLines.push_back(l);
        EXPECT_EQ(checkLines, c.lines);
    }
}
