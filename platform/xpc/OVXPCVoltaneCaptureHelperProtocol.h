#pragma once
// What the capture helper offers the application over their socket: every
// request answers through its reply, which may run on another thread than
// the one that asked. Regions are X11 root coordinates (origin top left,
// pixels), as the screen capture records them.

#include <functional>
#include <string>

#include "platform/xpc/OVXPCMessage.h"

class OVXPCVoltaneCaptureHelperProtocol {
public:
    virtual ~OVXPCVoltaneCaptureHelperProtocol() = default;

    // Joins the room as the record's sub-uid and publishes `region`; true once
    // it does, false when the join or the capture failed.
    virtual void startScreenRecordWithRequiredInfo(const OVXPCVoltaneRequiredInfo& info, const OVXPCRect& region,
                                                   std::function<void(bool)> reply) = 0;
    // Closes the share and leaves the room.
    virtual void closeScreenRecordWithReply(std::function<void()> reply) = 0;
    virtual void stopScreenRecordWithReply(std::function<void(bool)> reply) = 0;
    virtual void pauseScreenRecordWithReply(std::function<void(bool)> reply) = 0;
    virtual void resumeScreenRecordWithReply(std::function<void(bool)> reply) = 0;
    virtual void updateScreenRecordRegion(const OVXPCRect& region, std::function<void(bool)> reply) = 0;
    virtual void getLogDirectoryWithReply(std::function<void(std::string)> reply) = 0;
    // A connectivity check: the same text in upper case. Optional.
    virtual void upperCaseString(const std::string& text, std::function<void(std::string)> reply) {
        (void)text;
        (void)reply;
    }
};
