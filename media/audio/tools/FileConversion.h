#pragma once
// Conversion helpers of the engine's programming interface: an audio file
// to WAV, PCM to AAC at 8 kHz mono, and a file's duration.

#include <cstdint>
#include <string>

// Decodes duration ms (-1: all) of the file into a WAV file.
bool TransAudioFileToWav(const char* inPath, const char* outPath, int durationMs);
// Encodes PCM into ADTS AAC-LC at 8000 Hz mono, appended to output; the
// output's length afterwards (0 when the encoder cannot start).
int TransPCM2AAC(const char* pcm, int length, int sampleRate, int channels, std::string& output);
// The file's duration in ms; 0 when it cannot be read.
uint32_t GetAudioFileTime(const char* path);
