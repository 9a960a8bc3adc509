#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "media/transport/bridge/IVideoDecoder.h"
#include "media/transport/bridge/TransRequestEvents.h"
#include "media/transport/playout/VideoDecodeThread.h"

// Stands in for the media engine's decoder and its renderer: records what it
// was given, keeps the records of frames handed to decoding like the
// engine's decoder and, from its own render thread, reports each decoded
// frame's picture as shown (or dropped, for the ids in abortIds) the way the
// engine's render notices reach the playout: to the decode thread a
// DecoderRoute names, else to the sink (a downlink root's entry).
class TestVideoDecoder : public IVideoDecoder {
public:
    struct Decoded {
        uint32_t frameId, frameType, pts, at, due;
    };
    // A picture of the stream shown (or dropped) at renderStamp.
    using RenderSink = std::function<void(uint32_t pts, uint32_t renderStamp, uint32_t decodedStamp, bool discarded)>;

    explicit TestVideoDecoder(RenderSink sink = {}) : m_state(std::make_shared<State>()) {
        m_state->sink = std::move(sink);
        m_render = std::thread([s = m_state] { renderLoop(*s); });
    }
    ~TestVideoDecoder() override {
        {
            std::lock_guard<std::mutex> l(m_state->mutex);
            m_state->quit = true;
            m_state->toRender.clear();
        }
        m_state->cv.notify_all();
        // The last owner of the stream may let go of it from a render notice.
        if (m_render.get_id() == std::this_thread::get_id())
            m_render.detach();
        else
            m_render.join();
    }

    void createDecoder(uint32_t codec, uint32_t micPos, uint32_t frameRate, bool) override {
        created.push_back(codec);
        createdWith.push_back({micPos, frameRate});
    }
    void stopDecode() override { ++stops; }
    void addPendingFrame(AVframe& frame) override {
        AVframe copy = frame;
        copy.data = nullptr;
        copy.dataSize = 0;
        std::lock_guard<std::mutex> l(m_pendingMutex);
        m_pending.push_back(std::move(copy));
        if (m_pending.size() > 100) m_pending.pop_front();
    }
    bool getDecodedFrameByPts(uint32_t pts, AVframe& out) override {
        bool found = false;
        {
            std::lock_guard<std::mutex> l(m_pendingMutex);
            for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
                if (it->pts != pts) continue;
                out = *it;
                m_pending.erase(it);
                found = true;
                break;
            }
        }
        out.mediaKind = 4;
        out.pts = pts;
        out.playFrameId = ++m_outputs;
        return found;
    }
    bool decodeVideoFrames(AVframe& frame, AVframeList&, bool) override {
        Render r{frame.pts, frame.prepareDecodeStamp, frame.prepareDecodeStamp, abortIds.count(frame.frameId) != 0};
        {
            std::lock_guard<std::mutex> l(m_state->mutex);
            m_decoded.push_back({frame.frameId, frame.frameType, frame.pts, frame.prepareDecodeStamp, frame.playStamp});
            m_state->toRender.push_back(r);
        }
        m_state->cv.notify_all();
        return accept;
    }
    // A hardware-like decoder: the holder keeps its default before-hand time.
    bool isSoftDecoder() override { return false; }
    bool isAndroidHardDecoder1() override { return severalFrames; }
    void onNotifyDecoderChanged(bool hardware) override { decoderChanges.push_back(hardware); }
    bool isStreamOpened() const override { return opened; }
    uint32_t getDecodeType() override { return decodeType; }

    // Frames the pipeline drops after decoding instead of showing them; set before decoding starts.
    std::set<uint32_t> abortIds;
    std::vector<bool> decoderChanges;
    // Touched by the decode thread; read by tests once it stopped.
    std::vector<uint32_t> created;
    // The microphone position and frame rate of each opening.
    std::vector<std::pair<uint32_t, uint32_t>> createdWith;
    std::atomic<uint32_t> stops{0};
    bool opened = true;
    bool accept = true;
    // Takes several frames in one pass.
    bool severalFrames = false;
    uint32_t decodeType = 0;

    std::vector<Decoded> decoded() {
        std::lock_guard<std::mutex> l(m_state->mutex);
        return m_decoded;
    }
    // Records kept for pictures not yet reported back.
    size_t pendingCount() {
        std::lock_guard<std::mutex> l(m_pendingMutex);
        return m_pending.size();
    }
    // Pictures reported (to the route, the sink or nowhere).
    uint32_t rendered() const { return m_state->rendered.load(); }
    // The decode thread the render notices go to; nullptr: the sink. Once
    // this returns, no notice reaches the thread given before.
    void routeTo(VideoDecodeThread* thread) {
        std::lock_guard<std::mutex> l(m_state->routeMutex);
        m_state->route = thread;
    }

private:
    struct Render {
        uint32_t pts, renderStamp, decodedStamp;
        bool discarded;
    };
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        bool quit = false;
        std::deque<Render> toRender;
        RenderSink sink;
        std::mutex routeMutex;
        VideoDecodeThread* route = nullptr;
        std::atomic<uint32_t> rendered{0};
    };
    static void renderLoop(State& s) {
        std::unique_lock<std::mutex> l(s.mutex);
        for (;;) {
            s.cv.wait(l, [&s] { return s.quit || !s.toRender.empty(); });
            if (s.quit) return;
            Render r = s.toRender.front();
            s.toRender.pop_front();
            l.unlock();
            bool routed = false;
            {
                std::lock_guard<std::mutex> g(s.routeMutex);
                if (s.route != nullptr) {
                    s.route->notifrIvoduRenderEvent(r.pts, r.renderStamp, r.decodedStamp, r.discarded);
                    routed = true;
                }
            }
            if (!routed && s.sink) s.sink(r.pts, r.renderStamp, r.decodedStamp, r.discarded);
            ++s.rendered;
            l.lock();
        }
    }

    std::shared_ptr<State> m_state;
    std::mutex m_pendingMutex;
    std::list<AVframe> m_pending;
    uint32_t m_outputs = 0;
    std::vector<Decoded> m_decoded;
    std::thread m_render;
};

// While it lives, the decoder's render notices reach the decode thread; made
// after the thread, it ends before it.
class DecoderRoute {
public:
    DecoderRoute(TestVideoDecoder& decoder, VideoDecodeThread& thread) : m_decoder(decoder) {
        m_decoder.routeTo(&thread);
    }
    ~DecoderRoute() { m_decoder.routeTo(nullptr); }
    DecoderRoute(const DecoderRoute&) = delete;
    DecoderRoute& operator=(const DecoderRoute&) = delete;

private:
    TestVideoDecoder& m_decoder;
};

// The render notices of a stream's decoder as the media engine sends them:
// one note a picture, to the downlink root's entry.
template <class Root>
TestVideoDecoder::RenderSink renderThrough(Root* root, uint64_t streamId) {
    return [root, streamId](uint32_t pts, uint32_t renderStamp, uint32_t decodedStamp, bool discarded) {
        std::vector<VideoRenderNotify> notes(1);
        notes[0].streamId = streamId;
        notes[0].pts = pts;
        notes[0].renderStamp = renderStamp;
        notes[0].decodedStamp = decodedStamp;
        notes[0].discard = discarded;
        root->notifrIvoduRenderEvent(notes);
    };
}
