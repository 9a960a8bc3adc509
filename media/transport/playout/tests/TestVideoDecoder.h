#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "media/transport/common/utils/AVUtils.h"
#include "media/transport/bridge/IVideoDecoder.h"

// Stands in for the media engine's decoder until the video codecs exist:
// records what it was given, numbers its output with the frame ids and sends
// the render notices back from its own render thread.
class TestVideoDecoder : public IVideoDecoder {
public:
    struct Decoded {
        uint32_t frameId, frameType, pts, at, due;
    };

    explicit TestVideoDecoder(IVideoRenderNotice* notice) : m_notice(notice), m_render([this] { renderLoop(); }) {}
    ~TestVideoDecoder() override {
        {
            std::lock_guard<std::mutex> l(m_mutex);
            m_quit = true;
        }
        m_cv.notify_all();
        m_render.join();
    }

    void createDecoder(uint32_t codec, uint32_t micPos, uint32_t frameRate, bool) override {
        created.push_back(codec);
        createdWith.push_back({micPos, frameRate});
    }
    void stopDecode() override { ++stops; }
    void addPendingFrame(const AVframe&) override { ++m_pendingAdds; }
    bool decode(AVframe& frame, uint32_t now) override {
        AVUtils::freeBuffer(frame.data);
        frame.data = nullptr;
        AVframe out = frame;
        out.mediaKind = 4;
        out.playFrameId = frame.frameId;
        {
            std::lock_guard<std::mutex> l(m_mutex);
            m_decoded.push_back({frame.frameId, frame.frameType, frame.pts, now, frame.playStamp});
            m_toRender.push_back(out);
        }
        m_cv.notify_all();
        return true;
    }
    // A hardware-like decoder: the holder keeps its default before-hand time.
    bool isSoftDecoder() const override { return false; }
    void onNotifyDecoderChanged(bool hardware) override { decoderChanges.push_back(hardware); }
    bool isStreamOpened() const override { return opened; }
    uint32_t getDecodeType() const override { return decodeType; }

    // Frames the pipeline drops after decoding instead of showing them; set before decoding starts.
    std::set<uint32_t> abortIds;
    std::vector<bool> decoderChanges;
    // Touched by the decode thread; read by tests once it stopped.
    std::vector<uint32_t> created;
    // The microphone position and frame rate of each opening.
    std::vector<std::pair<uint32_t, uint32_t>> createdWith;
    std::atomic<uint32_t> stops{0};
    bool opened = true;
    uint32_t decodeType = 0;

    std::vector<Decoded> decoded() {
        std::lock_guard<std::mutex> l(m_mutex);
        return m_decoded;
    }
    uint32_t rendered() const { return m_rendered.load(); }

private:
    void renderLoop() {
        std::unique_lock<std::mutex> l(m_mutex);
        for (;;) {
            m_cv.wait(l, [this] { return m_quit || !m_toRender.empty(); });
            if (m_toRender.empty() && m_quit) return;
            AVframe f = m_toRender.front();
            m_toRender.pop_front();
            l.unlock();
            if (abortIds.count(f.frameId) != 0) {
                m_notice->onFrameAbortDecode(f, f.prepareDecodeStamp);
            } else {
                m_notice->onFrameDecoded(f, f.prepareDecodeStamp);
                m_notice->onFramePlaying(f, f.prepareDecodeStamp);
                m_notice->onFramePlayed(f.playFrameId);
            }
            ++m_rendered;
            l.lock();
        }
    }

    IVideoRenderNotice* m_notice;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_quit = false;
    std::deque<AVframe> m_toRender;
    std::vector<Decoded> m_decoded;
    std::atomic<uint32_t> m_pendingAdds{0};
    std::atomic<uint32_t> m_rendered{0};
    std::thread m_render;
};
