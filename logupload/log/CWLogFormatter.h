#pragma once
// Turns a log message into one text line:
//   "#<seq> <YYYY/MM/dd HH:mm:ss:SSS> <Level> [<module>] [<tag>] <<function>:<line>> <text>"
// each piece only when it has something to say. CWLogDDFormatter bridges it to
// the rolling file logger's formatter interface.

#include <memory>
#include <optional>
#include <string>

#include "framework/logging/ATHLogAppender.h"
#include "logupload/log/CWLogTypes.h"

class CWLogFormatterProtocol {
public:
    virtual ~CWLogFormatterProtocol() = default;
    virtual std::optional<std::string> cwFormatLogMessage(const std::shared_ptr<CWLogMessage>& message) = 0;
};

class CWLogFormatter : public CWLogFormatterProtocol {
public:
    static constexpr const char* kDatePattern = "YYYY/MM/dd HH:mm:ss:SSS";
    static std::shared_ptr<CWLogFormatter> defaultFormatter();
    std::optional<std::string> cwFormatLogMessage(const std::shared_ptr<CWLogMessage>& message) override;
    static std::optional<std::string> flagDesc(std::uint64_t flag);
};

class CWLogDDFormatter : public ATHLogFormatter {
public:
    explicit CWLogDDFormatter(std::shared_ptr<CWLogFormatterProtocol> formatter)
        : cwLogFormatter_(std::move(formatter)) {}
    std::optional<std::string> formatLogMessage(const ATHLogMessage& message) override;
    const std::shared_ptr<CWLogFormatterProtocol>& cwLogFormatter() const { return cwLogFormatter_; }

private:
    std::shared_ptr<CWLogFormatterProtocol> cwLogFormatter_;
};
