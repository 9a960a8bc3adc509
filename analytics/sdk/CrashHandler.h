#pragma once
// Crash capture: when switched on, a fatal signal (SIGABRT, SIGBUS, SIGFPE,
// SIGILL, SIGSEGV, SIGTRAP) or an uncaught C++ exception writes a small text
// file to "crashes" in the caches folder (the application's and machine's
// identity, then the signal information and backtrace, or the exception and
// its stack), and the crash then takes its normal course. The next time
// crash capture is switched on, the pending files are handed to the delegate
// and deleted.
//
// The signal path runs in a signal handler, so it only uses
// async-signal-safe calls: the folder, the header text and the time-zone
// offset are prepared when the handlers are installed, the file is written
// with open/write, and the handlers are put back without taking any lock.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace statvo {

class CrashHandlerDelegate {
public:
    virtual ~CrashHandlerDelegate() = default;
    virtual void onCrashMessagesReceived(const std::optional<std::vector<std::string>>& messages) = 0;
};

class CrashFileWriter {
public:
    CrashFileWriter();

    // Writes the header and the text to a new (or this second's) crash file.
    void writeCrashFile(const std::string& text);
    // The texts of the pending files (those that can be read as UTF-8).
    std::vector<std::string> loadPendingCrashMessages();
    std::vector<std::string> loadCrashMessages(const std::vector<std::string>& paths);
    // Removes the given crash files (those handed over), or every pending
    // one when none are given.
    void purgePendingCrashFile(const std::optional<std::vector<std::string>>& paths = std::nullopt);
    void enumerateCrashFiles(const std::function<void(const std::vector<std::string>&)>& handler);
    std::optional<std::string> getCrashDirectory();
    // The header of a crash file: the identity lines, then the create time.
    std::string crashContextString();
    // The identity lines alone; the signal path prepares them beforehand and
    // writes the create time itself.
    std::string identityLines();
    bool createCrashDirectory();

    std::string appIdentifier, appVersion, appShortVersion, devName, devModel, devOsName, devOsVersion;
};

class CrashHandler {
public:
    static std::shared_ptr<CrashHandler> sharedObject();

    void setDelegate(std::weak_ptr<CrashHandlerDelegate> delegate);
    std::shared_ptr<CrashHandlerDelegate> delegate() const;
    bool enableCrashHandler(bool enable);
    bool isEnabled() const;

    // The crash paths (also reachable for tests of the text they write).
    [[noreturn]] void handleException(const std::string& description, const std::string& stack);
    void handleSignal(int signal, const void* siginfo, const void* context);

    CrashFileWriter& writer() { return writer_; }

private:
    CrashHandler() = default;
    bool install();
    bool uninstall();
    void prepareSignalPath();

    std::mutex HandlerLock;
    bool enableAuto = false;
    CrashFileWriter writer_;
    std::weak_ptr<CrashHandlerDelegate> delegate_;  // main queue only
};

}  // namespace statvo
