#pragma once
// The session's log lines: "<operation> <message>" under the tag "MeetingRoom".
#include "framework/logging/ATHLogger.h"

#define MLOG_INFO(op, format, ...) ATHLogInfo("MeetingRoom", "%s " format, op, ##__VA_ARGS__)
#define MLOG_WARN(op, format, ...) ATHLogWarn("MeetingRoom", "%s " format, op, ##__VA_ARGS__)
#define MLOG_ERROR(op, format, ...) ATHLogError("MeetingRoom", "%s " format, op, ##__VA_ARGS__)
