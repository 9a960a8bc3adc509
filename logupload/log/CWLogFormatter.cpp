#include "logupload/log/CWLogFormatter.h"

#include "logupload/log/CWLogUtil.h"

std::shared_ptr<CWLogFormatter> CWLogFormatter::defaultFormatter() {
    static const auto f = std::make_shared<CWLogFormatter>();
    return f;
}

std::optional<std::string> CWLogFormatter::flagDesc(std::uint64_t flag) {
    switch (flag) {
        case CWLogFlagError:
            return "Error";
        case CWLogFlagWarning:
            return "Warning";
        case CWLogFlagInfo:
            return "Info";
        case CWLogFlagDebug:
            return "Debug";
        case CWLogFlagVerbose:
            return "Verbose";
        default:
            return std::nullopt;
    }
}

std::optional<std::string> CWLogFormatter::cwFormatLogMessage(const std::shared_ptr<CWLogMessage>& m) {
    if (!m) return std::nullopt;
    std::string out;
    if (m->seqId != 0) out += "#" + std::to_string(m->seqId);
    const std::string date = CWLogUtil::formatDate(m->timestamp, kDatePattern);
    if (!date.empty()) out += " " + date;
    if (auto level = flagDesc(m->flag)) out += " " + *level;
    if (m->module && !m->module->name().empty()) out += " [" + m->module->name() + "]";
    if (!m->tag.empty()) out += " [" + m->tag + "]";
    if (!m->function.empty()) out += " <" + m->function + ":" + std::to_string(m->line) + ">";
    if (!m->message.empty()) out += " " + m->message;
    if (out.empty()) return std::nullopt;
    return out;
}

std::optional<std::string> CWLogDDFormatter::formatLogMessage(const ATHLogMessage& message) {
    auto cw = CWLogUtil::dd2cwMessage(message);
    if (!cw || !cwLogFormatter_) return std::nullopt;
    return cwLogFormatter_->cwFormatLogMessage(cw);
}
