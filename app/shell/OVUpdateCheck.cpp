#include "client/common/OVUpdateInfo.h"

#include <QMessageBox>
#include <QPointer>

#include <QDateTime>
#include <QUrl>
#include <QUrlQuery>

#include "framework/logging/ATHLogger.h"
#include "shared/OVSettings.h"
#include "client/common/OVStringUtils.h"
#include "app/kit/OVAlert.h"
#include "app/kit/OVWorkspace.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/OVLoginWindowController.h"
#include "framework/registry/ATHDeviceModel.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/HttpClient.h"

namespace {
// A line of the check: its text is the step it tells, "check4Update" and
// what happened, with no function name in front.
void logStep(const std::string& text) { ATHLogInfo("App", "%s", text.c_str()); }

QPointer<QMessageBox>& lastAlertRef() {
    static QPointer<QMessageBox> box;
    return box;
}

bool isLoopback(const QUrl& u) { return u.host() == "127.0.0.1" || u.host() == "localhost" || u.host() == "::1"; }

// The download page goes to the default browser: only a web address is
// opened (a file or another scheme would hand the server's text to whatever
// program the desktop runs for it).
void openDownloadPage(const OVUpdateInfo& info) {
    const QUrl u(QString::fromStdString(info.fullConfigPath.value_or("")));
    if ((u.scheme() != QLatin1String("https") && u.scheme() != QLatin1String("http")) || u.host().isEmpty()) {
        logStep("check4Update download page not opened (not a web address): " + info.fullConfigPath.value_or(""));
        return;
    }
    OVWorkspace::openURL(u.toString().toStdString());
}

// Escape and the close button answer neither button: dismissing the alert
// neither ignores the version for good nor starts the download.
void showSheet(const OVUpdateInfo& info, const QStringList& buttons, std::function<void(int)> handler) {
    lastAlertRef() = OVAlert::ov_beginSheetModalForWindow(
        nullptr, OVAlert::Informational, QStringLiteral("版本更新提示"),
        QString::fromStdString(info.discription.value_or("")), std::move(handler), buttons, OVAlert::kNoCancelButton);
}
}  // namespace

QMessageBox* OVUpdateInfo::lastAlert() { return lastAlertRef(); }

namespace {
int gChecksFinished = 0;  // main queue only
}

int OVUpdateInfo::checksFinished() { return gChecksFinished; }

platform::HttpRequest OVUpdateInfo::checkRequest(const std::string& timestamp, const std::string& version) {
    const auto& s = OVSettings::current();
    QUrlQuery form;
    form.addQueryItem("appid", kAppId);
    form.addQueryItem("timestamp", QString::fromStdString(timestamp));
    form.addQueryItem("sourceVersion", QString::fromStdString(version));
    form.addQueryItem("n", QString::fromStdString(signature(timestamp, s.updateSigningKey)));
    platform::HttpRequest request;
    request.method = "POST";
    request.url = s.updateServiceUrl + kPath;
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.setBody(form.toString(QUrl::FullyEncoded).toStdString());
    request.caFile = s.updateCaFile;
    // Time-outs and the answer's bound are the client's own. A redirect is
    // followed, but never off https: an answer from a plain http address
    // could be anyone's, and would be shown as the service's offer.
    request.redirectsHttpsOnly = QUrl(QString::fromStdString(s.updateServiceUrl)).scheme() == QLatin1String("https");
    return request;
}

void OVUpdateInfo::check4Update(bool manual) {
    const auto& s = OVSettings::current();
    const QUrl service(QString::fromStdString(s.updateServiceUrl));
    if (service.scheme() != QLatin1String("https") && !(s.allowLoopbackHttp && isLoopback(service))) {
        logStep("check4Update refused: the update service is not https");
        return;
    }
    const std::string timestamp = QDateTime::currentDateTime().toString("yyyyMMddHHmmss").toStdString();
    std::string version = ATHDeviceModel::appVersion();
    if (version.empty()) version = "1.0.0";
    logStep("check4Update 检查升级 version： " + version);
    platform::HttpRequest request = checkRequest(timestamp, version);
    // A fresh client per check; it lives until its answer has been handled.
    auto client = std::make_shared<platform::HttpClient>();
    client->send(std::move(request), [client, manual](platform::HttpResponse r) mutable {
        std::string body = r.bodyText();
        const bool ok = r.ok() && r.status >= 200 && r.status < 300;
        const std::string error = r.ok() ? "HTTP " + std::to_string(r.status) : r.errorMessage;
        platform::DispatchQueue::main()->async([client, body, ok, error, manual] {
            if (!ok)
                logStep("check4Update code: " + error);
            else
                handleAnswer(body, manual);
            ++gChecksFinished;
        });
        client.reset();
    });
}

void OVUpdateInfo::handleAnswer(const std::string& body, bool manual) {
    // An answer that is not JSON at all is a failed check, logged as one; a
    // JSON value that is no object is only dropped.
    if (nlohmann::json::parse(body, nullptr, false).is_discarded()) {
        logStep("check4Update code: the answer is not JSON");
        return;
    }
    const OVUpdateAnswer answer = readAnswer(body);
    if (!answer.code) return;
    if (*answer.code != 0) {
        logStep("check4Update 不用升级 code: " + std::to_string(*answer.code));
        return;
    }
    if (!answer.info) return;
    const OVUpdateInfo& info = *answer.info;
    if (info.force == 1) {
        logStep("check4Update 强制升级");
        alertWithForceUpdateInfo(info, manual);
    } else {
        logStep("check4Update 普通升级");
        alertWithUpdateInfo(info, manual);
    }
    if (auto* d = AppDelegate::shared()) d->setCheck4UpdateMenuItemAction();
}

void OVUpdateInfo::alertWithUpdateInfo(const OVUpdateInfo& info, bool manual) {
    const std::string version = info.targetVersion.value_or("");
    if (version.empty()) {
        logStep("check4Update 版本升级配置错误 version: " + version);
        return;
    }
    const bool ignored = platform::UserDefaults::standardUserDefaults()->boolForKey(version);
    if (!manual && ignored) {
        logStep("check4Update 忽略本次升级 version: " + version);
        return;
    }
    logStep(std::string("check4Update 升级弹窗 manual ") + (manual ? "1" : "0"));
    showSheet(info, {QStringLiteral("立即升级"), QStringLiteral("忽略本次版本升级")}, [info, version](int answer) {
        if (answer == OVAlert::kFirstButtonReturn) {
            openDownloadPage(info);
        } else if (answer == OVAlert::kFirstButtonReturn + 1) {
            auto d = platform::UserDefaults::standardUserDefaults();
            d->setBool(true, version);
            d->synchronize();
        }
    });
}

void OVUpdateInfo::alertWithForceUpdateInfo(const OVUpdateInfo& info, bool manual) {
    const std::string version = info.targetVersion.value_or("");
    if (version.empty()) {
        logStep("check4Update 强制版本升级配置错误 version: " + version);
        return;
    }
    logStep(std::string("check4Update 强制升级弹窗 manual ") + (manual ? "1" : "0"));
    showSheet(info, {QStringLiteral("立即升级")}, [info](int answer) {
        if (answer != OVAlert::kFirstButtonReturn) return;
        openDownloadPage(info);
        OVLoginWindowController::terminateApplication();
    });
}
