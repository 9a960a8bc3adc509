// Members' decoded pictures through the video engine to the application's
// decode observers, one decode thread a member, each observer converting
// its 720p picture to a 320x180 BGRA tile picture (as the meeting's tiles
// do). Reported: the time of 30 pictures of each member, decoded at once by
// 1 or 9 members, and the longest hand-over of one picture (from the
// engine's hand-over to the observer's return).
#include <benchmark/benchmark.h>
#include <libyuv.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "media/sdk/facade/ZQVideoEngineImp.h"
#include "media/sdk/facade/VoltaneVideoFrameObservers.h"
#include "media/video/decode/ZQVideolibView.h"
#include "platform/capture/CaptureDevice.h"

namespace {

struct ConvertingObserver : VoltaneVideoDecodeFrameObserver {
    std::vector<std::uint8_t> full = std::vector<std::uint8_t>(1280 * 720 * 4);
    std::vector<std::uint8_t> tile = std::vector<std::uint8_t>(320 * 180 * 4);
    void onVideoDecodeFrame(const platform::CVPixelBufferRef& pb, uint64_t, const std::string&) override {
        libyuv::NV12ToARGB(pb->baseAddressOfPlane(0), int(pb->bytesPerRowOfPlane(0)), pb->baseAddressOfPlane(1),
                           int(pb->bytesPerRowOfPlane(1)), full.data(), 1280 * 4, 1280, 720);
        libyuv::ARGBScale(full.data(), 1280 * 4, 1280, 720, tile.data(), 320 * 4, 320, 180, libyuv::kFilterBilinear);
        benchmark::DoNotOptimize(tile.data());
    }
};

void membersPictures(benchmark::State& state) {
    const int members = int(state.range(0));
    ZQVideoEngineImp imp;
    std::vector<std::shared_ptr<ZQVideolibView>> views;
    std::vector<std::shared_ptr<ConvertingObserver>> observers;
    std::vector<platform::CVPixelBufferRef> pictures(static_cast<std::size_t>(members));
    for (int i = 0; i < members; ++i) {
        auto view = ZQVideolibView::initWithFrame({{0, 0}, {320, 180}});
        view->connectToVideoInfo((std::uint64_t(1000 + i) << 32) | 1, 0);
        views.push_back(view);
        observers.push_back(std::make_shared<ConvertingObserver>());
        imp.setDecodeFrameCallback(observers.back(), std::to_string(1000 + i));
        platform::CVPixelBuffer::create(1280, 720, platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange,
                                        &pictures[std::size_t(i)]);
        platform::SyntheticCamera::paint(*pictures[std::size_t(i)], std::uint32_t(i));
    }
    constexpr int kPictures = 30;  // a second of one member's pictures
    std::atomic<std::int64_t> worst{0};
    for (auto _ : state) {
        std::vector<std::thread> decoders;
        for (int i = 0; i < members; ++i)
            decoders.emplace_back([&, i] {
                for (int n = 0; n < kPictures; ++n) {
                    const auto t0 = std::chrono::steady_clock::now();
                    imp.receivePixelBufferFromDecoder(pictures[std::size_t(i)], views[std::size_t(i)],
                                                      std::uint64_t(n));
                    const auto us =
                        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0)
                            .count();
                    std::int64_t w = worst.load();
                    while (us > w && !worst.compare_exchange_weak(w, us)) {}
                }
            });
        for (auto& d : decoders) d.join();
    }
    // The longest hand-over of any one picture.
    state.counters["worst_us"] = double(worst.load());
    state.SetItemsProcessed(state.iterations() * members * kPictures);
    for (int i = 0; i < members; ++i) imp.setDecodeFrameCallback(nullptr, std::to_string(1000 + i));
    for (auto& v : views) v->disconnectFromVideoStream();
}

}  // namespace

BENCHMARK(membersPictures)->Arg(1)->Arg(9)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
