// The wrapper's callback into the media engine, cut off: once it is cleared
// and waited for, no call that started before is still running. The media
// engine relies on it when it stops: a stream player's pull on the render
// thread runs through the callback into the transport, whose play module
// goes when the transport stops.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "media/engine/audio/LiveEngineAudioEngine.h"
#include "media/engine/audio/tests/AudioTestSupport.h"
#include "testing/WaitUntil.h"

using orvane::testing::waitUntil;
using namespace std::chrono_literals;

namespace {

// The media engine's side of a pull that stays in the callback until it is
// released, as a pull still inside the transport while the engine stops.
class HeldPull : public ILiveEngineAudioEngineCallBack {
public:
    int32_t onPullAudioFrameToFillPlayBuffer(AVframe*, bool, bool&, double, double, uint32_t) override {
        std::unique_lock<std::mutex> lock(mutex);
        ++pulls;
        inside = true;
        changed.wait(lock, [this] { return released; });
        inside = false;
        return 0;
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    std::atomic<bool> inside{false};
    std::atomic<int> pulls{0};
};

// True while the thread is blocked (in a wait of the kernel), not running.
bool isBlocked(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return false;
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
}

}  // namespace

// A pull is held inside the callback. Another thread clears the callback and
// waits: it must not come back while the pull is still inside. The pull is
// let go only once that thread has come back or blocks, so a wait that does
// not wait is caught every time.
TEST(AudioCallBack, ClearingAndWaitingOutlastsAPullStillRunning) {
    auto dev = enginetest::defaultVirtualDevice("Held pull device");
    HeldPull media;
    {
        LiveEngineAudioEngine w;
        w.setAudioEngineCallBack(&media);
        ASSERT_TRUE(w.startAudioEngine());
        YStreamInfo stream;
        stream.appId = 15;
        stream.streamName = "voice";
        stream.uid = 4242;
        w.startPlayAudio(stream);
        ASSERT_TRUE(waitUntil([&] { return media.inside.load(); }, 20s)) << "the player never pulled";

        std::atomic<pid_t> stopperTid{0};
        std::atomic<bool> cleared{false}, returned{false}, insideOnReturn{false};
        std::thread stopper([&] {
            stopperTid = static_cast<pid_t>(syscall(SYS_gettid));
            w.setAudioEngineCallBack(nullptr);
            cleared = true;
            w.waitForCallBacks();
            insideOnReturn = media.inside.load();
            returned = true;
        });
        const bool settled =
            waitUntil([&] { return returned.load() || (cleared.load() && isBlocked(stopperTid.load())); }, 20s);
        media.release();
        stopper.join();
        ASSERT_TRUE(settled);
        EXPECT_FALSE(insideOnReturn.load()) << "the wait came back while a pull was still in the callback";

        // The render thread goes on pulling from the player (a tenth of a
        // second of playing is ten pulls); none of those reaches the cleared
        // callback, and a second wait returns at once.
        const int pulls = media.pulls.load();
        dev->clearPlayed();
        ASSERT_TRUE(waitUntil([&] { return dev->played().size() >= 2 * 4800; }, 20s));
        w.waitForCallBacks();
        w.stopPlayAudio(stream);
        EXPECT_EQ(media.pulls.load(), pulls);
        EXPECT_TRUE(w.stopAudioEngine());
    }
    dev->unplug();
}
