#pragma once
// The application's side of the capture helper: starts the helper program on
// first use and keeps one connection to it while the room stays joined,
// holds the share state (0 idle, 1 starting, 2 sharing), sends the share
// requests, answers the helper's token requests, remembers the helper's log
// directory per application version, and lists the shareable displays and
// windows.
//
// Requests are made on the main thread. Replies, the end of the connection
// and the helper's token requests run on the connection's private queue;
// the reply blocks are called there, so callers hop to the main thread
// before touching the interface.

#include <atomic>
#include <cstdint>
#include <map>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/sharing/OVVoltaneActiveWindowInfo.h"
#include "platform/xpc/OVXPCConnection.h"
#include "platform/xpc/OVXPCMessage.h"
#include "platform/xpc/OVXPCVoltaneCaptureProtocol.h"
#include "platform/dispatch/DispatchQueue.h"

class OVVoltaneCaptureManager : public OVXPCVoltaneCaptureProtocol,
                                public std::enable_shared_from_this<OVVoltaneCaptureManager> {
public:
    static constexpr const char* kServiceName = "com.Orvane.OrvaneMac.CaptureHelper";
    static constexpr const char* kLogTag = "VoltaneCaptureManager";

    using BoolReply = std::function<void(bool)>;
    // Where the start record and the window list come from: the signed-in
    // user's sub-uid and media token, the joined room's id, and the media
    // engine's list of shareable windows. The room's owner sets them; unset
    // ones give empty values.
    struct Sources {
        std::function<std::string()> subUid;
        std::function<std::string()> token;
        std::function<std::string()> roomId;
        std::function<nlohmann::json()> windows;
    };

    static std::shared_ptr<OVVoltaneCaptureManager> sharedManager();
    // Replaces the shared manager by a fresh one, which knows no helper log
    // directory until it reads user defaults (tests).
    static void resetSharedManager();
    // A manager of its own (tests).
    static std::shared_ptr<OVVoltaneCaptureManager> create();
    ~OVVoltaneCaptureManager() override;

    void setSources(Sources sources);
    // The helper program (default: "OrvaneCaptureHelper" beside this program)
    // and environment entries added for it.
    void setHelperProgram(std::string path, std::vector<std::string> environment = {});

    bool hasEnalbedXPCService() const { return enabled_.load(); }
    unsigned recordStatus() const { return recordStatus_.load(); }

    // ---- share requests ----
    void startScreenRecordWithRegion(const OVXPCRect& region, BoolReply reply);
    void closeScreenRecord();
    void stopScreenRecordWithReply(BoolReply reply);
    void pauseScreenRecordWithReply(BoolReply reply);
    void resumeScreenRecordWithReply(BoolReply reply);
    void updateScreenRecordRegion(const OVXPCRect& region, BoolReply reply);
    // Ends the connection (the helper then leaves the room) and returns the
    // state to idle. Called when the room is left and when the connection ends.
    void disableXPCService();

    // The record sent with the next start, refreshed from the sources.
    OVXPCVoltaneRequiredInfo xpcVoltaneRequiredInfo();

    // ---- asked by the helper ----
    void getTokenWithReply(std::function<void(std::string)> reply) override;

    // ---- the helper's log directory ----
    static std::string logDirectoryDefaultsKey();
    // The directory the helper last reported (empty when it never did). The
    // first report of a run is kept; later ones are ignored.
    std::string captureHelperLogDirectory() const;
    void setCaptureHelperLogDirectory(std::string path);

    // ---- shareable windows ----
    std::vector<OVVoltaneActiveWindowInfo> activeWindows();
    std::vector<OVVoltaneActiveWindowInfo> fullScreenWindows();
    std::vector<OVVoltaneActiveWindowInfo> activeWindowsForFullScreen(bool fullScreen);

    // A connectivity check: the helper's answer to "hello".
    void upperCaseString(std::function<void(std::string)> done);

    // The helper's process id while a connection stands (-1 otherwise).
    int helperProcessId() const;

private:
    OVVoltaneCaptureManager();
    std::shared_ptr<OVXPCConnection> connectionToService();
    // The connection while requests may be sent, else nothing.
    std::shared_ptr<OVXPCConnection> remoteObject();
    void p_enableXPCService();
    void p_invalidateXPCService();
    void p_setCaptureHelperLogDirectory();
    void sendBoolRequest(OVXPCMethod method, OVXPCConnection::Fields fields, const char* logFormat, BoolReply reply);
    // Sends a request and keeps it among the outstanding ones until its
    // reply: one that cannot be sent, or that its connection ends under (its
    // reply then never comes), is logged as the proxy's error.
    bool sendToHelper(const std::shared_ptr<OVXPCConnection>& connection, OVXPCMethod method,
                      OVXPCConnection::Fields fields, OVXPCConnection::ReplyHandler reply);
    void logOutstanding(const OVXPCConnection* connection, const std::string& why);

    const std::shared_ptr<platform::DispatchQueue> queue_;
    std::atomic<bool> enabled_{false};
    std::atomic<unsigned> recordStatus_{0};
    mutable std::mutex lock_;  // the fields below
    std::shared_ptr<OVXPCConnection> connection_;
    int helperPid_ = -1;
    Sources sources_;
    std::string helperPath_;
    std::vector<std::string> helperEnvironment_;
    mutable std::string logDirectory_;  // read from user defaults on first use
    bool askedLogDirectory_ = false;
    OVXPCVoltaneRequiredInfo requiredInfo_;
    std::uint64_t nextRequest_ = 0;
    std::map<std::uint64_t, std::pair<const OVXPCConnection*, OVXPCMethod>> outstanding_;
};
