// A second transport engine in a process of its own (the engine is one per
// process), for the tests and benchmarks that put a publisher and a listener
// in one room on the loopback media peer. It joins the media room and pulls
// one speaker's audio every 10 ms, as the audio engine's render side does.
// The parent drives it over standard input and reads standard output, one
// line each (the engine's logs go to standard error):
//
//   (at start)   "ready" once joined, or "error <what>"
//   (each pull that returned a frame)
//                "frame <monotonic ns> <payload as hex>"
//   quit         leaves and ends                          -> "bye"
//
// Usage: orvane_uplink_listener --ap-port P --uid U --speaker S [--udp-reopen-ms M]
//
// --udp-reopen-ms shortens the gap between two opens of the proxy's UDP
// channel (a minute otherwise), for runs that lose datagrams on purpose.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/transport/bridge/TransRequestEvents.h"
#include "media/transport/downlink/PlayModuleImp.h"
#include "media/transport/engine/TransEngine.h"
#include "media/transport/info/AppIdInfo.h"
#include "media/transport/info/UserInfo.h"
#include "media/transport/links/base/LinkBase.h"
#include "media/transport/links/module/ApLinkModule.h"
#include "media/transport/links/module/AvpLink.h"
#include "media/transport/links/module/LinkModuleImp.h"
#include "media/transport/uplink/PublishModuleImp.h"
#include "testing/WaitUntil.h"
#include "testing/media_engine/TestMediaEngine.h"

namespace {

FILE* g_answers = nullptr;
std::mutex g_answerMu;

void answer(const std::string& line) {
    std::lock_guard<std::mutex> g(g_answerMu);
    std::fprintf(g_answers, "%s\n", line.c_str());
    std::fflush(g_answers);
}

std::string hex(const uint8_t* data, uint32_t size) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    s.reserve(size * 2);
    for (uint32_t i = 0; i < size; ++i) {
        s.push_back(digits[data[i] >> 4]);
        s.push_back(digits[data[i] & 15]);
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    g_answers = fdopen(dup(1), "w");
    dup2(2, 1);

    int apPort = 0;
    uint32_t uid = 0, speaker = 0, udpReopenMs = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--ap-port") apPort = std::atoi(argv[i + 1]);
        if (a == "--uid") uid = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
        if (a == "--speaker") speaker = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
        if (a == "--udp-reopen-ms") udpReopenMs = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
    }
    if (apPort == 0 || uid == 0 || speaker == 0) {
        answer("error usage");
        return 2;
    }

    ApLinkSettings s;
    s.ports = {static_cast<uint16_t>(apPort)};
    s.tickMs = 100;
    ApLinkSettings::set(s);
    LinkBase::setPingPeriodForTesting(100);
    if (udpReopenMs != 0) AvpLink::setTimeoutsForTesting(AvpLink::kRecvTimeout, udpReopenMs);
    LinkModuleImp::install();
    PlayModuleImp::install();
    PublishModuleImp::install();
    TransEngine::setTickPeriodForTesting(100);
    orvane::testing::TestMediaEngine media;
    ITransEngine::createTransEngine();
    TransEngine* engine = TransEngine::instance();
    media.setTransport(engine);
    AccountInitData account;
    account.uid = uid;
    account.sid = 41;
    account.subSid = 42;
    account.smartDns = &media;
    engine->startTransEngine(false, account, &media);

    QZQSdkCallTransNofiyJoinMeidaStatus join;
    join.joined = true;
    engine->call(&join);
    if (!orvane::testing::waitUntil([] { return UserInfo::instance()->isMediaJoined(); }, std::chrono::seconds(30))) {
        answer("error join");
        media.setTransport(nullptr);
        ITransEngine::releaseTransEngine();
        return 1;
    }
    // A member that subscribes to the room's audio asks for a proxy and
    // opens its proxy link; what it hears then comes from the relay.
    QZQSdkCallTransLiveSetSubscribeInfo sub;
    sub.audienceGroups[AppIdInfo::instance()->getAppId()].insert(QTransLiveGroupInfo{"room", {}});
    engine->call(&sub);
    answer("ready");

    std::atomic<bool> stop{false};
    std::thread pulls([&] {
        std::vector<uint8_t> buffer(2048);
        auto next = std::chrono::steady_clock::now();
        while (!stop) {
            AVframe f;
            f.data = buffer.data();
            f.dataSize = static_cast<uint32_t>(buffer.size());
            QZQSdkCallTransPullOneAudioFrame e;
            e.uid = speaker;
            e.pullFlag = true;
            e.frame = &f;
            engine->call(&e);
            if (f.mediaKind == 1 && f.data != nullptr && f.dataSize <= buffer.size()) {
                auto at = std::chrono::steady_clock::now().time_since_epoch();
                answer("frame " + std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(at).count()) +
                       " " + hex(f.data, f.dataSize));
            }
            next += std::chrono::milliseconds(10);
            std::this_thread::sleep_until(next);
        }
    });

    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "quit") break;
    }
    stop = true;
    pulls.join();
    media.setTransport(nullptr);
    ITransEngine::releaseTransEngine();
    answer("bye");
    return 0;
}
