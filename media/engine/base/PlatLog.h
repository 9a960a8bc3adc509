#pragma once

#include <cstdint>

// Levels and modules of the media engine log.
enum LogLevel : int {
    LOG_TRACE = 0,
    LOG_DEBUG = 1,
    LOG_INFO = 2,
    LOG_WARN = 3,
    LOG_ERROR = 4,
    LOG_ASSERT = 5,
    LOG_RELEASE = 10,
};

enum LogModule : int {
    LOG_MODULE_SDK = 100,
    LOG_MODULE_AUDIO = 101,
    LOG_MODULE_VIDEO = 102,
    LOG_MODULE_TRANS = 103,
    LOG_MODULE_OTHER = 104,
    LOG_MODULE_LOGCTRL = 105,
    LOG_MODULE_RECORD = 106,
};

// Formats the message (cut to 2046 characters) and queues it on the media
// engine log, when the log runs and the level passes its threshold; the
// arguments are not formatted otherwise.
void PlatLog(LogLevel level, LogModule module, const char* tag, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
