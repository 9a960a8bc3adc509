#pragma once
// The feedback component: collects the application's, the media engine's
// and the capture helper's log files into one archive and hands comment,
// contact and archive to the feedback middleware, which uploads them. The
// component framework makes it when the feedback page first asks for
// "OVFeedbackInterfaces"; it is the middleware's source of the user id.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/registry/ATHContext.h"
#include "framework/registry/IATHMidFeedback.h"
#include "platform/objc/Object.h"

inline constexpr const char* OVFeedbackAppId = "orvane-mac";
inline constexpr const char* kOVFeedbackInterfacesProtocol = "OVFeedbackInterfaces";

// The feedback operation: comment, contact, photo paths and a callback
// with the upload's success.
class IFeedbackInterfaces {
public:
    virtual ~IFeedbackInterfaces() = default;
    virtual void postComment(const std::string& comment, const std::string& contact,
                             const std::optional<std::vector<std::string>>& photos,
                             std::function<void(bool)> callback) = 0;
};

class OVFeedbackInterfaces : public IFeedbackInterfaces {};

class OVFeedbackComponent : public platform::Object,
                            public ATHComponent,
                            public ATHMidFeedbackDataSource,
                            public OVFeedbackInterfaces,
                            public std::enable_shared_from_this<OVFeedbackComponent> {
public:
    static const char* componentName() { return "OVFeedbackComponent"; }
    static int loadType() { return ATHLoadOnDemand; }
    static unsigned loadPriority() { return 1; }
    static nlohmann::json __ath_midwareConfigurationForIATHMidFeedback();
    // The framework's instance (made on first use), as the page reaches it.
    static std::shared_ptr<OVFeedbackInterfaces> executor();

    void initWithContext(ATHContext* context) override;
    std::int64_t feedbackUserId() override;
    void postComment(const std::string& comment, const std::string& contact,
                     const std::optional<std::vector<std::string>>& photos,
                     std::function<void(bool)> callback) override;
    // The files the archive holds, in order (application logs newest first,
    // media-engine logs, the capture helper's zipped logs, photos), and the
    // helper archive made for it (empty when none).
    static std::vector<std::string> collectFiles(const std::optional<std::vector<std::string>>& photos,
                                                 std::string* helperArchive);
};
