// The video engine's callback into the media engine, cut off: once it is
// cleared and waited for, no call that started before is still running. The
// media engine relies on it when it stops: an encoded frame from the
// encoder's callback queue and a render notice from a view both go through
// the callback into the transport, whose request buffer goes when the
// transport stops.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/engine/nimbo/INimboServiceManager.h"
#include "media/sdk/facade/ZQVideoEngineImp.h"
#include "media/video/decode/ZQVideoLibTransMediator.h"
#include "testing/WaitUntil.h"

using orvane::testing::waitUntil;
using namespace std::chrono_literals;

namespace {

// The media engine's side: every call stays inside until released, as a
// frame still on its way into the transport while the engine stops.
class HeldEngine : public ILiveEngineVideoEngineCallBack {
public:
    void onVideoEncodedFrame(const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                             uint32_t) override {
        hold();
    }
    void onVideoRenderedFrames(std::vector<VideoRenderNotify>&) override { hold(); }
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }

    std::atomic<bool> inside{false};
    std::atomic<int> calls{0};

private:
    void hold() {
        std::unique_lock<std::mutex> lock(mutex);
        ++calls;
        inside = true;
        changed.wait(lock, [this] { return released; });
        inside = false;
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
};

// True while the thread is blocked (in a wait of the kernel), not running.
bool isBlocked(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return false;
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
}

// A way of the library's into the engine: what its threads call.
struct LibraryCall {
    const char* name;
    std::function<void(ZQVideoEngineImp&)> call;
};

const std::vector<uint8_t> kFrame(64, 0x5a);

const LibraryCall kCalls[] = {
    {"EncodedFrame", [](ZQVideoEngineImp& imp) { imp.onEncodedFrame(kFrame, 10005, 40, 40, 0, 0); }},
    {"RenderNotice",
     [](ZQVideoEngineImp& imp) { imp.videoViewDidRender((uint64_t(4242) << 32) | 7, 40, 0, 1000, 990, false); }},
};

class VideoCallBack : public ::testing::TestWithParam<LibraryCall> {
protected:
    void SetUp() override {
        INimboServiceManager::create();
        ZQVideoLibTransMediator::shareInstance().resetForTesting();
    }
    void TearDown() override { ZQVideoLibTransMediator::shareInstance().resetForTesting(); }
};

}  // namespace

// A call is held inside the callback. Another thread clears the callback and
// waits: it must not come back while the call is still inside. The call is
// let go only once that thread has come back or blocks, so a wait that does
// not wait is caught every time.
TEST_P(VideoCallBack, ClearingAndWaitingOutlastsACallStillRunning) {
    HeldEngine engine;
    ZQVideoEngineImp imp;
    imp.setVideoEngineCallBack(&engine);
    std::thread library([&] { GetParam().call(imp); });
    ASSERT_TRUE(waitUntil([&] { return engine.inside.load(); }, 20s)) << "the call never reached the engine";

    std::atomic<pid_t> stopperTid{0};
    std::atomic<bool> cleared{false}, returned{false}, insideOnReturn{false};
    std::thread stopper([&] {
        stopperTid = static_cast<pid_t>(syscall(SYS_gettid));
        imp.setVideoEngineCallBack(nullptr);
        cleared = true;
        imp.waitForCallBacks();
        insideOnReturn = engine.inside.load();
        returned = true;
    });
    const bool settled =
        waitUntil([&] { return returned.load() || (cleared.load() && isBlocked(stopperTid.load())); }, 20s);
    engine.release();
    stopper.join();
    library.join();
    ASSERT_TRUE(settled);
    EXPECT_FALSE(insideOnReturn.load()) << "the wait came back while a call was still in the callback";

    // Later calls no longer reach the cleared callback, and a second wait
    // returns at once.
    GetParam().call(imp);
    imp.waitForCallBacks();
    EXPECT_EQ(engine.calls.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(LibraryCalls, VideoCallBack, ::testing::ValuesIn(kCalls),
                         [](const ::testing::TestParamInfo<LibraryCall>& info) {
                             return std::string(info.param.name);
                         });
