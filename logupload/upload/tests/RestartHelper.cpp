// A client process for the restart test: the log SDK set up as the
// application does (facade, module loggers, upload enabled with an app id and
// uid on the shared channel), run against the loopback peers of the parent.
//
//   orvane_logupload_restart_helper <dir> <lookup port> <access-point port> <ca file> <uid> <run|resume>
//
// "run" keeps going until killed; "resume" exits 0 once the task it resumed
// has been reported and the machine is idle again (1 after 60 s without).
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "logupload/log/CWLogger.h"
#include "logupload/upload/CWLogUploadService.h"
#include "logupload/upload/tests/ClientStack.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"

int main(int argc, char** argv) {
    if (argc != 7) return 2;
    const std::string dir = argv[1];
    const auto lookup = static_cast<std::uint16_t>(std::atoi(argv[2]));
    const auto ap = static_cast<std::uint16_t>(std::atoi(argv[3]));
    const std::uint64_t uid = std::strtoull(argv[5], nullptr, 10);
    const bool resume = std::string(argv[6]) == "resume";

    platform::Bundle::setDirectoryRoot(dir);
    platform::UserDefaults::setRootDirectory(std::string(dir) + "/defaults");
    auto& log = CWLog::sharedInstance();
    log.addLogger(CWLogger::fileLoggerWithModule(CWLogModule::moduleWithName("Parlen")));
    log.addLogger(CWLogger::fileLoggerWithModule(CWLogModule::moduleWithName("ZQServiceSDK")));
    log.log(CWLogFlagInfo, "Parlen", "", __FILE__, "", 0, "%s run of the client", resume ? "second" : "first");
    CWAliyunService::setTrustedCertificateFile(argv[4]);

    if (!logupload_test::ClientStack::startCore({lookup}, ap)) return 3;
    CWLogChannelService::setCallTimeoutMs(3000);  // after the core's start, which resets it
    log.setupUploadServiceWithAppid(4242, uid);
    if (!logupload_test::ClientStack::bind(CWLogChannelService::sharedInstance(), uid)) return 4;
    std::printf("bound\n");
    std::fflush(stdout);

    auto machine = CWLogUploadService::sharedInstance();
    bool busy = machine->isDoingTask();
    const bool done = platform::drainMainQueueUntil(
        [&] {
            if (machine->isDoingTask()) busy = true;
            return resume && busy && machine->state() == CWLogUploadTaskStateIdle;
        },
        std::chrono::seconds(60));
    if (done) {
        // The machine goes idle as soon as the result is handed to the channel,
        // before it is on the wire. One more call on the same channel, answered
        // by the server (the peer knows no "Probe" and answers 404), proves the
        // result went out ahead of it; exiting earlier could drop it.
        std::atomic<bool> answered{false};
        CWLogChannelService::sharedInstance()->runRpcWithRequest(
            CWLogChannelRequest{cwLogChannelServiceName, "Probe", std::nullopt},
            [&](std::uint32_t, const std::optional<CWLogChannelResponse>&) { answered = true; },
            [&](std::uint32_t, const platform::Error&) { answered = true; });
        platform::drainMainQueueUntil([&] { return answered.load(); }, std::chrono::seconds(20));
    }
    // Leave without tearing the stack down: the test only needs the result.
    std::fflush(nullptr);
    std::_Exit(done ? 0 : 1);
}
