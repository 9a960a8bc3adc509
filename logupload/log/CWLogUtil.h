#pragma once
// Helpers of the log SDK: its working queue, JSON shortcuts, the mappings to
// and from the rolling file logger's levels, flags and messages, and paths.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/logging/ATHLogMessage.h"
#include "logupload/log/CWLogTypes.h"
#include "platform/dispatch/DispatchQueue.h"

// A rolling-file-logger message made by the SDK: it carries the SDK's tag
// object, which the file loggers use to pick their module's lines.
class CWDDLogMessage : public ATHLogMessage {
public:
    CWDDLogMessage(std::string message, std::uint64_t level, std::uint64_t flag, const std::string& file,
                   std::string function, std::uint64_t line, std::shared_ptr<CWLogMessageTag> tag,
                   std::optional<Clock::time_point> timestamp);
    ~CWDDLogMessage();
    CWDDLogMessage(const CWDDLogMessage&) = delete;
    CWDDLogMessage& operator=(const CWDDLogMessage&) = delete;

    const std::shared_ptr<CWLogMessageTag> cwTag;
};

class CWLogUtil {
public:
    static std::shared_ptr<platform::DispatchQueue> workingQueue();

    static std::optional<std::vector<std::uint8_t>> data2json(const nlohmann::json& object, bool pretty = false);
    static std::optional<std::string> data2jsonString(const nlohmann::json& object, bool pretty = false);
    static std::string dic2json(const nlohmann::json& dictionary);
    static std::string array2json(const nlohmann::json& array);
    static std::optional<nlohmann::json> json2dic(const std::optional<std::vector<std::uint8_t>>& data);
    static std::optional<nlohmann::json> json2array(const std::optional<std::vector<std::uint8_t>>& data);

    static std::uint64_t cw2ddLevel(std::uint64_t level);
    static std::uint64_t dd2cwLevel(std::uint64_t level);
    static std::uint64_t cw2ddFlag(std::uint64_t flag);
    static std::uint64_t dd2cwFlag(std::uint64_t flag);
    // The tag object travels unchanged into the logger message.
    static std::shared_ptr<CWLogMessageTag> cw2ddTag(std::shared_ptr<CWLogMessageTag> tag) { return tag; }
    // The SDK's tag of a logger message, or nullptr when it has none.
    static std::shared_ptr<CWLogMessageTag> dd2cwTag(const ATHLogMessage& message);
    static std::shared_ptr<const ATHLogMessage> cw2ddMessage(const CWLogMessage& message);
    static std::shared_ptr<CWLogMessage> dd2cwMessage(const ATHLogMessage& message);

    static std::filesystem::path documentPath();
    static std::filesystem::path cachePath();
    static std::filesystem::path documentPathForFile(const std::string& name);
    static std::filesystem::path cachePathForFile(const std::string& name);
    static bool isFileExists(const std::string& path);
    static bool isDirExists(const std::string& path);
    static std::uint64_t sizeOfFile(const std::string& path);
    static bool createDirForPath(const std::string& path, std::optional<platform::Error>* error = nullptr);
    static bool removeDirForPath(const std::string& path, std::optional<platform::Error>* error = nullptr);

    // Local time of a wall-clock instant in a date pattern whose "YYYY" is the
    // week-based year (the server names archives that way).
    static std::string formatDate(CWLogMessage::Clock::time_point t, const std::string& pattern);
};
