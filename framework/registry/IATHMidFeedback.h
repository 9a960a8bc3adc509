#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class ATHMidFeedbackDataSource {
public:
    virtual ~ATHMidFeedbackDataSource() = default;
    virtual int64_t feedbackUserId() = 0;
};

// Uploads a user's feedback with a zip file of logs.
class IATHMidFeedback {
public:
    virtual ~IATHMidFeedback() = default;
    // Returns at once; the completion (may be empty) runs on the main queue:
    // true only for a 204 or 206 reply.
    virtual void postComment(const std::string& comment, const std::string& contact,
                             const std::optional<std::string>& zipPath, std::function<void(bool)> completion) = 0;
    virtual std::shared_ptr<ATHMidFeedbackDataSource> dataSource() = 0;
    virtual void setDataSource(const std::shared_ptr<ATHMidFeedbackDataSource>& source) = 0;
};
