#include "app/preferences/OVFeedbackComponent.h"

#include "client/account/OVLoginManager.h"
#include "app/bridge/OVVoltaneManager.h"
#include "client/common/OVFileUtils.h"
#include "shared/OVLoggerSetup.h"
#include "app/sharing/OVVoltaneCaptureManager.h"
#include "framework/logging/IATHLoggerService.h"
#include "framework/registry/ATHDeviceModel.h"
#include "framework/registry/ATHManager.h"
#include "platform/objc/Class.h"
#include "platform/objc/Protocol.h"

namespace {
std::any value(std::any v) { return v; }
std::string joined(const std::vector<std::string>& v) {
    std::string out = "(";
    for (const auto& s : v) out += (out.size() > 1 ? ", " : "") + s;
    return out + ")";
}
}  // namespace

ORVANE_REGISTER_PROTOCOL("IFeedbackInterfaces", {});
ORVANE_REGISTER_PROTOCOL("OVFeedbackInterfaces", {"IFeedbackInterfaces"});
ORVANE_REGISTER_CLASS(
    OVFeedbackComponent, .name = "OVFeedbackComponent", .protocols = {"OVFeedbackInterfaces"},
    .operations = {
        {"componentName", [](auto&) { return value(std::string(OVFeedbackComponent::componentName())); }},
        {"loadType", [](auto&) { return value(OVFeedbackComponent::loadType()); }},
        {"loadPriority", [](auto&) { return value(OVFeedbackComponent::loadPriority()); }},
        {"__ath_midwareConfigurationForIATHMidFeedback",
         [](auto&) { return value(OVFeedbackComponent::__ath_midwareConfigurationForIATHMidFeedback()); }},
    });

namespace {
[[maybe_unused]] const bool gRegistered = [] {
    ATHRegisterComponent(platform::Class::named("OVFeedbackComponent"));
    return true;
}();
}  // namespace

nlohmann::json OVFeedbackComponent::__ath_midwareConfigurationForIATHMidFeedback() {
    return {{"appId", OVFeedbackAppId}, {"appVersion", ATHDeviceModel::appVersion()}};
}

std::shared_ptr<OVFeedbackInterfaces> OVFeedbackComponent::executor() {
    std::any v = ATHContext::componentExecutorFor(kOVFeedbackInterfacesProtocol, true);
    auto* obj = std::any_cast<platform::ObjectPtr>(&v);
    return obj ? std::dynamic_pointer_cast<OVFeedbackInterfaces>(*obj) : nullptr;
}

void OVFeedbackComponent::initWithContext(ATHContext*) {
    auto mid = std::dynamic_pointer_cast<IATHMidFeedback>(ATHContext::midwareForProtocol("IATHMidFeedback"));
    if (mid) mid->setDataSource(std::dynamic_pointer_cast<ATHMidFeedbackDataSource>(shared_from_this()));
}

std::int64_t OVFeedbackComponent::feedbackUserId() {
    const std::uint64_t uid = OVLoginManager::sharedInstance()->uid();
    OVLogInfo("FeedbackComponent", "uid = " + std::to_string(uid));
    return static_cast<std::int64_t>(uid);
}

std::vector<std::string> OVFeedbackComponent::collectFiles(const std::optional<std::vector<std::string>>& photos,
                                                           std::string* helperArchive) {
    std::vector<std::string> files;
    if (auto logger = ATHContext::serviceForProtocolAs<IATHLoggerService>("IATHLoggerService"))
        files = logger->sortedLogFiles().value_or(std::vector<std::string>{});
    OVLogInfo("FeedbackComponent", "sortedLogFiles: " + joined(files));
    const std::string engineDir = OVVoltaneManager::sharedManager()->logDirectory();
    OVLogInfo("FeedbackComponent", "voltaneLogDirectory: " + engineDir);
    const auto engineFiles = engineDir.empty() ? std::vector<std::string>{} : OVFileUtils::filesInDirectory(engineDir);
    OVLogInfo("FeedbackComponent", "voltaneLogFiles: " + joined(engineFiles));
    files.insert(files.end(), engineFiles.begin(), engineFiles.end());
    const std::string helperDir = OVVoltaneCaptureManager::sharedManager()->captureHelperLogDirectory();
    OVLogInfo("FeedbackComponent", "captureHelperLogDirectory: " + helperDir);
    if (!helperDir.empty()) {
        if (auto helperZip = OVFileUtils::tempZipPathForName("OrvaneCaptureHelper")) {
            const bool ok = OVFileUtils::createZipFileAtPath(*helperZip, OVFileUtils::filesInDirectory(helperDir));
            OVLogInfo("FeedbackComponent", "createZipFileAtPath: " + *helperZip + ", result: " + std::to_string(ok));
            if (ok) {
                files.push_back(*helperZip);
                if (helperArchive) *helperArchive = *helperZip;
            }
        }
    }
    if (photos) files.insert(files.end(), photos->begin(), photos->end());
    return files;
}

void OVFeedbackComponent::postComment(const std::string& comment, const std::string& contact,
                                      const std::optional<std::vector<std::string>>& photos,
                                      std::function<void(bool)> callback) {
    OVLogInfo("FeedbackComponent", "comment = " + comment + ", contact = " + contact +
                                       ", photos = " + (photos ? joined(*photos) : std::string("(null)")));
    const auto zipPath = OVFileUtils::tempZipPathForName("feedback");
    OVLogInfo("FeedbackComponent", "feedback zipPath: " + zipPath.value_or("(null)"));
    std::string helperArchive;
    const auto files = collectFiles(photos, &helperArchive);
    OVLogInfo("FeedbackComponent", "All files: " + joined(files));
    const bool zipped = zipPath && OVFileUtils::createZipFileAtPath(*zipPath, files);
    OVLogInfo("FeedbackComponent",
              "createZipFileAtPath: " + zipPath.value_or("(null)") + ", result: " + std::to_string(zipped));
    if (!helperArchive.empty()) OVFileUtils::removeFile(helperArchive);
    auto mid = std::dynamic_pointer_cast<IATHMidFeedback>(ATHContext::midwareForProtocol("IATHMidFeedback"));
    if (!mid) {
        if (zipped) OVFileUtils::removeFile(*zipPath);
        if (callback) callback(false);
        return;
    }
    const std::optional<std::string> sent = zipped ? zipPath : std::nullopt;
    mid->postComment(comment, contact, sent, [callback, sent](bool ok) {
        if (callback) callback(ok);
        if (sent) OVFileUtils::removeFile(*sent);
        OVLogInfo("FeedbackComponent", "postComment result: " + std::to_string(ok));
    });
}
