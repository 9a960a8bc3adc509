#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "framework/logging/ATHLogAbstractAppender.h"

// Appender that keeps every line it is given, formatted by its formatter.
class RecordingAppender : public ATHLogAbstractAppender {
public:
    explicit RecordingAppender(std::string name = "test.recorder") : ATHLogAbstractAppender(std::move(name)) {}
    void logMessage(const ATHLogMessage& message) override {
        auto line = ATHApplyFormatter(currentFormatter().get(), message);
        std::lock_guard<std::mutex> lock(mutex_);
        if (line) lines_.push_back(line->text);
        raw_.push_back(message.message);
    }
    std::vector<std::string> raw() {
        std::lock_guard<std::mutex> lock(mutex_);
        return raw_;
    }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> raw_;
    std::vector<std::string> lines_;
};

// Keeps the text of every line it is given. It needs no hop to the logging
// queue to be added, so it can be added while that queue is held up.
class TextAppender : public ATHLogAppender {
public:
    void logMessage(const ATHLogMessage& message) override {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(message.message);
    }
    std::shared_ptr<ATHLogFormatter> logFormatter() override { return nullptr; }
    void setLogFormatter(std::shared_ptr<ATHLogFormatter>) override {}
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Keeps every line it is given with its module tag, as (tag, text).
class TaggedTextAppender : public ATHLogAppender {
public:
    void logMessage(const ATHLogMessage& message) override {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.emplace_back(message.tag, message.message);
    }
    std::shared_ptr<ATHLogFormatter> logFormatter() override { return nullptr; }
    void setLogFormatter(std::shared_ptr<ATHLogFormatter>) override {}
    std::vector<std::pair<std::string, std::string>> lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> lines_;
};
