// Mouth-to-ear latency and processor load of a two-engine voice call on the
// loopback media peer: this process's engine and one in a child process
// (the engine is one per process), each capturing tone bursts (400 ms
// every second) on its virtual device and playing the other's. A burst's
// latency runs from the moment its first sample entered the sender's
// capture to the moment the receiver's device was handed its first audible
// sample (device buffers at either end not counted); a burst heard in pieces
// (a stretch of it muted or lost on the way for at least the meter's 150 ms
// of quiet) has its first piece's latency, and its later pieces are counted
// apart, as they are no late arrival. Both directions, with
// the media peer's uplink losing 0 %, 10 % and 20 % of the arriving audio,
// in the engines' default mode and in low-latency mode. Beside the latency
// the frames of the other side that this engine never pulled for decoding
// (gaps in the capture stamps of the pulled frames), split into those the
// wire never repaired (every resend lost until the sender gave up) and the
// holes: frames that reached the media peer, arrived or rebuilt, and were
// still not played; of these, the late ones reached the peer only after
// the frame behind them had been pulled.
//
// One iteration is one call of kSeconds; the reported time is the median
// latency, the counters its spread and the processor load of each side
// (this side also runs the media peer). The way from there to here is also
// cut in three by the sender's capture stamps (milliseconds of the same
// monotonic clock in both processes): from the stamp to the packet's
// arrival at the media peer (encoding, queueing and the uplink), from the
// stamp to this engine's pull of the frame for decoding (adding the relay,
// the downlink and its jitter buffer), and the rest of the burst's way (the
// capture chain up to the stamp, the player's buffer and the render pull).
// The engine's PCM taps mark two more points: the render tap, where the
// core hands its block to the device layer (its render queue lies between
// there and the device), and the capture tap, where the processed
// microphone block leaves the capture chain.
// The repairs of the other side's packets whose first send was lost are
// timed too: their stamp to the arrival of the copy that came (what the
// jitter buffer's resend room has to cover), and the share that took more
// than one resend.
// Each direction has its own tone (1 kHz here, 1.5 kHz there): an echo
// canceller that plays one tone while capturing the same takes the voice
// for echo where the two meet.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "media/engine/audio/tests/AudioTestSupport.h"
#include "media/engine/engine/LiveEngine.h"
#include "media/engine/records/ZQNotification.h"
#include "media/transport/info/UserInfo.h"
#include "testing/engine_process/EngineCall.h"
#include "testing/engine_process/EngineProcess.h"
#include "testing/engine_process/ToneMeter.h"
#include "testing/media_peer/RelayPeer.h"
#include "testing/media_peer/UplinkPeer.h"
#include "testing/media_room/MediaRoom.h"

using namespace orvane::testing::engine;

namespace {

constexpr double kRate = 48000;
constexpr double kAmplitude = 0.1;
constexpr uint32_t kHere = 8181, kThere = 8282;
// The application and scene both engines sign in with (joinAndPublish).
constexpr uint32_t kAppId = 15, kSceneId = 3;
constexpr int kSeconds = 15;
// The fixed delays of the way, printed beside the measured latency: the
// jitter buffer's low-latency minimum (50 ms), one 10 ms capture block, one
// 20 ms frame, and in front of the device the render ring, which the device
// back end fills to eight 10 ms blocks (80 ms; the render tap to the device
// measures 80.2 at 0 % loss, the onset's place in its block counted before
// the tap), and one 10 ms device cycle. The uplink as measured comes on top.
constexpr double kCaptureBlockMs = 10, kFrameMs = 20;
constexpr double kFixedFloorMs = 50 + kCaptureBlockMs + kFrameMs + 80 + 10;
constexpr auto kWait = std::chrono::seconds(60);

uint32_t nowMs() {
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

// What this engine's notifications show, recorded as they are raised (the
// pull notification on the render thread at the pull, the PCM taps on the
// capture and render threads as each 10 ms block passes).
struct Seen {
    std::mutex mu;
    // Stamp-to-pull delays (ms) and capture stamps of the frames of kThere
    // pulled for decoding.
    std::vector<double> pullDelays;
    std::vector<uint32_t> pullStamps;
    std::vector<Clock::time_point> pullTimes;
    // Burst onsets in the render tap (the block the core hands the device
    // layer) and the capture tap (the processed microphone block).
    std::vector<Clock::time_point> renderOnsets, captureOnsets;
    int renderQuiet = 0, captureQuiet = 0;

    void clear() {
        std::lock_guard<std::mutex> lock(mu);
        pullDelays.clear();
        pullStamps.clear();
        pullTimes.clear();
        renderOnsets.clear();
        captureOnsets.clear();
    }
};
Seen g_seen;

// An onset: a block whose first channel passes the meter's threshold (0.05
// of full scale) after at least 150 ms of blocks below it. Its time is the
// block's hand-over plus the place of the first loud sample in the block, so
// that what the block waits afterwards is the same for every onset and the
// part of a block the onset came late in counts where the block was made.
void tapBlock(const uint8_t* data, uint32_t bytes, uint32_t channels, uint32_t rate, int& quiet,
              std::vector<Clock::time_point>& onsets) {
    if (!data || channels == 0) return;
    const auto now = Clock::now();
    const auto* samples = reinterpret_cast<const int16_t*>(data);
    int64_t first = -1;
    for (uint32_t i = 0; i < bytes / 2; i += channels)
        if (std::abs(int(samples[i])) > int(0.05 * 32768)) {
            first = i / channels;
            break;
        }
    if (first >= 0) {
        if (quiet >= 15)
            onsets.push_back(now + std::chrono::nanoseconds(rate == 0 ? 0 : int64_t(1e9 * double(first) / rate)));
        quiet = 0;
    } else {
        ++quiet;
    }
}

void onNotification(ZQNotification* n) {
    std::lock_guard<std::mutex> lock(g_seen.mu);
    if (n->type == kZQNotifyAudioRenderPcmData) {
        const auto* d = static_cast<const ZQNotificationAudioRenderPcmData*>(n);
        tapBlock(d->data, d->length, d->channel, d->sampleRate, g_seen.renderQuiet, g_seen.renderOnsets);
    } else if (n->type == kZQNotifyAudioCapturePcmData) {
        const auto* d = static_cast<const ZQNotificationAudioCapturePcmData*>(n);
        tapBlock(d->data, d->length, d->channel, d->sampleRate, g_seen.captureQuiet, g_seen.captureOnsets);
    } else if (n->type == kZQNotifyAudioPlayData) {
        const auto* d = static_cast<const ZQNotificationAudioPlayData*>(n);
        if (d->uid == kThere) {
            g_seen.pullDelays.push_back(double(int32_t(nowMs() - d->cpt)));
            g_seen.pullStamps.push_back(d->cpt);
            g_seen.pullTimes.push_back(Clock::now());
        }
    }
}

// Stamp-to-arrival delays (ms) at the media peer of each sender's packets,
// read by polling what the peer has seen every millisecond.
class ArrivalWatch {
public:
    explicit ArrivalWatch(orvane::testing::media::UplinkPeer& uplink) : m_uplink(uplink), m_thread([this] { run(); }) {}
    ~ArrivalWatch() {
        m_stop = true;
        m_thread.join();
    }
    std::vector<double> delays(uint32_t uid) {
        std::lock_guard<std::mutex> lock(m_mu);
        return m_delays[uid];
    }
    // Of the uid's packets whose first send was lost: the stamp-to-arrival
    // delay of the copy that came (ms), and the sends it took.
    struct Repair {
        double delay = 0;
        int sends = 0;
        uint32_t stamp = 0;  // the packet's capture stamp
    };
    std::vector<Repair> repairs(uint32_t uid) {
        std::lock_guard<std::mutex> lock(m_mu);
        std::vector<Repair> out;
        for (const auto& [seq, r] : m_tries[uid])
            if (r.sends > 1 && r.delay >= 0) out.push_back(r);
        return out;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(m_mu);
        m_delays.clear();
        m_tries.clear();
    }

private:
    void run() {
        // Only the records that came since the last look: copying the whole
        // growing list every millisecond held the peer's lock longer the
        // longer the call ran, and delayed the very packets it times.
        size_t seen = m_uplink.audio().size();
        while (!m_stop) {
            const auto audio = m_uplink.audioFrom(seen);
            const uint32_t now = nowMs();
            {
                std::lock_guard<std::mutex> lock(m_mu);
                for (size_t i = 0; i < audio.size(); ++i) {
                    const double delay = double(int32_t(now - audio[i].captureStamp));
                    m_delays[audio[i].uid].push_back(delay);
                    Repair& r = m_tries[audio[i].uid][audio[i].seq];
                    r.stamp = audio[i].captureStamp;
                    if (r.sends == 0 || r.delay < 0) {
                        ++r.sends;
                        r.delay = audio[i].dropped ? -1 : delay;
                    }
                }
            }
            seen += audio.size();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    orvane::testing::media::UplinkPeer& m_uplink;
    std::mutex m_mu;
    std::map<uint32_t, std::vector<double>> m_delays;
    std::map<uint32_t, std::map<uint32_t, Repair>> m_tries;  // uid -> seq -> its sends until one came
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double otherCpu(EngineProcess& p) {
    std::istringstream in(p.command("cpu", kWait));
    std::string word;
    double s = 0;
    in >> word >> s;
    return s;
}

std::vector<Clock::time_point> after(const std::vector<Clock::time_point>& v, Clock::time_point from) {
    std::vector<Clock::time_point> out;
    for (const auto& t : v)
        if (t >= from) out.push_back(t);
    return out;
}

// Frames missing between pulled frames: a step of the capture stamps
// larger than the usual one (the most frequent: the sender's stamps jitter
// by a few milliseconds, and a short step beside a long one is no hole)
// counts its missing frames. Each is then looked up among the frames that
// reached the media peer (stamp -> time): one that never did was not
// repaired by the wire (its resends were lost too until the sender gave
// up); one that did is a hole, late when it reached the peer only after
// the frame behind it was pulled (its turn had passed).
// The holes are split by the times the relay sent them again on the
// viewer's requests: none (no request reached it), once, more often. Each
// copy, like each request, crosses a lossy hop; what the viewer asks and
// when is the downlink's resend rule.
struct Holes {
    double missing = 0, unrepaired = 0, holes = 0, late = 0;
    double resentNever = 0, resentOnce = 0, resentMore = 0;
};
Holes holes(std::map<uint32_t, uint32_t> pullTimes, const std::map<uint32_t, uint32_t>& delivered,
            const std::function<unsigned(uint32_t stamp)>& resendsOf) {
    Holes out;
    std::map<uint32_t, int> steps;
    for (auto it = pullTimes.begin(), next = std::next(it); it != pullTimes.end() && next != pullTimes.end();
         ++it, ++next)
        ++steps[next->first - it->first];
    uint32_t step = 0;
    int most = 0;
    for (const auto& [s, n] : steps)
        if (n > most) {
            step = s;
            most = n;
        }
    if (step == 0) return out;
    for (auto it = pullTimes.begin(), next = std::next(it); it != pullTimes.end() && next != pullTimes.end();
         ++it, ++next) {
        const double missing = std::max(0.0, double((next->first - it->first + step / 2) / step) - 1);
        if (missing == 0) continue;
        out.missing += missing;
        double repaired = 0;
        for (auto d = delivered.upper_bound(it->first); d != delivered.end() && d->first < next->first; ++d) {
            if (repaired == missing) break;
            repaired += 1;
            if (int32_t(d->second - next->second) > 0) out.late += 1;
            const unsigned resends = resendsOf(d->first);
            (resends == 0 ? out.resentNever : resends == 1 ? out.resentOnce : out.resentMore) += 1;
        }
        out.holes += repaired;
        out.unrepaired += missing - repaired;
    }
    return out;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// The heard onsets from `from` on that begin a burst; an onset with no burst
// sent since the heard onset before it is a later piece of the same burst,
// and is counted in `pieces` instead.
std::vector<Clock::time_point> firstPieces(const std::vector<Clock::time_point>& sent,
                                           const std::vector<Clock::time_point>& heard, Clock::time_point from,
                                           double& pieces) {
    std::vector<Clock::time_point> out;
    for (size_t i = 0; i < heard.size(); ++i) {
        const bool newBurst = i == 0 || std::any_of(sent.begin(), sent.end(), [&](const Clock::time_point& s) {
                                  return s > heard[i - 1] && s <= heard[i];
                              });
        if (heard[i] < from) continue;
        if (newBurst)
            out.push_back(heard[i]);
        else
            pieces += 1;
    }
    return out;
}

double msOf(Clock::time_point t) { return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count(); }

// The latest time of `v` (sorted) at or before `t` and not before `from`.
const Clock::time_point* latestAtOrBefore(const std::vector<Clock::time_point>& v, Clock::time_point t,
                                          Clock::time_point from) {
    auto it = std::upper_bound(v.begin(), v.end(), t);
    if (it == v.begin() || *std::prev(it) < from) return nullptr;
    return &*std::prev(it);
}

// The first capture stamp of `stamps` (ms of the monotonic clock) at or after
// the time `t`: the frame that holds a sample sent at `t` is stamped when its
// last 10 ms block reached the core, which is not before the sample entered.
template <typename Map>
typename Map::const_iterator frameOf(const Map& stamps, Clock::time_point t) {
    return stamps.lower_bound(uint32_t(int64_t(msOf(t))));
}

// A burst's way cut at every point the bench sees, each stage a list of
// milliseconds (one entry a burst).
struct Stage {
    const char* name;
    std::vector<double> ms;
};

void printStages(const char* title, const std::vector<Stage>& stages, benchmark::State& state, const char* prefix) {
    std::printf("\n%s (ms, median / 90th percentile, %zu bursts):\n", title,
                stages.empty() ? size_t(0) : stages.front().ms.size());
    double sum50 = 0;
    for (const Stage& st : stages) {
        const double p50 = percentile(st.ms, 0.5), p90 = percentile(st.ms, 0.9);
        if (st.name[0] != ' ') sum50 += p50;
        std::printf("  %-72s %7.1f / %7.1f\n", st.name, p50, p90);
    }
    std::printf("  %-72s %7.1f\n", "sum of the medians", sum50);
    std::fflush(stdout);
    int i = 0;
    for (const Stage& st : stages) {
        state.counters[std::string(prefix) + std::to_string(i) + "_p50_ms"] = percentile(st.ms, 0.5);
        state.counters[std::string(prefix) + std::to_string(i) + "_p90_ms"] = percentile(st.ms, 0.9);
        ++i;
    }
}

bool waitFor(const std::function<bool()>& condition) {
    const auto deadline = Clock::now() + kWait;
    while (!condition()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The server's audio upload parameters (the media configuration map) of a
// row: the double copy allowed (key 9), the minimum resend interval (key 10,
// inside the block key 8 opens) and the acknowledgement interval the server
// keeps (key 13, in the same block), each when one is given; and the time a
// receiver keeps asking again for a lost packet (key 11, in the same block),
// with which a receiver's downlink takes the server's resend intervals.
std::map<uint32_t, uint32_t> serverMediaConfig(bool doubleCopy, uint32_t minResendMs, uint32_t ackIntervalMs,
                                               uint32_t receiverResendTimeoutMs) {
    std::map<uint32_t, uint32_t> config;
    if (doubleCopy) config[9] = 1;
    if (minResendMs != 0) {
        config[8] = 1;
        config[10] = minResendMs;
    }
    if (ackIntervalMs != 0) {
        config[8] = 1;
        config[13] = ackIntervalMs;
    }
    if (receiverResendTimeoutMs != 0) {
        config[8] = 1;
        config[11] = receiverResendTimeoutMs;
    }
    return config;
}

// The other side's packets that reached the media peer (each one the peer
// acknowledged), resends counted.
size_t arrivedFrom(const orvane::testing::media::UplinkPeer& uplink, uint32_t uid) {
    size_t n = 0;
    for (const auto& a : uplink.audio())
        if (a.uid == uid && !a.dropped) ++n;
    return n;
}

// The capture stamp of the first packet of the uid that reached the media
// peer: about when its uploader made its first settings check.
uint32_t firstStampOf(const orvane::testing::media::UplinkPeer& uplink, uint32_t uid) {
    for (const auto& a : uplink.audio())
        if (a.uid == uid) return a.captureStamp;
    return 0;
}

void BM_TwoEngineCall(benchmark::State& state) {
    const uint32_t lossPercent = uint32_t(state.range(0));
    const bool lowLatency = state.range(1) != 0;
    const uint32_t hopPercent = uint32_t(state.range(2));
    const bool doubleCopy = state.range(3) != 0;
    const uint32_t minResendMs = uint32_t(state.range(4));
    const bool configAtLogin = state.range(5) != 0;
    const uint32_t ackIntervalMs = uint32_t(state.range(6));
    const int settleSeconds = int(state.range(7));
    const uint32_t receiverTimeoutMs = uint32_t(state.range(8));
    const bool configured = doubleCopy || minResendMs != 0 || ackIntervalMs != 0 || receiverTimeoutMs != 0;
    orvane::testing::media::MediaRoom room;
    if (!room.start()) {
        state.SkipWithError("media peer did not start");
        return;
    }
    orvane::testing::media::MediaAccessPoint& ap = room.ap;
    orvane::testing::media::RelayPeer relay{room.proxy};
    orvane::testing::media::UplinkPeer uplink{room.proxy, &relay};
    ArrivalWatch arrivals(uplink);

    for (auto _ : state) {
        auto dev = enginetest::defaultVirtualDevice("Call bench device");
        dev->setPlayedLimitSeconds(120);
        auto bursts = std::make_shared<ToneBursts>(1000, kAmplitude, kRate, 400, 1000);
        dev->setCaptureSource([bursts](float* out, UInt32 frames, UInt32 channels, uint64_t index) {
            bursts->fill(out, frames, channels, index);
        });
        ILiveEngine* engine = ILiveEngine::instance();
        engine->setNotificationCallBack(&onNotification);
        engine->enableAudioDataIndication(true);
        EngineProcess other;
        if (configured && configAtLogin)
            // The application and scene both engines sign in with: each
            // engine has the configuration with its first packet to the
            // proxy, before its first voice frame.
            uplink.pushMediaConfigToEveryClient(
                kAppId, kSceneId, serverMediaConfig(doubleCopy, minResendMs, ackIntervalMs, receiverTimeoutMs));
        bool ok = joinAndPublish(*engine, "500", kHere, kWait, lowLatency) == 0;
        std::vector<std::string> args{"--ap-port",
                                      std::to_string(ap.port()),
                                      "--uid",
                                      std::to_string(kThere),
                                      "--channel",
                                      "500",
                                      "--bursts",
                                      "1500",
                                      std::to_string(kAmplitude),
                                      "400",
                                      "1000"};
        if (lowLatency) args.push_back("--low-latency");
        // The other engine's program may be named in the environment, so that
        // two builds can be run against each other in turn.
        const char* program = std::getenv("ORVANE_ENGINE_PROCESS");
        ok = ok && other.start(program && *program ? program : ORVANE_ENGINE_PROCESS, args, kWait) == "ready 0";
        ok = ok && waitFor([&] { return relay.knows(kHere) && relay.knows(kThere); });
        // The taps in the device layer's own format.
        engine->enableRenderPcmDataCallBack(true, -1, -1);
        engine->enableCapturePcmDataCallBack(true, -1, -1);
        if (ok && configured && !configAtLogin) {
            // The server's audio configuration of the row, given to both
            // engines (one application and scene) before any loss begins,
            // once the voice of both reaches the proxy: each uploader has
            // made its first settings check by then, and keeps the server's
            // resend interval until its next one ten seconds later.
            ok = waitFor([&] {
                std::set<uint32_t> uids;
                for (const auto& a : uplink.audio()) uids.insert(a.uid);
                return uids.count(kHere) != 0 && uids.count(kThere) != 0;
            });
            const auto logins = room.proxy.logins();
            uplink.pushMediaConfigToEveryClient(
                logins.empty() ? 0 : logins.front().appid, UserInfo::instance()->getSceneId(),
                serverMediaConfig(doubleCopy, minResendMs, ackIntervalMs, receiverTimeoutMs));
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        if (ok) {
            uplink.setLoss(lossPercent, 7);
            room.proxy.server().setDatagramLoss(hopPercent, 7);
            relay.subscribe(kThere, kHere);
            relay.subscribe(kHere, kThere);
            playVoiceOf(*engine, kThere);
            ok = other.command("play " + std::to_string(kHere), kWait) == "ok";
        }
        // Once both directions play and the call has run its settle seconds,
        // a call of kSeconds is measured.
        ok = ok && waitFor([&] {
                 return !heardOnsets(*dev, 2, kRate).empty() && parseTimes(other.command("heard", kWait)).size() > 0;
             });
        if (!ok) {
            state.SkipWithError("the call did not start");
            other.stop(std::chrono::seconds(30));
            ILiveEngine::releaseLiveEngine();
            dev->unplug();
            break;
        }
        const Clock::time_point from = Clock::now() + std::chrono::seconds(settleSeconds);
        std::this_thread::sleep_until(from);
        g_seen.clear();
        arrivals.clear();
        const double cpuHere0 = cpuSeconds(), cpuThere0 = otherCpu(other);
        const size_t arrivedThere0 = arrivedFrom(uplink, kThere);
        const Clock::time_point start = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        const double cpuHere = (cpuSeconds() - cpuHere0) / wall, cpuThere = (otherCpu(other) - cpuThere0) / wall;
        // The spacing of the acknowledgements the other side's uploader
        // measured: the peer acknowledges every packet that reaches it.
        const size_t arrivedThere = arrivedFrom(uplink, kThere) - arrivedThere0;
        state.counters["there_ack_spacing_ms"] = arrivedThere == 0 ? 0 : 1000 * wall / double(arrivedThere);

        double therePieces = 0, herePieces = 0;
        const auto sentHere = bursts->sent(), sentThere = parseTimes(other.command("sent", kWait));
        const auto toThere = burstLatenciesMs(
            sentHere, firstPieces(sentHere, parseTimes(other.command("heard", kWait)), from, therePieces));
        const auto toHere =
            burstLatenciesMs(sentThere, firstPieces(sentThere, heardOnsets(*dev, 2, kRate), from, herePieces));
        std::vector<double> all = toThere;
        all.insert(all.end(), toHere.begin(), toHere.end());
        state.SetIterationTime(percentile(all, 0.5) / 1000);
        state.counters["there_p50_ms"] = percentile(toThere, 0.5);
        state.counters["there_p90_ms"] = percentile(toThere, 0.9);
        state.counters["here_p50_ms"] = percentile(toHere, 0.5);
        state.counters["here_p90_ms"] = percentile(toHere, 0.9);
        state.counters["max_ms"] = percentile(all, 1.0);
        state.counters["there_later_pieces"] = therePieces;
        state.counters["here_later_pieces"] = herePieces;
        // The way from there to here in parts (medians, ms): the sender's
        // stamp to the media peer, on to this engine's pull for decoding,
        // and the rest; within the rest, the render tap to the device.
        // Within this side's sending: its capture to the capture tap.
        std::vector<double> pulled, tapToHeard, captureToTap;
        std::map<uint32_t, uint32_t> pullTimes;  // capture stamp -> pull time (ms)
        {
            std::lock_guard<std::mutex> lock(g_seen.mu);
            pulled = g_seen.pullDelays;
            for (size_t i = 0; i < g_seen.pullStamps.size(); ++i)
                pullTimes.emplace(g_seen.pullStamps[i], g_seen.pullStamps[i] + uint32_t(int32_t(g_seen.pullDelays[i])));
            tapToHeard = burstLatenciesMs(g_seen.renderOnsets, after(heardOnsets(*dev, 2, kRate), from), 500);
            captureToTap = burstLatenciesMs(bursts->sent(), g_seen.captureOnsets, 500);
        }
        const double upThere = percentile(arrivals.delays(kThere), 0.5), pullHere = percentile(pulled, 0.5);
        state.counters["here_stamp_to_peer_ms"] = upThere;
        state.counters["here_peer_to_pull_ms"] = pullHere - upThere;
        state.counters["here_rest_ms"] = percentile(toHere, 0.5) - pullHere;
        state.counters["here_render_tap_to_device_ms"] = percentile(tapToHeard, 0.5);
        state.counters["there_capture_to_tap_ms"] = percentile(captureToTap, 0.5);
        state.counters["there_stamp_to_peer_ms"] = percentile(arrivals.delays(kHere), 0.5);
        state.counters["fixed_floor_ms"] = kFixedFloorMs + upThere;
        // The same cut printed: the waits the rules set (the jitter buffer's
        // hold between the media peer and the pull, the capture block and
        // the frame, the render ring and the device cycle after the render
        // tap) and what is left beside them, where thread hops, copies,
        // queues and polling lie.
        const double total = percentile(toHere, 0.5), tapToDevice = percentile(tapToHeard, 0.5);
        std::printf(
            "\nvoice there to here, median ms: %.1f = to the media peer %.1f + on to the pull for decoding "
            "%.1f (the relay, the downlink and the jitter buffer's hold) + the capture block and the frame "
            "%.0f + the render tap to the device %.1f (the render ring and the device's cycle) + the rest "
            "%.1f (the capture chain to the stamp and the pull to the render tap, beyond the block and the "
            "frame); the fixed floor of the rules' waits %.1f\n",
            total, upThere, pullHere - upThere, kCaptureBlockMs + kFrameMs, tapToDevice,
            total - pullHere - kCaptureBlockMs - kFrameMs - tapToDevice, kFixedFloorMs + upThere);
        std::fflush(stdout);
        // Burst by burst, the same way at every point the bench sees: the
        // frame that holds a burst's first sample is found by its capture
        // stamp, then its arrival at the media peer and its pull for decoding,
        // and the burst's onsets in the render tap and at the device. What a
        // rule of the system sets is named in brackets; the stages without
        // one are thread hops, copies and queues alone.
        {
            std::map<uint32_t, Clock::time_point> pulls;  // capture stamp -> first pull
            std::vector<Clock::time_point> renderOn, captureOn;
            {
                std::lock_guard<std::mutex> lock(g_seen.mu);
                for (size_t i = 0; i < g_seen.pullStamps.size() && i < g_seen.pullTimes.size(); ++i)
                    pulls.emplace(g_seen.pullStamps[i], g_seen.pullTimes[i]);
                renderOn = g_seen.renderOnsets;
                captureOn = g_seen.captureOnsets;
            }
            std::sort(renderOn.begin(), renderOn.end());
            std::sort(captureOn.begin(), captureOn.end());
            double ignored = 0;
            const auto heardHere = firstPieces(sentThere, heardOnsets(*dev, 2, kRate), from, ignored);
            const auto atPeerThere = uplink.deliveredStamps(kThere);
            std::vector<Stage> in{
                {"sent -> frame stamp (device ring, capture processing; [the 20 ms frame])", {}},
                {"frame stamp -> media peer (encoder, packetiser, send; [task pass, 10 ms], [resends])", {}},
                {"media peer -> pull (relay, downlink; [jitter buffer hold])", {}},
                {"pull -> render tap (decoder and its look-ahead, mixer, player's buffer)", {}},
                {"render tap -> device ([playout ring, 8 blocks]; unit's converter)", {}},
                {"  of which stamp -> pull ([jitter buffer: the decode delta])", {}},
                {"  the whole way, sent -> device", {}},
            };
            for (const auto& h : heardHere) {
                const Clock::time_point* sent = latestAtOrBefore(sentThere, h, h - std::chrono::milliseconds(900));
                if (!sent) continue;
                const Clock::time_point* tap = latestAtOrBefore(renderOn, h, *sent);
                const auto frame = frameOf(pulls, *sent);
                // A burst whose start was lost or muted on the way is heard
                // first in a later piece, long after the frame that held its
                // first sample was played: no latency of the way.
                if (!tap || frame == pulls.end() || frame->second > *tap ||
                    *tap - frame->second > std::chrono::milliseconds(100))
                    continue;
                const auto peer = atPeerThere.find(frame->first);
                if (peer == atPeerThere.end()) continue;
                const double stamp = double(frame->first), pull = msOf(frame->second);
                in[0].ms.push_back(stamp - msOf(*sent));
                in[1].ms.push_back(double(peer->second) - stamp);
                in[2].ms.push_back(pull - double(peer->second));
                in[3].ms.push_back(msOf(*tap) - pull);
                in[4].ms.push_back(msOf(h) - msOf(*tap));
                in[5].ms.push_back(pull - stamp);
                in[6].ms.push_back(msOf(h) - msOf(*sent));
            }
            printStages("voice there to here, stage by stage", in, state, "here_stage");
            const auto heardThere = firstPieces(sentHere, parseTimes(other.command("heard", kWait)), from, ignored);
            const auto atPeerHere = uplink.deliveredStamps(kHere);
            std::vector<Stage> out{
                {"sent -> capture tap (capture block, device ring, capture processing)", {}},
                {"capture tap -> frame stamp ([the rest of the 20 ms frame])", {}},
                {"frame stamp -> media peer (encoder, packetiser, send; [task pass, 10 ms], [resends])", {}},
                {"media peer -> heard there (relay, there's downlink and playout)", {}},
                {"  the whole way, sent -> heard there", {}},
            };
            for (const auto& h : heardThere) {
                const Clock::time_point* sent = latestAtOrBefore(sentHere, h, h - std::chrono::milliseconds(900));
                if (!sent) continue;
                const auto cap = std::lower_bound(captureOn.begin(), captureOn.end(), *sent);
                const auto frame = frameOf(atPeerHere, *sent);
                if (cap == captureOn.end() || *cap > h || frame == atPeerHere.end() ||
                    *cap - *sent > std::chrono::milliseconds(100))
                    continue;
                const double stamp = double(frame->first);
                out[0].ms.push_back(msOf(*cap) - msOf(*sent));
                out[1].ms.push_back(stamp - msOf(*cap));
                out[2].ms.push_back(double(frame->second) - stamp);
                out[3].ms.push_back(msOf(h) - double(frame->second));
                out[4].ms.push_back(msOf(h) - msOf(*sent));
            }
            printStages("voice here to there, this side's sending stage by stage", out, state, "there_stage");
        }
        // The other side's packets whose first send was lost: when the copy
        // that came reached the media peer (stamp to arrival, median and
        // 98th percentile) and the share of them that needed more than one
        // resend.
        {
            std::vector<double> delays;
            double again = 0;
            const auto repairs = arrivals.repairs(kThere);
            for (const auto& r : repairs) {
                delays.push_back(r.delay);
                if (r.sends > 2) again += 1;
            }
            state.counters["here_repair_p50_ms"] = percentile(delays, 0.5);
            state.counters["here_repair_p98_ms"] = percentile(delays, 0.98);
            // The same, and the stamp-to-pull delay of the frames pulled,
            // for the packets captured within the other uploader's first
            // ten seconds (its first settings check holds until then) and
            // for those after.
            const uint32_t first = firstStampOf(uplink, kThere);
            auto early = [first](uint32_t stamp) { return int32_t(stamp - first) < 10000; };
            std::vector<double> repairsEarly, repairsLate, pullEarly, pullLate;
            for (const auto& r : repairs) (early(r.stamp) ? repairsEarly : repairsLate).push_back(r.delay);
            {
                std::lock_guard<std::mutex> lock(g_seen.mu);
                for (size_t i = 0; i < g_seen.pullStamps.size(); ++i)
                    (early(g_seen.pullStamps[i]) ? pullEarly : pullLate).push_back(g_seen.pullDelays[i]);
            }
            state.counters["here_repair_first10s_p98_ms"] = percentile(repairsEarly, 0.98);
            state.counters["here_repair_after10s_p98_ms"] = percentile(repairsLate, 0.98);
            state.counters["here_pull_first10s_ms"] = percentile(pullEarly, 0.5);
            state.counters["here_pull_after10s_ms"] = percentile(pullLate, 0.5);
            state.counters["here_repairs"] = double(repairs.size());
            state.counters["here_repairs_again_pct"] = repairs.empty() ? 0 : 100 * again / double(repairs.size());
        }
        std::map<uint32_t, uint32_t> seqOfStamp;
        for (const auto& a : uplink.audio())
            if (a.uid == kThere) seqOfStamp.emplace(a.captureStamp, a.seq);
        const std::map<uint32_t, unsigned> resends = relay.audioResends(kThere);
        const Holes h = holes(pullTimes, uplink.deliveredStamps(kThere), [&](uint32_t stamp) {
            const auto seq = seqOfStamp.find(stamp);
            if (seq == seqOfStamp.end()) return 0u;
            const auto n = resends.find(seq->second);
            return n != resends.end() ? n->second : 0u;
        });
        state.counters["here_missing"] = h.missing;
        // Frames the pulls went without (played as concealment), of all due.
        state.counters["here_concealed_pct"] =
            pullTimes.empty() ? 0 : 100.0 * h.missing / (double(pullTimes.size()) + h.missing);
        state.counters["here_unrepaired"] = h.unrepaired;
        state.counters["here_holes"] = h.holes;
        state.counters["here_holes_late"] = h.late;
        state.counters["here_holes_resent_never"] = h.resentNever;
        state.counters["here_holes_resent_once"] = h.resentOnce;
        state.counters["here_holes_resent_more"] = h.resentMore;
        state.counters["here_frames_pulled"] = double(pullTimes.size());
        state.counters["bursts_heard"] = double(all.size());
        state.counters["bursts_sent"] = double(2 * kSeconds);
        // Arrivals at the proxy of each of the other side's packets (lost
        // ones counted): 1 and the share of resends. The double copy adds
        // only a little here: it goes for a packet still unacknowledged 41 ms
        // after its send, and on loopback the acknowledgement of every packet
        // that arrived comes long before, so it is the early first repair of
        // the lost ones (a server further away would have nearly every
        // packet twice).
        {
            std::map<uint32_t, int> sends;
            for (const auto& a : uplink.audio())
                if (a.uid == kThere) ++sends[a.seq];
            double all = 0;
            for (const auto& [seq, n] : sends) all += n;
            state.counters["there_sends_per_packet"] = sends.empty() ? 0 : all / double(sends.size());
        }
        state.counters["cpu_here_pct"] = 100 * cpuHere;
        state.counters["cpu_there_pct"] = 100 * cpuThere;

        room.proxy.server().setDatagramLoss(0);
        other.stop(std::chrono::seconds(30));
        leaveCall(*engine);
        ILiveEngine::releaseLiveEngine();
        dev->unplug();
    }
    room.stop();
}
// Arguments: uplink loss in percent, low-latency mode (as a meeting's
// communication profiles switch it on) off or on, loss of every datagram on
// every hop (both engines to and from the proxy, both ways), and whether the
// server's configuration allows the uplink's double copy (a voice packet
// not acknowledged 41 ms after its send goes again, before any gap shows),
// and the server's minimum resend interval in ms (0: none given, the
// uploader's own 100 ms). A proxy a millisecond away that acknowledges every
// packet as it comes can let a packet unacknowledged 20 ms after its send go
// again: the resend interval is the round trip and the acknowledgement
// spacing, floored by this minimum. Last, when the configuration comes: 0
// once the voice of both engines reaches the proxy, 1 with each engine's
// first packet to the proxy, before its first voice frame (as a server
// configuring a client at its login). The uploader's first settings check
// comes with its first frame and, without acknowledgements yet, takes the
// acknowledgement interval and 20 ms (120 ms with the uploader's own 100)
// for its resend interval until the next check ten seconds later: with 1 the
// server's 20 ms apply only from then on. Last, the acknowledgement interval
// the server tells (0: none, the uploader's own 100 ms); a proxy that
// acknowledges every packet tells 20, and the first check then takes 40.
// Last, the seconds the call runs once both directions play before its
// measured kSeconds begin: 2 for the call's start, 30 for a call well past
// its uploaders' second and third settings checks, whose jitter buffers have
// had the time to leave the room the first ten seconds' repairs made them
// take, and 120 for what a longer call settles at.
// Last, how long a receiver keeps asking for a lost packet again (0: not
// given, and a receiver's downlink keeps its own resend rules; the server's
// 400 ms gives it the server's intervals, the resend interval among them).
BENCHMARK(BM_TwoEngineCall)
    ->ArgNames({"loss", "lowlat", "hop", "double", "resend", "login", "ack", "settle", "nak"})
    ->ArgsProduct({{0, 10, 20}, {0, 1}, {0}, {0}, {0}, {0}, {0}, {2}, {0}})
    ->Args({0, 0, 5, 0, 0, 0, 0, 2, 0})
    ->ArgsProduct({{0}, {0, 1}, {10}, {0}, {0}, {0}, {0}, {2}, {0}})
    ->ArgsProduct({{10}, {0, 1}, {0}, {1}, {0}, {0}, {0}, {2}, {0}})
    ->ArgsProduct({{0}, {0, 1}, {10}, {1}, {0}, {0}, {0}, {2}, {0}})
    ->ArgsProduct({{0, 10}, {0, 1}, {0}, {1}, {20}, {0}, {0}, {2}, {0}})
    ->ArgsProduct({{10}, {0, 1}, {0}, {1}, {20}, {1}, {0, 20}, {2}, {0}})
    ->ArgsProduct({{0}, {0, 1}, {10}, {1}, {20}, {0}, {0}, {2}, {0}})
    ->ArgsProduct({{0}, {0, 1}, {10}, {1}, {20}, {1}, {0, 20}, {2}, {0}})
    ->ArgsProduct({{10}, {0, 1}, {0}, {1}, {20}, {1}, {20}, {30, 120}, {0}})
    ->ArgsProduct({{0}, {0, 1}, {10}, {1}, {20}, {1}, {20}, {30}, {0}})
    ->ArgsProduct({{0}, {0, 1}, {10}, {1}, {20}, {1}, {20}, {2, 30}, {400}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
