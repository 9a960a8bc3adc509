#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// Flag bits: the kind of a line. An appender receives a line when its level
// mask AND the line's flag is not zero.
enum : uint64_t {
    ATHLogFlagError = 1,
    ATHLogFlagWarning = 2,
    ATHLogFlagInfo = 4,
    ATHLogFlagVerbose = 16,
};
inline constexpr uint64_t ATHLogLevelAll = ~uint64_t{0};

// From a source path: the last component up to its last ".", or the whole
// component when it has none. nullptr in, std::nullopt out. `copy` is kept
// for interface parity: the result is always an owning string here.
std::optional<std::string> ATHExtractFileNameWithoutExtension(const char* path, bool copy);

// One log line as handed to appenders; never changed after creation.
class ATHLogMessage {
public:
    using Clock = std::chrono::system_clock;

    ATHLogMessage(std::string message, uint64_t level, uint64_t flag, const char* file, std::string function,
                  uint64_t line, std::string tag, std::optional<Clock::time_point> timestamp = std::nullopt);

    // A direct line: level 7, flag info, no time stamp, file or thread data;
    // formatters print only the tag and the text.
    ATHLogMessage(std::string message, std::string tag);

    // A copy whose text is `line` (used when chaining formatters).
    ATHLogMessage withMessage(std::string line) const;

    std::string message;
    uint64_t level = 0;
    uint64_t flag = 0;
    std::string file;
    std::string fileName;
    std::string function;
    uint64_t line = 0;
    std::string tag;
    std::optional<Clock::time_point> timestamp;
    std::string threadID;
    std::string threadName;
    std::string queueLabel;
    // A dispatch queue (the main one included) was current at creation, so
    // queueLabel is its label even when that is empty; a plain thread runs
    // none.
    bool onQueue = false;
    bool noFormatter = false;
};

using ATHLogMessagePtr = std::shared_ptr<const ATHLogMessage>;
