// One media engine in a process of its own, joined to a room on the loopback
// media peer of the parent: its virtual device captures a 1 kHz tone (or
// tone bursts), it publishes that as its voice and plays what it is told to
// subscribe to. The parent drives it over standard input, one command a
// line, one answer line each on standard output (everything else the
// process writes goes to standard error):
//
//   (at start)     "ready <publish result>" once joined and publishing, or "error <what>"
//   play <uid>     subscribes to the uid's voice                   -> "ok"
//   tone <ms>      reads the loud windows within the last ms of what
//                  the device played (see measureLoudWindows)      -> "tone <frames> <Hz> <rms L> <rms R> <tone share>"
//   heard          burst onsets played so far (monotonic clock ns)  -> "heard <n> <t>..."
//   sent           burst onsets captured so far (monotonic ns)      -> "sent <n> <t>..."
//   align <t>      moves the bursts so that one starts at monotonic ns t
//                  (and every period around it)                    -> "ok"
//   cpu            processor time used so far (s)                   -> "cpu <s>"
//   dump <path>    writes what the device played (float32, interleaved) -> "ok" or "error ..."
//   quit           leaves the room and ends                         -> "bye"
//
// Usage: orvane_engine_process --ap-port P --uid U --channel C
//            [--tone HZ AMPLITUDE | --bursts HZ AMPLITUDE ON_MS PERIOD_MS] [--low-latency]

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "media/engine/engine/ILiveEngine.h"
#include "platform/coreaudio/HalDevice.h"
#include "platform/coreaudio/VirtualAudioDevice.h"
#include "testing/engine_process/EngineCall.h"
#include "testing/engine_process/ToneMeter.h"

using namespace orvane::testing::engine;

namespace {

constexpr double kRate = 48000;
constexpr unsigned kChannels = 2;

FILE* g_answers = nullptr;

void answer(const std::string& line) {
    std::fprintf(g_answers, "%s\n", line.c_str());
    std::fflush(g_answers);
}

void ignoreNotification(ZQNotification*) {}

std::string times(const char* word, const std::vector<Clock::time_point>& points) {
    std::ostringstream s;
    s << word << ' ' << points.size();
    for (const auto& t : points)
        s << ' ' << std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    return s.str();
}

}  // namespace

int main(int argc, char** argv) {
    // Answers get the original standard output; everything else (the
    // engine's logs included) goes to standard error.
    g_answers = fdopen(dup(1), "w");
    dup2(2, 1);

    int apPort = 0;
    uint32_t uid = 1;
    std::string channel = "500";
    double hz = 1000, amplitude = 0.3;
    int onMs = 0, periodMs = 0;
    bool lowLatency = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (a == "--ap-port")
            apPort = std::atoi(next().c_str());
        else if (a == "--uid")
            uid = uint32_t(std::atoi(next().c_str()));
        else if (a == "--channel")
            channel = next();
        else if (a == "--tone") {
            hz = std::atof(next().c_str());
            amplitude = std::atof(next().c_str());
        } else if (a == "--bursts") {
            hz = std::atof(next().c_str());
            amplitude = std::atof(next().c_str());
            onMs = std::atoi(next().c_str());
            periodMs = std::atoi(next().c_str());
        } else if (a == "--low-latency") {
            lowLatency = true;
        }
    }
    if (apPort <= 0) {
        answer("error no --ap-port");
        return 2;
    }

    pointTransportAt(uint16_t(apPort));

    coreaudio::HalDeviceConfig cfg;
    cfg.name = "Engine process device " + std::to_string(uid);
    cfg.inputChannels = kChannels;
    cfg.outputChannels = kChannels;
    cfg.sampleRate = kRate;
    auto device = coreaudio::VirtualAudioDevice::create(cfg, coreaudio::VirtualAudioDevice::Clock::RealTime);
    device->setPlayedLimitSeconds(600);
    coreaudio::setDefaultDevice(true, device->id());
    coreaudio::setDefaultDevice(false, device->id());
    // Shared with the device's capture source, whose thread may draw from it
    // until the device itself goes.
    std::shared_ptr<ToneBursts> bursts;
    if (periodMs > 0) {
        bursts = std::make_shared<ToneBursts>(hz, amplitude, kRate, onMs, periodMs);
        device->setCaptureSource([bursts](float* out, UInt32 frames, UInt32 channels, uint64_t index) {
            bursts->fill(out, frames, channels, index);
        });
    } else {
        device->setCaptureSource(coreaudio::sineSource(hz, amplitude, kRate));
    }

    ILiveEngine* engine = ILiveEngine::instance();
    engine->setNotificationCallBack(&ignoreNotification);
    const uint32_t published = joinAndPublish(*engine, channel, uid, std::chrono::seconds(60), lowLatency);
    if (published == kNotJoined) {
        answer("error not joined");
        return 1;
    }
    answer("ready " + std::to_string(published));

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string word;
        in >> word;
        if (word == "play") {
            uint32_t who = 0;
            in >> who;
            playVoiceOf(*engine, who);
            answer("ok");
        } else if (word == "tone") {
            int ms = 500;
            in >> ms;
            const size_t frames = size_t(kRate * ms / 1000);
            const ToneReading r = measureLoudWindows(device->played(frames), kChannels, kRate, frames);
            std::ostringstream s;
            s << "tone " << r.frames << ' ' << r.frequency << ' ' << r.rms[0] << ' ' << r.rms[1] << ' ' << r.toneShare;
            answer(s.str());
        } else if (word == "heard") {
            answer(times("heard", heardOnsets(*device, kChannels, kRate)));
        } else if (word == "sent") {
            answer(times("sent", bursts ? bursts->sent() : std::vector<Clock::time_point>{}));
        } else if (word == "align") {
            long long t = 0;
            if (!bursts || !(in >> t)) {
                answer("error no bursts or no time");
                continue;
            }
            bursts->align(Clock::time_point(std::chrono::nanoseconds(t)));
            answer("ok");
        } else if (word == "cpu") {
            rusage u{};
            getrusage(RUSAGE_SELF, &u);
            const double s =
                double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
            answer("cpu " + std::to_string(s));
        } else if (word == "dump") {
            std::string path;
            in >> path;
            const std::vector<float> played = device->played();
            FILE* f = std::fopen(path.c_str(), "wb");
            const bool ok = f && std::fwrite(played.data(), sizeof(float), played.size(), f) == played.size();
            if (f) std::fclose(f);
            answer(ok ? "ok" : "error cannot write " + path);
        } else if (word == "quit") {
            break;
        } else {
            answer("error unknown command");
        }
    }
    leaveCall(*engine);
    ILiveEngine::releaseLiveEngine();
    device->unplug();
    answer("bye");
    return 0;
}
