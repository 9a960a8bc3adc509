#pragma once
// The recorded screen as the helper engine's own video source: the screen
// recorder's pictures go to the engine's frame consumer while the engine
// has the source started, and are dropped otherwise. Used when the engine
// does not record the screen itself.
//
// The recorder's thread calls processMediaSample; the engine starts and
// stops the source on its own threads.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "media/sdk/facade/ZQLiveExternalCamera.h"
#include "media/video/pipeline/ZQMediaFilter.h"

class OVScreenRecordVideoSource : public VoltaneCustomVideoSourceProtocol, public ZQMediaFilter {
public:
    // ---- the engine's side ----
    bool onInitialize(const std::shared_ptr<VoltaneVideoFrameConsumer>& consumer) override;
    int64_t bufferType() override { return 1; }  // pixel buffers
    void onStart() override { started_ = true; }
    void onStop() override { started_ = false; }
    void onDispose() override;

    // ---- the recorder's side ----
    bool processMediaSample(const ZQMediaSample::Ref& sample, ZQMediaFilter* from) override;

    bool isStarted() const { return started_.load(); }
    // Pictures handed to the engine so far.
    std::uint64_t delivered() const { return delivered_.load(); }

private:
    std::mutex lock_;
    std::shared_ptr<VoltaneVideoFrameConsumer> consumer_;
    std::atomic<bool> started_{false};
    std::atomic<std::uint64_t> delivered_{0};
};
