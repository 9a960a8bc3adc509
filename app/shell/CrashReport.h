#pragma once
// The crash reporter the start-up sequencer drives. A crash writes its report
// from the signal handler (platform/syslog); everything that is not
// async-signal-safe (the callback that flushes logs and builds the archive)
// runs at the next start, when the previous run's report is found.

#include <functional>
#include <map>
#include <string>

class CrashReport {
public:
    using CrashCallback = std::function<void(const std::string& crashId, const std::string& dumpFile)>;
    using AbnormalBlock = std::function<void(const std::string& id, unsigned long type)>;

    static CrashReport& sharedObject();

    void initWithAppid(const std::string& appId);
    void enableANRDetection(double seconds) { anrSeconds_ = seconds; }
    void enableMacosExceptionReport(bool on) { exceptionReport_ = on; }
    void setCrashCallback(CrashCallback cb) { crashCallback_ = std::move(cb); }
    void setPreparationForAbnormalMsgBlock(AbnormalBlock b) { abnormalBlock_ = std::move(b); }
    void setExtInfo(std::map<std::string, std::string> info) { extInfo_ = std::move(info); }
    void setUid(unsigned long long uid) { uid_ = uid; }
    void setUserLogFile(const std::string& path) { userLogFile_ = path; }
    void unInit();

    // The directory the reports go to ($XDG_STATE_HOME-like, under the cache root).
    static std::string reportDirectory();
    // Runs the crash callback for a report left by an earlier run; returns
    // whether there was one.
    bool processPendingReport();

    const std::string& appId() const { return appId_; }
    double anrSeconds() const { return anrSeconds_; }
    unsigned long long uid() const { return uid_; }
    const std::string& userLogFile() const { return userLogFile_; }
    const std::map<std::string, std::string>& extInfo() const { return extInfo_; }

private:
    std::string appId_;
    double anrSeconds_ = 0;
    bool exceptionReport_ = false;
    CrashCallback crashCallback_;
    AbnormalBlock abnormalBlock_;
    std::map<std::string, std::string> extInfo_;
    unsigned long long uid_ = 0;
    std::string userLogFile_;
};
