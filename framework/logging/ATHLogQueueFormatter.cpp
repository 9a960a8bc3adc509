#include "framework/logging/ATHLogQueueFormatter.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <typeinfo>

#include "platform/dispatch/DispatchQueue.h"

namespace {

// The shared pools whose label says nothing about the work: a line logged on
// one of them is named by its thread. The background pool is not among them;
// its label names its lines like any queue's label.
bool givesWayToThreadName(const std::string& label) {
    static const char* const kLabels[] = {
        "orvane.root.low-priority",
        "orvane.root.default-priority",
        "orvane.root.high-priority",
        "orvane.root.low-overcommit-priority",
        "orvane.root.default-overcommit-priority",
        "orvane.root.high-overcommit-priority",
        "orvane.root.default-qos.overcommit",
    };
    for (const char* l : kLabels)
        if (label == l) return true;
    return false;
}

}  // namespace

ATHLogQueueFormatter::ATHLogQueueFormatter(uint64_t mode) : mode_(mode) {
    replacements_[std::string(platform::DispatchQueue::kMainQueueLabel)] = "main";
}

void ATHLogDateFormatter::setTimeZone(std::string name, int offsetSeconds) {
    timeZoneName_ = std::move(name);
    timeZoneOffset_ = offsetSeconds;
}

std::string ATHLogDateFormatter::stringFromDate(std::chrono::system_clock::time_point date) const {
    using namespace std::chrono;
    const auto shifted = date + seconds(timeZoneOffset_);
    const auto sinceEpoch = duration_cast<milliseconds>(shifted.time_since_epoch()).count();
    long long ms = sinceEpoch % 1000;
    long long secs = sinceEpoch / 1000;
    if (ms < 0) {
        ms += 1000;
        secs -= 1;
    }
    const std::time_t t = static_cast<std::time_t>(secs);
    std::tm tm{};
    gmtime_r(&t, &tm);
    auto number = [](std::string& out, long long v, size_t width) {
        std::string digits = std::to_string(v);
        if (digits.size() < width) out.append(width - digits.size(), '0');
        out += digits;
    };
    std::string out;
    for (size_t i = 0; i < dateFormat.size();) {
        const char c = dateFormat[i];
        if (c == '\'') {
            const size_t close = dateFormat.find('\'', i + 1);
            if (close == i + 1) {
                out += '\'';  // '' is a quote
                i += 2;
                continue;
            }
            out += dateFormat.substr(i + 1, close == std::string::npos ? std::string::npos : close - i - 1);
            i = close == std::string::npos ? dateFormat.size() : close + 1;
            continue;
        }
        size_t n = 1;
        while (i + n < dateFormat.size() && dateFormat[i + n] == c) ++n;
        switch (c) {
            case 'y':
                if (n == 2)
                    number(out, (tm.tm_year + 1900) % 100, 2);
                else
                    number(out, tm.tm_year + 1900, n);
                break;
            case 'M':
                number(out, tm.tm_mon + 1, n);
                break;
            case 'd':
                number(out, tm.tm_mday, n);
                break;
            case 'H':
                number(out, tm.tm_hour, n);
                break;
            case 'm':
                number(out, tm.tm_min, n);
                break;
            case 's':
                number(out, tm.tm_sec, n);
                break;
            case 'S': {
                // Fractions: the first n digits of the milliseconds.
                std::string frac;
                number(frac, ms, 3);
                frac.resize(n, '0');
                out += frac;
                break;
            }
            case 'Z': {
                const int off = timeZoneOffset_ < 0 ? -timeZoneOffset_ : timeZoneOffset_;
                out += timeZoneOffset_ < 0 ? '-' : '+';
                number(out, off / 3600, 2);
                number(out, (off % 3600) / 60, 2);
                break;
            }
            default:
                out.append(n, c);
                break;
        }
        i += n;
    }
    return out;
}

std::shared_ptr<ATHLogDateFormatter> ATHLogQueueFormatter::createDateFormatter() {
    auto formatter = std::make_shared<ATHLogDateFormatter>();
    configureDateFormatter(*formatter);
    return formatter;
}

void ATHLogQueueFormatter::configureDateFormatter(ATHLogDateFormatter& formatter) {
    formatter.behavior104 = true;
    formatter.dateFormat = "yyyy-MM-dd HH:mm:ss:SSS(Z)";
    formatter.locale = "en_US_POSIX";
    // China has kept UTC+8 without daylight saving since 1991.
    formatter.setTimeZone("Asia/Shanghai", 8 * 3600);
    formatter.calendar = "gregorian";
}

std::string ATHLogQueueFormatter::dateFormatterKey() const {
    // Named after the object's own class, known only once it is built.
    std::call_once(keyOnce_, [this] {
        int status = 0;
        const char* mangled = typeid(*this).name();
        std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
        key_ = std::string(status == 0 && name ? name.get() : mangled) + "_NSDateFormatter";
    });
    return key_;
}

std::string ATHLogQueueFormatter::stringFromDate(std::chrono::system_clock::time_point date) {
    if (mode_ == 1) {
        std::call_once(dateFormatterOnce_, [this] { dateFormatter_ = createDateFormatter(); });
        return dateFormatter_->stringFromDate(date);
    }
    // Each thread keeps its own, created on first use there.
    thread_local std::map<std::string, std::shared_ptr<ATHLogDateFormatter>> perThread;
    auto& formatter = perThread[dateFormatterKey()];
    if (!formatter) formatter = createDateFormatter();
    return formatter->stringFromDate(date);
}

std::optional<std::string> ATHLogQueueFormatter::replacementStringForQueueLabel(const std::string& label) {
    std::lock_guard<std::mutex> lock(replacementsMutex_);
    auto it = replacements_.find(label);
    if (it == replacements_.end()) return std::nullopt;
    return it->second;
}

void ATHLogQueueFormatter::setReplacementString(std::optional<std::string> replacement, const std::string& label) {
    std::lock_guard<std::mutex> lock(replacementsMutex_);
    if (replacement)
        replacements_[label] = *replacement;
    else
        replacements_.erase(label);
}

std::string ATHLogQueueFormatter::queueThreadLabelForLogMessage(const ATHLogMessage& message) {
    std::optional<std::string> label;
    // A queue's label counts even when it is empty; only one of the listed
    // shared pools, or no queue at all, leaves the line to the thread's name.
    const bool hasQueueLabel = message.onQueue || !message.queueLabel.empty();
    if (hasQueueLabel && !givesWayToThreadName(message.queueLabel)) {
        label = message.queueLabel;
    } else if (!message.threadName.empty()) {
        label = message.threadName;
    }
    std::string result;
    if (label) {
        result = replacementStringForQueueLabel(*label).value_or(*label);
    } else {
        result = message.threadID;
    }
    const uint64_t maxLen = maxQueueLength_, minLen = minQueueLength_;
    if (maxLen != 0 && result.size() > maxLen) {
        result.resize(maxLen);
    } else if (result.size() < minLen) {
        result.append(minLen - result.size(), ' ');
    }
    return result;
}

std::optional<std::string> ATHLogQueueFormatter::formatLogMessage(const ATHLogMessage& message) {
    if (message.noFormatter) return "[" + message.tag + "] " + message.message;
    std::string out;
    out.reserve(64 + message.message.size());
    out += message.timestamp ? stringFromDate(*message.timestamp) : std::string();
    out += " [";
    out += queueThreadLabelForLogMessage(message);
    out += "] [";
    out += message.file;
    out += "(line:";
    out += std::to_string(message.line);
    out += ")] [";
    out += message.tag;
    out += "] ";
    out += message.message;
    return out;
}

std::optional<std::string> ATHLogMultiFormatter::formatLogMessage(const ATHLogMessage& message) {
    std::optional<std::string> line;
    queue_->sync([&] {
        line = message.message;
        for (const auto& f : *formatters_) {
            line = f->formatLogMessage(logMessageForLine(*line, message));
            if (!line) return;
        }
    });
    return line;
}

ATHLogMessage ATHLogMultiFormatter::logMessageForLine(const std::string& line, const ATHLogMessage& original) {
    return original.withMessage(line);
}

void ATHLogMultiFormatter::addFormatter(std::shared_ptr<ATHLogFormatter> formatter) {
    queue_->async([list = formatters_, formatter = std::move(formatter)] { list->push_back(formatter); });
}

void ATHLogMultiFormatter::removeFormatter(const std::shared_ptr<ATHLogFormatter>& formatter) {
    queue_->async([list = formatters_, formatter] {
        list->erase(std::remove(list->begin(), list->end(), formatter), list->end());
    });
}

void ATHLogMultiFormatter::removeAllFormatters() {
    queue_->async([list = formatters_] { list->clear(); });
}

std::vector<std::shared_ptr<ATHLogFormatter>> ATHLogMultiFormatter::formatters() {
    List copy;
    queue_->sync([&] { copy = *formatters_; });
    return copy;
}

bool ATHLogMultiFormatter::isFormattingWithFormatter(const std::shared_ptr<ATHLogFormatter>& formatter) {
    bool found = false;
    queue_->sync([&] { found = std::find(formatters_->begin(), formatters_->end(), formatter) != formatters_->end(); });
    return found;
}
