#pragma once
// The bot's pattern as a video source of the engine: painted at the frame
// rate on a thread of its own while the engine has the source started, each
// picture stamped with its time code as it goes to the engine. The bot's
// camera is one, its screen share another.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "media/sdk/api/VoltaneEngine.h"
#include "platform/coremedia/CoreMedia.h"
#include "tools/meeting_bot/BotPattern.h"

namespace orvane::testing::bot {

class PatternSource : public VoltaneCustomVideoSourceProtocol {
public:
    PatternSource(int width, int height, int frameRate) : m_width(width), m_height(height), m_frameRate(frameRate) {}
    ~PatternSource() override { onStop(); }

    bool onInitialize(const std::shared_ptr<VoltaneVideoFrameConsumer>& consumer) override {
        std::lock_guard<std::mutex> g(m_mutex);
        m_consumer = consumer;
        return true;
    }
    int64_t bufferType() override { return 1; }  // pixel buffers
    void onStart() override {
        std::lock_guard<std::mutex> g(m_mutex);
        if (m_thread.joinable()) return;
        m_run = true;
        m_thread = std::thread([this] { loop(); });
    }
    void onStop() override {
        std::thread t;
        {
            std::lock_guard<std::mutex> g(m_mutex);
            m_run = false;
            t = std::move(m_thread);
        }
        if (t.joinable()) t.join();
    }
    void onDispose() override {
        onStop();
        std::lock_guard<std::mutex> g(m_mutex);
        m_consumer.reset();
    }
    std::size_t pushed() const { return m_pushed.load(); }

private:
    void loop() {
        const auto period = std::chrono::microseconds(1000000 / std::max(1, m_frameRate));
        auto next = std::chrono::steady_clock::now();
        while (m_run) {
            std::shared_ptr<VoltaneVideoFrameConsumer> consumer;
            {
                std::lock_guard<std::mutex> g(m_mutex);
                consumer = m_consumer;
            }
            platform::CVPixelBufferRef picture;
            if (consumer &&
                platform::CVPixelBuffer::create(
                    m_width, m_height, platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &picture) == 0) {
                const std::uint32_t frame = m_frame++;
                paintPattern(*picture, frame);
                // Stamped as it goes to the engine: what a copy's reader
                // measures from.
                paintTimeCode(*picture, timeCodeOf(std::chrono::steady_clock::now()));
                consumer->consumePixelBuffer(picture,
                                             platform::CMTime::make(std::int64_t(frame) * 1000 / m_frameRate, 1000), 0);
                ++m_pushed;
            }
            // A camera's pace, not a wait for a condition.
            next += period;
            std::this_thread::sleep_until(next);
        }
    }

    const int m_width, m_height, m_frameRate;
    std::mutex m_mutex;
    std::shared_ptr<VoltaneVideoFrameConsumer> m_consumer;
    std::thread m_thread;
    std::atomic<bool> m_run{false};
    std::uint32_t m_frame = 0;  // the painting thread's
    std::atomic<std::size_t> m_pushed{0};
};

}  // namespace orvane::testing::bot
