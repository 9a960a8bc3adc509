#include "tools/meeting_bot/BotScreenShare.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "media/sdk/api/VoltaneEngine.h"
#include "media/sdk/api/VoltaneEventDelegate.h"
#include "media/sdk/api/ZQVideoEngine.h"
#include "media/sdk/api/VoltaneAPI.h"
#include "platform/dispatch/MainLoop.h"
#include "shared/OVEngineSettings.h"
#include "shared/OVSettings.h"
#include "tools/meeting_bot/PatternSource.h"
#include "tools/meeting_bot/PipedChild.h"

namespace orvane::testing::bot {

namespace {

// The capture helper's bounds: its wait for the join, and for the room to
// be left before the engine goes.
constexpr auto kJoinBound = std::chrono::seconds(10);
constexpr auto kLeaveGrace = std::chrono::seconds(3);
// The publish mode the capture helper gives a region of the share's size
// (1280 x 720: below 1600 x 900, not below 1280 x 720).
constexpr std::int32_t kSharePublishMode = 4;

class ShareEvents : public VoltaneEventDelegate {
public:
    void voltaneEngineOnJoinRoomSuccess(VoltaneEngine&, const std::string&, const std::string&, int64_t) override {
        joined = true;
    }
    void voltaneEngineOnLeaveRoomWithStats(VoltaneEngine&, const VoltaneRtcRoomStats&) override { left = true; }
    bool joined = false, left = false;
};

// The answers' descriptor: the standard output the bot reads, kept apart
// from what the engine prints (its log lines go to the standard error).
int gAnswers = 1;
void answer(const std::string& line) {
    const std::string l = line + "\n";
    if (::write(gAnswers, l.data(), l.size()) < 0) std::_Exit(3);
}

// One line from stdin while the main queue runs; false at its end.
bool readLine(std::string& line) {
    std::string buffer;
    for (;;) {
        platform::drainMainQueue();
        pollfd p{0, POLLIN, 0};
        if (::poll(&p, 1, 10) <= 0) continue;
        char c = 0;
        if (::read(0, &c, 1) <= 0) return false;
        if (c == '\n') {
            line = buffer;
            return true;
        }
        buffer += c;
    }
}

}  // namespace

int runScreenShareHelper(int argc, char** argv) {
    if (argc < 5) return 2;
    gAnswers = ::dup(1);
    if (gAnswers < 0 || ::dup2(2, 1) < 0) return 2;
    ScreenShareSize size{std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3])};
    const std::string logFolder = argv[4];
    std::string line;
    if (!readLine(line)) return 0;
    std::istringstream in(line);
    std::string word;
    ScreenShareStart start;
    in >> word >> start.appId >> start.roomId >> start.subUid >> start.token;
    if (word != "start" || start.roomId.empty() || start.subUid.empty()) {
        answer("shared 0 no start line");
        return 2;
    }
    // The same servers as the bot's (the product's settings).
    OVApplySettingsToEngines(OVSettings::load());
    ZQVideoEngine::installDefaultFactory();
    auto events = std::make_shared<ShareEvents>();
    auto engine = VoltaneEngine::createEngine(start.appId, 0, events);
    if (!engine) {
        answer("shared 0 no media engine");
        return 1;
    }
    engine->setArea(0);
    engine->setLogFilePath(logFolder);
    // The capture helper's join: the share's modes and encoder settings,
    // nothing received from the room, the sub-uid with the member's token.
    engine->setMediaMode(1);
    engine->setRoomMode(1);
    VoltaneVideoEncoderConfiguration config;
    config.playType = 2;
    config.publishMode = kSharePublishMode;
    engine->setVideoEncoderConfig(config);
    engine->stopAllRemoteVideoStreams(true);
    engine->stopAllRemoteAudioStreams(true);
    auto finish = [&](int status) {
        engine->setCustomVideoSource(nullptr);
        engine->leaveRoom();
        // As the helper does: the road says goodbye to the room before the
        // engine goes, or the sub-uid lingers there until the server drops it.
        platform::drainMainQueueUntil(
            [&] {
                const auto api = VoltaneAPI::sharedInstance();
                return events->left || !api || !api->isMediaJoined();
            },
            kLeaveGrace);
        engine.reset();
        VoltaneEngine::destroyEngine();
        return status;
    };
    if (engine->joinRoom(start.token, start.roomId, start.subUid) != 0 ||
        !platform::drainMainQueueUntil([&] { return events->joined; }, kJoinBound)) {
        answer("shared 0 the media room was not joined");
        return finish(1);
    }
    // Joined: the video engine, the pattern as what is recorded, then the
    // sub-uid's stream.
    auto source = std::make_shared<PatternSource>(size.width, size.height, size.frameRate);
    engine->enableVideoEngine();
    engine->setVideoCaptureOrientation(1);
    engine->setCustomVideoSource(source);
    const int preview = engine->startVideoPreview();
    const int publish = engine->stopLocalVideoStream(false);
    if (preview != 0 || publish != 0) {
        answer("shared 0 the picture was not published (preview " + std::to_string(preview) + ", stream " +
               std::to_string(publish) + ")");
        return finish(1);
    }
    answer("shared 1");
    // Until the bot stops the share (or goes).
    while (readLine(line)) {}
    engine->stopLocalVideoStream(true);
    engine->stopVideoPreview();
    return finish(0);
}

bool ScreenShareProcess::start(const std::string& program, const ScreenShareSize& size,
                               const std::filesystem::path& logFolder, const ScreenShareStart& start,
                               std::chrono::milliseconds bound, std::string& error) {
    stop();
    std::filesystem::create_directories(logFolder);
    const std::vector<std::string> args = {program,
                                           "--share",
                                           std::to_string(size.width),
                                           std::to_string(size.height),
                                           std::to_string(size.frameRate),
                                           logFolder.string()};
    PipedChild child;
    if (!spawnPipedChild(args, nullptr, "", child)) {
        error = "the share helper did not start";
        return false;
    }
    m_pid = child.pid;
    m_toChild = child.toChild;
    m_fromChild = child.fromChild;
    // The token goes by the pipe, not by the arguments everyone may read.
    const std::string line =
        "start " + start.appId + " " + start.roomId + " " + start.subUid + " " + start.token + "\n";
    sigset_t pipe, before;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &before);
    const bool sent = ::write(m_toChild, line.data(), line.size()) == ssize_t(line.size());
    const timespec now{0, 0};
    while (!sent && sigtimedwait(&pipe, nullptr, &now) < 0 && errno == EINTR) {}
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    std::string answer;
    bool ended = !sent;
    platform::drainMainQueueUntil(
        [&] {
            pollfd p{m_fromChild, POLLIN, 0};
            while (!ended && ::poll(&p, 1, 0) > 0) {
                char c = 0;
                if (::read(m_fromChild, &c, 1) <= 0) {
                    ended = true;
                    break;
                }
                if (c == '\n') return true;
                answer += c;
            }
            return ended;
        },
        bound);
    if (answer != "shared 1") {
        error = answer.rfind("shared 0 ", 0) == 0 ? answer.substr(9) : std::string("the share helper did not answer");
        stop();
        return false;
    }
    return true;
}

void ScreenShareProcess::stop() {
    if (m_toChild >= 0) ::close(m_toChild);
    m_toChild = -1;
    if (m_pid > 0) {
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + kLeaveGrace + std::chrono::seconds(2);
        while (::waitpid(m_pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline)
            platform::drainMainQueueUntil([] { return false; }, std::chrono::milliseconds(10));
        if (::waitpid(m_pid, &status, WNOHANG) == 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
        }
    }
    m_pid = 0;
    if (m_fromChild >= 0) ::close(m_fromChild);
    m_fromChild = -1;
}

}  // namespace orvane::testing::bot
