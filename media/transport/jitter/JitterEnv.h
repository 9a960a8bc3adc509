#pragma once

#include <atomic>
#include <cstdint>

// What the jitter buffers read from the rest of the transport: the current
// tick and a few server-pushed settings. Each reads the live configuration
// when the transport has one and a fixed default otherwise. The tick source
// can be replaced (tests drive a settable clock).
namespace jitterenv {

using TickSource = uint32_t (*)();
// Null restores the transport's monotonic tick.
void setTickSource(TickSource source);
uint32_t now();

// A draw for the buffers' sampled log lines: each thread draws from its own
// engine, started from one fixed seed. Restarting them makes every thread
// start that sequence again at its next draw, so a test's run samples the
// same lines whatever ran before it in the process.
uint32_t sampleDraw();
void restartSampleDrawsForTesting();

bool isLowLatency();
uint32_t lowLateMinBuffer();  // 50 without configuration
uint32_t videoMaxBuffer();    // 0 (none) without configuration
bool isJitterMonitorOpt();
// Frames that are not voice-active may go quickly while the speaker has video.
bool isQuickDiscardInactiveInVideoMode();
bool isAdjustBufferByRtt();
uint32_t lowLatencySyncLevel();
bool isNotAllowPlayContFrame();
bool isDisableResetDecodeDelta();
bool isVoiceOnlySdk();
// The application is in the background (false without a user record).
bool isInBackGround();
// The video configuration's fast-play high-quality switch (off without one).
bool isFastPlayHightQualityMode();
// The server turned off the playout's wake-up timing: decode threads then
// sleep the time a frame interval leaves after decoding (off without one).
bool isDisableVideoFluencyMode();
// What the statistics' audio downlink loss analyser knows of a speaker: his
// recent single-packet loss (per mille) and the largest recent delay of his
// late packets; both 0 without the statistics.
void audioLossOf(uint32_t uid, uint32_t now, uint32_t& lossPermille, uint32_t& multiLoss, uint32_t& maxRecvDelay);

}  // namespace jitterenv
