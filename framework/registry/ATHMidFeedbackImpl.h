#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

#include "framework/registry/ATHContext.h"
#include "framework/registry/IATHMidFeedback.h"
#include "platform/objc/Object.h"

// The feedback middleware: one multipart POST to "<endpoint>/userFeedback"
// with the record as part "nzq" and the zip as part "file".
class ATHMidFeedbackImpl : public platform::Object, public ATHMidware, public IATHMidFeedback {
public:
    static constexpr const char* kPath = "/userFeedback";

    // Setting: scheme and host of the feedback service ("https://host").
    static void setEndpoint(std::string baseUrl);
    static std::string endpoint();
    // An upload ends as failed after this long without a byte sent or
    // received (a service that holds the request); a slow upload that keeps
    // moving has no bound. Settable for tests.
    static constexpr std::chrono::milliseconds kIdleTimeout{60000};
    static void setIdleTimeout(std::chrono::milliseconds timeout);

    void initWithContext(ATHContext* context, const nlohmann::json& configuration) override;
    void postComment(const std::string& comment, const std::string& contact, const std::optional<std::string>& zipPath,
                     std::function<void(bool)> completion) override;
    std::shared_ptr<ATHMidFeedbackDataSource> dataSource() override;
    void setDataSource(const std::shared_ptr<ATHMidFeedbackDataSource>& source) override;

    std::string appId();
    void setAppId(std::string v);
    std::string appVersion();
    void setAppVersion(std::string v);

    // The JSON record sent as part "nzq".
    nlohmann::json feedbackRecord(const std::string& comment, const std::string& contact);

    // Zips files (stored by their file names) into `zipPath` with minizip.
    // Returns false when the archive could not be written; unreadable
    // inputs are skipped.
    static bool zipFiles(const std::vector<std::string>& files, const std::string& zipPath);

private:
    std::mutex mutex_;
    std::weak_ptr<ATHMidFeedbackDataSource> dataSource_;
    std::string appId_;
    std::string appVersion_;
};
