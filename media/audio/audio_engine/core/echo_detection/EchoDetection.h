#pragma once
// Echo detection over the first minute of a call: does the far-end signal come
// back into the microphone? Blocks of 256 samples at 16 kHz; for every delay
// of a window (16 ms steps) the microphone spectrum's coherence with the
// delayed far-end spectrum is tracked, and a block counts as echo when the
// best delay has been stable for about 300 ms while both sides are active.
// Echo is declared when more than 0.3 of over 1000 counted blocks (far end
// active at the best delay) were echo blocks. After 3751 analysed blocks
// (about 60 s) the verdict freezes.
//
// The far end comes first in echo_detection_process: the delay search looks
// for the microphone lagging the far end, so swapped sides look for negative
// delays and find nothing.

#include <cstddef>
#include <cstdint>

struct EchoDetectionState;

// Null for any rate but 16000, for a window shorter than one block (16 ms),
// or when memory is short. The first argument is not used.
EchoDetectionState* echo_detection_create(void* unused, int sampleRate, int windowMs);
// Appends the samples of both sides and analyses every full block of 256.
void echo_detection_process(EchoDetectionState* state, const int16_t* far, const int16_t* near, int samples);
// 1 when echo was found, else 0.
int get_echo_detection_result(EchoDetectionState* state);
// The activity flags of the last analysed block.
int getFarendVad(EchoDetectionState* state);
int getNearendVad(EchoDetectionState* state);
void echo_detection_free(EchoDetectionState* state);

// The entropy activity rule on a power spectrum (floored in place).
struct EchoVadRecord {
    int hangover;
    double floor;
    double threshold;
};
int vadPro(EchoVadRecord* record, double* power, int length);

void* myCalloc(size_t count, size_t size);
void myFree(void* p);

namespace echo_detection {
// The verdict rule: at least 1001 counted blocks and echo in more than 0.3 of them.
inline int verdict(int counted, int echo) { return counted >= 1001 && echo > 0.3 * counted ? 1 : 0; }
// Delay slots of a window (16 ms each).
inline int delaySlots(int windowMs) { return windowMs / 16; }
}  // namespace echo_detection
