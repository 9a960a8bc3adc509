#pragma once
// Small free-standing helpers of the engine's entry points: file-type and
// frame-header parsing, codec-id lookups for stream containers, and the
// configuration switches another platform's device back end reads (here
// they are stored and logged only).

#include <cstdint>
#include <string>

// The text from the last "." to the end, lower-cased; out untouched when the
// path is null or has no ".".
void ParseFileExtension(const char* path, std::string& out);
// 6 for http(s):// and /assets/ paths; else by extension: .wav 0, .mp3 1,
// .aac 2, .m4a 3, .mp4/.3gp 5; -1 otherwise.
int ParseFileDecoderType(const char* path);
// Reads the ADTS header (at least 6 bytes): rate, channel configuration and
// the frame length in bytes (header included); false without a sync word.
bool ParseAdtsInfo(const uint8_t* header, int& sampleRate, int& channelConfig, int& frameLength);
// Byte length (header included) of a frame behind the engine's two-byte
// header (six top bits set); 0 when the value is not such a header.
uint16_t ParseTwoByteHeader(uint16_t value);
// Wire codec id for a stream container's audio (rate and channels); -1 when none fits.
int ConvertFlvAudioObjectType(int objectType, int sampleRate, int channels);
std::string GetIosDocPath();
std::string GetDebugPath();
std::string GetDeviceInfo();

extern bool g_useNewKaraokeScore;

// Configuration of the mobile device back end (stored and logged here).
struct AndroidOpenSlEsControl {
    bool openSlEsOn = false;
    bool inputJavaOutput = false;
    bool outputNewLogic = true;
    int inputSlBuffers = 3;
    int input10msBuffers = 6;
    int outputSlBuffers = 4;
    int output10msBuffers = 16;
    int playerBuffers = 2;
    static AndroidOpenSlEsControl& instance();
};
int SetAndroidObjects(void*, void*, void*);
void SetAndroidAudioDeviceObjects(void* a, void* b, void* c);
void UseAndroidOpenSlEs(bool enable);
void EnableOpenSlEsInputJavaOutput(bool enable);
void EnableOpenSlEsOutputNewLogic(bool enable);
void SetAndroidOpenSlEsParam(int inSl, int in10ms, int outSl, int out10ms, int player);
