#pragma once
// The steps of a voice call between media engines on the loopback media
// peer, shared by the engine process, the tests and the benchmarks: point
// the transport at the peer's access point (and back), join a room and
// publish the captured voice, play someone's voice.

#include <chrono>
#include <cstdint>
#include <string>

class ILiveEngine;

namespace orvane::testing::engine {

// The transport's hosts become 127.0.0.1, its access-point port the
// peer's, its timers short.
void pointTransportAt(uint16_t apPort);
void resetTransportSettings();

std::string voiceName(uint32_t uid);

// Starts the engine, joins the room as uid (in low-latency mode or not, the
// choice a meeting's room profile makes), attaches the capture and
// publishes it. Returns the publish result, kNotJoined when the join did
// not happen in time.
constexpr uint32_t kNotJoined = 0xFFFFFFFFu;
uint32_t joinAndPublish(ILiveEngine& engine, const std::string& channel, uint32_t uid,
                        std::chrono::milliseconds timeout, bool lowLatency = false);
// Leaves and stops what joinAndPublish started.
void leaveCall(ILiveEngine& engine);

// Subscribes to the voice of uid.
void playVoiceOf(ILiveEngine& engine, uint32_t uid);

}  // namespace orvane::testing::engine
