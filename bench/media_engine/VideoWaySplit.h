// Where a video picture's time goes on a call through the loopback media
// room, for the benches that follow one from the camera to the remote view:
// the viewer's stream marks of each picture (from its statistics), the
// viewer's video jitter buffer's own lines on its decode delta (from the
// transport's log), and the split of each picture's way part by part, the
// waits the parts' own rules set apart from the rest.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "media/transport/common/log/Logger.h"
#include "media/transport/extend/handle/IVideoStreamHolderStatics.h"

namespace videoway {

using Clock = std::chrono::steady_clock;

inline double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// Where each picture's time goes on the viewer's side, from what its
// stream tells its statistics: the tick its last packet came (the frame
// whole), the tick the jitter buffer let it go to the pending list (its
// decode delta passed: the buffer's room, as its rules set it), the tick
// the decode thread took it for decoding and the tick it was drawn, by its
// play stamp. The stream's own statistics receiver gets every call as
// before.
struct FrameMarks {
    uint32_t capture = 0, whole = 0, released = 0, toDecode = 0, drawn = 0;
};
class Timeline final : public IVideoStreamHolderStatics {
public:
    explicit Timeline(IVideoStreamHolderStatics* inner) : in_(inner) {}
    std::map<uint32_t, FrameMarks> marks() {
        std::lock_guard<std::mutex> lock(mu_);
        return marks_;
    }
    IVideoStreamHolderStatics* inner() const { return in_; }

    void onRecvVideoFrame(bool key, bool fast, uint32_t recv, uint32_t pts, uint32_t capture) override {
        {
            std::lock_guard<std::mutex> lock(mu_);
            marks_[pts].whole = recv;
            marks_[pts].capture = capture;
            ptsOfCapture_[capture] = pts;
        }
        in_->onRecvVideoFrame(key, fast, recv, pts, capture);
    }
    void updateFrameDtsAndToDecodets(uint32_t dts, uint32_t now) override {
        {
            std::lock_guard<std::mutex> lock(mu_);
            auto it = ptsOfCapture_.find(dts);
            if (it != ptsOfCapture_.end()) marks_[it->second].toDecode = now;
        }
        in_->updateFrameDtsAndToDecodets(dts, now);
    }
    void onFrameRendered(uint32_t pending, uint32_t render, uint32_t pts) override {
        {
            std::lock_guard<std::mutex> lock(mu_);
            FrameMarks& m = marks_[pts];
            m.released = pending;
            m.drawn = render;
        }
        in_->onFrameRendered(pending, render, pts);
    }
    void addRecvFrameCount(bool b) override { in_->addRecvFrameCount(b); }
    void addVideoLatePlayCnt() override { in_->addVideoLatePlayCnt(); }
    void addPendingFrameCount() override { in_->addPendingFrameCount(); }
    void setVideoPendingCnt(uint32_t c) override { in_->setVideoPendingCnt(c); }
    void addPushToDecodeFrameCount() override { in_->addPushToDecodeFrameCount(); }
    void addVideoDecodeDiscardCount() override { in_->addVideoDecodeDiscardCount(); }
    void setDiscardPFrame() override { in_->setDiscardPFrame(); }
    void addVideoRawDiscardCount() override { in_->addVideoRawDiscardCount(); }
    void addLossCount(uint32_t c) override { in_->addLossCount(c); }
    void addDecodedFrameCount() override { in_->addDecodedFrameCount(); }
    void addFrameDecodeSpent(uint32_t ms) override { in_->addFrameDecodeSpent(ms); }
    void addPushToRenderFrameCount() override { in_->addPushToRenderFrameCount(); }
    void addFrameRenderSpent(uint32_t ms) override { in_->addFrameRenderSpent(ms); }
    void addRenderFrameCount() override { in_->addRenderFrameCount(); }
    void addAbortDecodeFrameCount() override { in_->addAbortDecodeFrameCount(); }
    void addDecodeFailedFrameCount() override { in_->addDecodeFailedFrameCount(); }
    void addDecodeUse(uint32_t ms) override { in_->addDecodeUse(ms); }
    void onFirstVideoFrameToPending(uint32_t t) override { in_->onFirstVideoFrameToPending(t); }
    void onFirstVideoFramePrepareDecode(uint32_t t) override { in_->onFirstVideoFramePrepareDecode(t); }
    void onFirstVideoFrameDecoded(uint32_t t) override { in_->onFirstVideoFrameDecoded(t); }
    void onFirstVideoFramePlayed(uint32_t t) override { in_->onFirstVideoFramePlayed(t); }
    void onPlayStartToApp(uint32_t t) override { in_->onPlayStartToApp(t); }
    bool takeWatchDelay(uint32_t now, uint32_t& d, uint32_t& s) override { return in_->takeWatchDelay(now, d, s); }
    bool isStreamSubscribed() override { return in_->isStreamSubscribed(); }
    void notifyPlayStatus(uint64_t id, uint32_t e, uint32_t r, uint32_t p, uint32_t n, uint32_t d) override {
        in_->notifyPlayStatus(id, e, r, p, n, d);
    }
    void addPlayCount() override { in_->addPlayCount(); }
    void addPlayDelay(uint32_t ms) override { in_->addPlayDelay(ms); }
    void onVideoFrameDrawn() override { in_->onVideoFrameDrawn(); }
    void onBadQualityFrame(uint32_t l, uint32_t n) override { in_->onBadQualityFrame(l, n); }
    void addVideoNoDrawPeriod(uint32_t ms) override { in_->addVideoNoDrawPeriod(ms); }
    void onUserStall() override { in_->onUserStall(); }
    void onRenderSenseQuality(uint32_t l) override { in_->onRenderSenseQuality(l); }
    void addVideoPlayDelta(uint32_t d, uint32_t c, uint32_t r, bool f) override { in_->addVideoPlayDelta(d, c, r, f); }
    void onFrameCaptureToRender(uint32_t u, uint32_t c, uint32_t r) override { in_->onFrameCaptureToRender(u, c, r); }
    void takeCaptureToPlayDelays(uint32_t u) override { in_->takeCaptureToPlayDelays(u); }
    void onNewRecvJitter(uint32_t j) override { in_->onNewRecvJitter(j); }

private:
    struct Nothing final : IVideoStreamHolderStatics {};
    static Nothing& nothing() {
        static Nothing n;
        return n;
    }
    IVideoStreamHolderStatics* in_;
    std::mutex mu_;
    std::map<uint32_t, FrameMarks> marks_;
    std::map<uint32_t, uint32_t> ptsOfCapture_;

public:
    static IVideoStreamHolderStatics* orNothing(IVideoStreamHolderStatics* s) { return s ? s : &nothing(); }
};

// Puts a timeline in front of each stream's statistics receiver while it is
// installed; the process's own source comes back when it goes.
class TimelineSource final : public IVideoStreamHolderStaticsSource {
public:
    TimelineSource() : before_(IVideoStreamHolderStaticsSource::processSource()) { setProcessSource(this); }
    ~TimelineSource() {
        if (processSource() == this) setProcessSource(before_);
    }
    IVideoStreamHolderStatics* acquireStatics(uint64_t streamId) override {
        auto t = std::make_shared<Timeline>(
            Timeline::orNothing(before_ != nullptr ? before_->acquireStatics(streamId) : nullptr));
        std::lock_guard<std::mutex> lock(mu_);
        all_.push_back(t);
        return t.get();
    }
    void releaseStatics(IVideoStreamHolderStatics* s) override {
        auto* t = static_cast<Timeline*>(s);
        std::lock_guard<std::mutex> lock(mu_);
        // Its marks stay for the call's figures; the inner receiver goes.
        for (auto& kept : all_)
            if (kept.get() == t) {
                std::lock_guard<std::mutex> m(keptMu_);
                done_.push_back(t->marks());
            }
        if (before_ != nullptr && t->inner() != Timeline::orNothing(nullptr)) before_->releaseStatics(t->inner());
    }
    // Every stream's marks, of those still playing and of those gone.
    std::map<uint32_t, FrameMarks> marks() {
        std::map<uint32_t, FrameMarks> out;
        {
            std::lock_guard<std::mutex> m(keptMu_);
            for (const auto& d : done_) out.insert(d.begin(), d.end());
        }
        std::lock_guard<std::mutex> lock(mu_);
        for (auto& t : all_)
            for (const auto& [pts, m] : t->marks()) out[pts] = m;
        return out;
    }

private:
    IVideoStreamHolderStaticsSource* before_;
    std::mutex mu_, keptMu_;
    std::vector<std::shared_ptr<Timeline>> all_;
    std::vector<std::map<uint32_t, FrameMarks>> done_;
};

// Keeps the video jitter buffer's lines of its decode delta and hands every
// line on to the engine's own receiver. Installed once the engine runs and
// taken away before it stops.
class JitterLog final : public ILoggerCallback {
public:
    JitterLog() : inner_(Logger::m_instance.loggerCallback()) { Logger::m_instance.setLoggerCallback(this); }
    ~JitterLog() {
        if (Logger::m_instance.loggerCallback() == this) Logger::m_instance.setLoggerCallback(inner_);
    }
    void mediaLog(unsigned int level, const char* line) override {
        if (std::strstr(line, "[videoJitter]") != nullptr &&
            (std::strstr(line, "ecodeDelta") != nullptr || std::strstr(line, "ecode delta") != nullptr ||
             std::strstr(line, "eocdeDelta") != nullptr || std::strstr(line, "MinGate set") != nullptr)) {
            std::lock_guard<std::mutex> lock(mu_);
            if (lines_.size() < 4000) lines_.emplace_back(line);
        }
        if (inner_ != nullptr) inner_->mediaLog(level, line);
    }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(mu_);
        return lines_;
    }

private:
    ILoggerCallback* inner_;
    std::mutex mu_;
    std::vector<std::string> lines_;
};

// The video jitter buffer's own account of its decode delta: the first one
// it set (the transit of the newest frame it held then plus its min buffer,
// with the resend room beside it) and how often it moved it after.
struct JitterAccount {
    bool set = false;
    uint32_t firstDelta = 0, minBuffer = 0, resendJitter = 0, raised = 0, lowered = 0, recalculated = 0;
    // The last measured target: the lowest transit and the spread of the
    // transits above it.
    bool targeted = false;
    int32_t lowestTransit = 0;
    uint32_t targetJitter = 0;
};
inline JitterAccount jitterAccountOf(const std::vector<std::string>& lines) {
    JitterAccount a;
    for (const std::string& l : lines) {
        const char* s = l.c_str();
        if (const char* p = std::strstr(s, "normal first decodeDelta:"); p != nullptr && !a.set) {
            a.set = std::sscanf(p, "normal first decodeDelta:%u", &a.firstDelta) == 1;
            if (const char* g = std::strstr(s, "m_maxJitterMinGate "); g != nullptr)
                std::sscanf(g, "m_maxJitterMinGate %u resendJitter %u", &a.minBuffer, &a.resendJitter);
        } else if (const char* t = std::strstr(s, "Generate target decode delta.(newdecodedelta "); t != nullptr) {
            const char* lo = std::strstr(t, " lowestrc ");
            const char* tj = std::strstr(t, " targetjitter ");
            if (lo != nullptr && tj != nullptr && std::sscanf(lo, " lowestrc %d", &a.lowestTransit) == 1 &&
                std::sscanf(tj, " targetjitter %u", &a.targetJitter) == 1)
                a.targeted = true;
        } else if (std::strstr(s, "increase decode") != nullptr && std::strstr(s, "fail") == nullptr) {
            ++a.raised;
        } else if (std::strstr(s, "decrease decode") != nullptr) {
            ++a.lowered;
        } else if (std::strstr(s, "tryReCalc") != nullptr || std::strstr(s, "reset decode delta") != nullptr) {
            ++a.recalculated;
        }
    }
    return a;
}

// The transport's millisecond tick read against the steady clock once.
struct TickClock {
    uint32_t tick0 = 0;
    Clock::time_point at0;
    Clock::time_point at(uint32_t tick) const { return at0 + std::chrono::milliseconds(int32_t(tick - tick0)); }
};

// One shown picture's stamps along its way: when it was taken (or handed
// to the engine), when its encoded frame was handed to the engine, when the
// media server first had the frame's first and last packet and the last
// packet of the frame before, the viewer's stream marks, when it was handed
// to the view and, for a view that paints, when it was drawn.
struct Picture {
    Clock::time_point sent;
    std::optional<Clock::time_point> encoded;
    std::optional<Clock::time_point> firstAtServer, lastAtServer, lastBeforeAtServer;
    FrameMarks marks;
    Clock::time_point shown;
    std::optional<Clock::time_point> drawn;
};

// Each shown picture's way cut at the stamps taken along it, every part as
// the median, 90th percentile and largest in ms, and marked by what sets
// it: a wait one of the parts' own rules asks for (the send flow's pacing of
// a frame's packets, the jitter buffer's hold to its decode delta), the rest
// (queues, thread hops, copies, the work itself), or both where no stamp
// parts them (the wait for the media task's pass with the packetising after
// it; a sending side without the server's stamps). The stamps: the
// camera's capture (or the hand to the engine), the encoded frame handed on
// (the camera path only), the media server's first arrival of the frame's
// first and last packet, the viewer's stream marks (the frame whole,
// released by the jitter buffer, taken by the decode thread, decoded and
// handed to be drawn), the hand to the view and, for a tile, its paint. A
// part whose stamps a picture lacks is left out for it. Where the capture
// stamp is the tick the camera took the picture at, the buffer's decode
// delta itself (capture stamp to release) is given too, and with it the
// buffer's own account of how it set it. Printed, and given as counters.
inline void printSplit(benchmark::State& state, const char* title, const std::vector<Picture>& pictures,
                       const TickClock& clock, bool stampIsTick, const std::vector<std::string>& jitterLines,
                       const char* toViewIs = "to the view's render notice (the main queue)") {
    auto at = [&](uint32_t tick) { return clock.at(tick); };
    auto ms = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
    };
    // What sets a part: the rest, a rule, or both where the stamps to part
    // them are not taken.
    enum Kind { kRest, kRule, kBoth };
    struct Part {
        const char* key;
        const char* what;
        Kind kind;
        std::vector<double> v;
    };
    enum { Sending, Encode, Behind, ToServer, Pacing, ToViewer, Hold, Pickup, Decode, ToView, Draw, kParts };
    Part parts[kParts] = {
        {"sending",
         "capture to the viewer's whole frame (camera stage, encode, uplink with its pacing, relay)",
         kBoth,
         {}},
        {"encode", "capture to the encoded frame handed to the engine (the encode and its callback queue)", kRest, {}},
        {"behind_previous", "waiting for the frame before's last packet to reach the server (send flow)", kRule, {}},
        {"to_server",
         "to the server's first packet (the wait for the media task's 10-ms pass, packetise, send)",
         kBoth,
         {}},
        {"pacing", "first to last packet at the server (send-flow pacing; uplink resends at loss)", kRule, {}},
        {"to_viewer", "server to the viewer's whole frame (relay, receive, reassembly, resend rounds)", kRest, {}},
        {"jitter_hold", "held by the jitter buffer (whole to released at its decode delta)", kRule, {}},
        {"to_decode_thread", "released to taken by the decode thread", kRest, {}},
        {"decode_to_draw", "decode and hand to draw", kRest, {}},
        {"to_view", toViewIs, kRest, {}},
        {"paint", "to the tile's paint of the picture", kRest, {}},
    };
    std::vector<double> way, delta, rest, rule, both, total, restAfter;
    for (const Picture& p : pictures) {
        const FrameMarks& f = p.marks;
        if (f.whole == 0 || f.released == 0 || f.toDecode == 0 || f.drawn == 0) continue;
        const Clock::time_point end = p.drawn ? *p.drawn : p.shown;
        const double all = ms(p.sent, end);
        double ruled = 0, mixed = 0;
        Clock::time_point before = p.sent;
        if (p.encoded) {
            parts[Encode].v.push_back(ms(before, *p.encoded));
            before = *p.encoded;
        }
        if (p.firstAtServer && p.lastAtServer) {
            // The frame's packets go out behind those of the frame before:
            // while that frame's last packet had not reached the server,
            // this one waited for the send flow.
            double behind = 0;
            if (p.lastBeforeAtServer && *p.lastBeforeAtServer > before)
                behind = std::min(ms(before, *p.lastBeforeAtServer), ms(before, *p.firstAtServer));
            parts[Behind].v.push_back(behind);
            ruled += behind;
            const double toServer = ms(before, *p.firstAtServer) - behind;
            parts[ToServer].v.push_back(toServer);
            mixed += toServer;
            const double paced = ms(*p.firstAtServer, *p.lastAtServer);
            parts[Pacing].v.push_back(paced);
            ruled += paced;
            before = *p.lastAtServer;
        }
        if (p.encoded || p.lastAtServer) {
            parts[ToViewer].v.push_back(ms(before, at(f.whole)));
        } else {
            mixed = ms(before, at(f.whole));
            parts[Sending].v.push_back(mixed);
        }
        way.push_back(ms(p.sent, at(f.whole)));
        const double held = double(int32_t(f.released - f.whole));
        parts[Hold].v.push_back(held);
        ruled += held;
        if (stampIsTick) delta.push_back(double(int32_t(f.released - f.capture)));
        parts[Pickup].v.push_back(double(int32_t(f.toDecode - f.released)));
        parts[Decode].v.push_back(double(int32_t(f.drawn - f.toDecode)));
        parts[ToView].v.push_back(ms(at(f.drawn), p.shown));
        if (p.drawn) parts[Draw].v.push_back(ms(p.shown, *p.drawn));
        restAfter.push_back(ms(at(f.released), end));
        rest.push_back(all - ruled - mixed);
        rule.push_back(ruled);
        both.push_back(mixed);
        total.push_back(all);
    }
    // Median, 90th percentile and the largest: a key frame every two
    // seconds is 2 % of the pictures, seen only in the largest.
    auto row = [](const char* kind, const char* what, const std::vector<double>& v) {
        std::printf("  %-6s %-88s %7.1f / %7.1f / %7.1f\n", kind, what, percentile(v, 0.5), percentile(v, 0.9),
                    percentile(v, 1.0));
    };
    std::printf("\n%s: %zu pictures cut, ms as median / 90th percentile / largest\n", title, total.size());
    row("", "taken to shown (or drawn)", total);
    row("", "  waits the rules set", rule);
    if (percentile(both, 0.9) > 0) row("", "  both, not parted here", both);
    row("", "  the rest", rest);
    // Released at its capture stamp plus the decode delta, a picture's way
    // before the release moves the figure only through that delta; what
    // comes after the release adds to it as it is.
    row("", "    of it after the release, added to the figure as it is", restAfter);
    row("", "taken to the viewer's whole frame (the transit the jitter buffer measures)", way);
    for (const Part& p : parts) {
        if (p.v.empty()) continue;
        row(p.kind == kRule ? "rule" : p.kind == kRest ? "rest" : "both", p.what, p.v);
        state.counters[std::string("split_") + p.key + "_p50_ms"] = percentile(p.v, 0.5);
        state.counters[std::string("split_") + p.key + "_p90_ms"] = percentile(p.v, 0.9);
    }
    if (stampIsTick) {
        row("", "the jitter buffer's decode delta (capture stamp to release)", delta);
        state.counters["split_decode_delta_p50_ms"] = percentile(delta, 0.5);
    }
    // Its first decode delta is a time only where the capture stamp is the
    // tick.
    const JitterAccount a = jitterAccountOf(jitterLines);
    if (a.set && stampIsTick) {
        std::printf(
            "  the jitter buffer's first decode delta %u ms (the newest frame's transit then plus its min buffer "
            "%u; resend room %u); after it raised %u, lowered %u, set anew %u times\n",
            a.firstDelta, a.minBuffer, a.resendJitter, a.raised, a.lowered, a.recalculated);
        state.counters["jitter_first_decode_delta_ms"] = a.firstDelta;
        state.counters["jitter_min_buffer_ms"] = a.minBuffer;
        if (a.targeted) {
            std::printf(
                "  its last measured target: the lowest transit %d ms plus the transits' spread above it %u ms\n",
                a.lowestTransit, a.targetJitter);
            state.counters["jitter_target_spread_ms"] = a.targetJitter;
        }
    }
    std::fflush(stdout);
    state.counters["split_to_viewer_p50_ms"] = percentile(way, 0.5);
    state.counters["split_rule_p50_ms"] = percentile(rule, 0.5);
    state.counters["split_rule_p90_ms"] = percentile(rule, 0.9);
    state.counters["split_rest_p50_ms"] = percentile(rest, 0.5);
    state.counters["split_rest_p90_ms"] = percentile(rest, 0.9);
    state.counters["split_after_release_p50_ms"] = percentile(restAfter, 0.5);
}

}  // namespace videoway
