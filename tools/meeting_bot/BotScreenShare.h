#pragma once
// The meeting bot's screen share, published as the product's share path
// publishes one. The product shares from its capture helper, a process of
// its own (the media engine exists once per process): it joins the
// meeting's media room as the member's sub-uid with the media token,
// receiving nothing from the room, with the share's encoder settings, and
// publishes what it records as the sub-uid's video; the member's meeting
// session then tells the meeting that he shares his screen. The bot does
// the same with a helper process of its own (its program started with
// --share), whose "screen" is the bot's moving pattern, so that a person
// and a test see a picture they can tell apart from a still one.
//
// The parent's side (ScreenShareProcess) is used on the main thread; its
// waits keep the main queue running.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace orvane::testing::bot {

// The picture the helper shares: a screen-sized pattern at a share's pace.
struct ScreenShareSize {
    int width = 1280, height = 720, frameRate = 15;
};

// What the helper joins with, as the product's capture helper is given it.
struct ScreenShareStart {
    std::string appId, roomId, subUid, token;
};

// The helper program's own main: `--share <width> <height> <frame rate>
// <log folder>` as its arguments (after the program's name), then one line
// on stdin, "start <app id> <room> <sub-uid> <token>", answered on stdout
// with "shared 1" once it publishes, or "shared 0 <why>". The end of stdin
// stops the share: it leaves the room and ends.
int runScreenShareHelper(int argc, char** argv);

class ScreenShareProcess {
public:
    ScreenShareProcess() = default;
    ~ScreenShareProcess() { stop(); }
    ScreenShareProcess(const ScreenShareProcess&) = delete;
    ScreenShareProcess& operator=(const ScreenShareProcess&) = delete;

    // Starts `program` as the helper and waits for it to publish within
    // `bound`; false with the reason in `error` (the helper then is gone).
    bool start(const std::string& program, const ScreenShareSize& size, const std::filesystem::path& logFolder,
               const ScreenShareStart& start, std::chrono::milliseconds bound, std::string& error);
    // Ends the share: the helper leaves the room and ends (killed when it
    // does not within its grace).
    void stop();
    bool running() const { return m_pid > 0; }

private:
    pid_t m_pid = 0;
    int m_toChild = -1, m_fromChild = -1;
};

}  // namespace orvane::testing::bot
