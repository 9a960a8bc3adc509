#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

#include "framework/nimbo/Nimbo.h"

// The platform side of the remote configuration client: JSON request body
// and answer, HTTP POST with a 6-second time-out, and the last good answer
// per store key in the standard user defaults.
class IOSAdapter : public nimbo::PlatformAdapter {
public:
    static constexpr std::chrono::milliseconds kTimeout{6000};

    IOSAdapter();

    std::string osType() override { return "ios"; }
    std::string clientId() override;
    void storeConfigs(const std::string& storeKey, const std::map<std::string, std::string>& configs) override;
    bool loadConfigs(const std::string& storeKey, std::map<std::string, std::string>& configs) override;
    int32_t parseModule(int32_t code, std::string& response, std::map<std::string, std::string>& configs) override;
    std::string parseRequestBody(const std::string& module, const std::map<std::string, std::string>& params) override;
    void asyncPOST(const std::string& url, const std::map<std::string, std::string>& headers, const std::string& body,
                   nimbo::ResponseFunction response) override;
    void stop() override {}

    // The user-defaults key of a store key (lower-cased).
    static std::string storageKey(const std::string& storeKey);

private:
    // The last request's body and what it was built from: the media engine
    // asks again and again with the same profile, and writing the JSON text
    // anew was a large part of each query.
    std::mutex bodyMutex_;
    bool hasBody_ = false;
    std::string bodyModule_;
    std::map<std::string, std::string> bodyParams_;
    std::string body_;
};
