#pragma once
// The update check: a signed form POST to the update service and its
// answer, which offers a normal update (update now, or ignore this version)
// or a forced one (update now, then quit). Ignored versions are remembered
// in user defaults and not offered again by the silent check at launch.
// The model and the answer's reading live with the common pieces (no
// interface); the check and its alerts with the application shell.

#include <cstdint>
#include <optional>
#include <string>

class QMessageBox;

#include <nlohmann/json.hpp>

#include "platform/net/HttpClient.h"

class OVUpdateInfo {
public:
    static constexpr const char* kAppId = "OrvaneMac";
    static constexpr const char* kPath = "/api/check/OrvaneMac/check4update";

    std::optional<std::string> apkUri, cdn, configPath, discription, fullConfigPath, hashsStr, rpath, targetVersion;
    std::int64_t force = 0, isSilentDownload = 0, ruleId = 0, updateMode = 0;

    static OVUpdateInfo initWithDictionary(const nlohmann::json& data);
    nlohmann::json toDictionary() const;

    // Sends the request; an answer with an update shows its alert and makes
    // the menu's update item usable.
    static void check4Update(bool manual);
    // The signed request of one check made at the timestamp for the version,
    // to the configured service.
    static platform::HttpRequest checkRequest(const std::string& timestamp, const std::string& version);
    static void alertWithUpdateInfo(const OVUpdateInfo& info, bool manual);
    static void alertWithForceUpdateInfo(const OVUpdateInfo& info, bool manual);
    // Handles one answer body (the request's completion).
    static void handleAnswer(const std::string& body, bool manual);
    // Reads an answer body (below).
    static struct OVUpdateAnswer readAnswer(const std::string& body);
    // The request's parameters at this moment ("yyyyMMddHHmmss" local time).
    static std::string signature(const std::string& timestamp, const std::string& key);
    // The alert shown last (null once answered).
    static QMessageBox* lastAlert();
    // How many checks have finished on the main queue (answer handled or
    // failure logged), so a caller can wait for one to end.
    static int checksFinished();
};

// An answer body as read: its code (0 when absent; a text of digits counts
// as its number) and, for code 0 with a "data" object, the offer; no code
// for a body that is not a JSON object.
struct OVUpdateAnswer {
    std::optional<std::int64_t> code;
    std::optional<OVUpdateInfo> info;
};
