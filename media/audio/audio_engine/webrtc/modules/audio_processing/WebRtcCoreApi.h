#pragma once
// The C signal-processing cores exported by Debian's webrtc-audio-processing
// 0.3 (libwebrtc_audio_processing.so.1) that the package ships no header
// for: voice activity detection, the legacy gain control, the float and the
// mobile echo cancellers, the float noise suppressor, the real DFT, the
// two-band QMF split, and the one C++ class the module runs, the keyboard-click (transient)
// suppressor. Declared here once, for exactly that library version; the tests of
// this folder check that each one resolves and does its job, so a different
// library version shows up there first. Structures are passed by value as
// the library expects; handles are opaque.

#include <cstddef>
#include <cstdint>

#define ORVANE_WEBRTC_CORE_API_VERSION "webrtc-audio-processing 0.3"

extern "C" {

// ---- voice activity detection (8, 16, 32, 48 kHz; 10, 20 or 30 ms) ----
struct WebRtcVadInst;
WebRtcVadInst* WebRtcVad_Create();
void WebRtcVad_Free(WebRtcVadInst* handle);
int WebRtcVad_Init(WebRtcVadInst* handle);
// Modes 0 (quality) to 3 (very aggressive); -1 for anything else.
int WebRtcVad_set_mode(WebRtcVadInst* handle, int mode);
// 1 voice, 0 no voice, -1 bad rate, length or state.
int WebRtcVad_Process(WebRtcVadInst* handle, int fs, const int16_t* audio, size_t length);
int WebRtcVad_ValidRateAndFrameLength(int rate, size_t length);

// ---- legacy automatic gain control ----
enum {
    kWebRtcAgcModeUnchanged = 0,
    kWebRtcAgcModeAdaptiveAnalog = 1,
    kWebRtcAgcModeAdaptiveDigital = 2,
    kWebRtcAgcModeFixedDigital = 3,
};
struct WebRtcAgcConfig {
    int16_t targetLevelDbfs;    // 0..31: target peak level below full scale, in dB
    int16_t compressionGaindB;  // 0..90
    uint8_t limiterEnable;
};
void* WebRtcAgc_Create();
void WebRtcAgc_Free(void* handle);
int WebRtcAgc_Init(void* handle, int32_t minLevel, int32_t maxLevel, int16_t agcMode, uint32_t fs);
int WebRtcAgc_set_config(void* handle, WebRtcAgcConfig config);
int WebRtcAgc_get_config(void* handle, WebRtcAgcConfig* config);
int WebRtcAgc_AddFarend(void* handle, const int16_t* far, size_t samples);
int WebRtcAgc_AddMic(void* handle, int16_t* const* near, size_t numBands, size_t samples);
int WebRtcAgc_VirtualMic(void* handle, int16_t* const* near, size_t numBands, size_t samples, int32_t micLevelIn,
                         int32_t* micLevelOut);
// Bands of 10 ms (160 samples per band above 8 kHz, 80 at 8 kHz).
int WebRtcAgc_Process(void* handle, const int16_t* const* near, size_t numBands, size_t samples, int16_t* const* out,
                      int32_t micLevelIn, int32_t* micLevelOut, int16_t echo, uint8_t* saturationWarning);

// ---- float echo canceller (8, 16, 32 kHz processing; 80 or 160 per band) ----
enum { kWebRtcAecNlpConservative = 0, kWebRtcAecNlpModerate = 1, kWebRtcAecNlpAggressive = 2 };
struct WebRtcAecConfig {
    int16_t nlpMode;
    int16_t skewMode;
    int16_t metricsMode;
    int delay_logging;
};
struct WebRtcAecLevel {
    int instant, average, max, min;
};
struct WebRtcAecMetrics {
    WebRtcAecLevel rerl, erl, erle, aNlp;
};
void* WebRtcAec_Create();
void WebRtcAec_Free(void* handle);
int32_t WebRtcAec_Init(void* handle, int32_t sampFreq, int32_t scSampFreq);
int32_t WebRtcAec_BufferFarend(void* handle, const float* farend, size_t samples);
int32_t WebRtcAec_Process(void* handle, const float* const* nearend, size_t numBands, float* const* out, size_t samples,
                          int16_t msInSndCardBuf, int32_t skew);
int WebRtcAec_set_config(void* handle, WebRtcAecConfig config);
int WebRtcAec_get_echo_status(void* handle, int* status);
int WebRtcAec_GetMetrics(void* handle, WebRtcAecMetrics* metrics);
int WebRtcAec_GetDelayMetrics(void* handle, int* median, int* std, float* fractionPoorDelays);
int32_t WebRtcAec_get_error_code(void* handle);
struct AecCore;
AecCore* WebRtcAec_aec_core(void* handle);
void WebRtcAec_enable_extended_filter(AecCore* core, int enable);
void WebRtcAec_enable_delay_agnostic(AecCore* core, int enable);

// ---- mobile echo canceller (8 or 16 kHz; 80 or 160 samples) ----
struct WebRtcAecmConfig {
    int16_t cngMode;   // 0 off, 1 on
    int16_t echoMode;  // 0..4
};
void* WebRtcAecm_Create();
void WebRtcAecm_Free(void* handle);
int32_t WebRtcAecm_Init(void* handle, int32_t sampFreq);
int32_t WebRtcAecm_BufferFarend(void* handle, const int16_t* farend, size_t samples);
int32_t WebRtcAecm_Process(void* handle, const int16_t* nearendNoisy, const int16_t* nearendClean, int16_t* out,
                           size_t samples, int16_t msInSndCardBuf);
int32_t WebRtcAecm_set_config(void* handle, WebRtcAecmConfig config);
int32_t WebRtcAecm_get_error_code(void* handle);
size_t WebRtcAecm_echo_path_size_bytes();
int32_t WebRtcAecm_InitEchoPath(void* handle, const void* echoPath, size_t size);
int32_t WebRtcAecm_GetEchoPath(void* handle, void* echoPath, size_t size);

// ---- float noise suppressor (stands in for the fixed-point one) ----
struct WebRtcNsInst;
WebRtcNsInst* WebRtcNs_Create();
void WebRtcNs_Free(WebRtcNsInst* handle);
int WebRtcNs_Init(WebRtcNsInst* handle, uint32_t fs);
// 0 mild, 1 medium, 2 aggressive (3 very aggressive).
int WebRtcNs_set_policy(WebRtcNsInst* handle, int mode);
// The low band of 10 ms, analysed before Process.
void WebRtcNs_Analyze(WebRtcNsInst* handle, const float* lowBand);
void WebRtcNs_Process(WebRtcNsInst* handle, const float* const* bands, size_t numBands, float* const* out);
float WebRtcNs_prior_speech_probability(WebRtcNsInst* handle);

// ---- Ooura's split-radix real DFT (the generic fft4g rdft) ----
// n a power of two; isgn 1 forward, -1 inverse (n/2 times the samples);
// a packed (a[0] DC, a[1] Nyquist, a[2k], a[2k+1] = sum x sin). ip[0] = 0
// asks for the tables to be built into ip and w (2 + sqrt(n/2) and n/2
// entries); ip[2...] is the call's work area for the bit reversal.
void WebRtc_rdft(size_t n, int isgn, float* a, size_t* ip, float* w);

// ---- two-band QMF split and merge (filter states of 6 values each) ----
void WebRtcSpl_AnalysisQMF(const int16_t* in, size_t inLength, int16_t* lowBand, int16_t* highBand,
                           int32_t* filterState1, int32_t* filterState2);
void WebRtcSpl_SynthesisQMF(const int16_t* lowBand, const int16_t* highBand, size_t bandLength, int16_t* out,
                            int32_t* filterState1, int32_t* filterState2);

}  // extern "C"

// ---- keyboard-click (transient) suppressor ----
// A plain C++ class of the library (no virtual members) built with the same
// compiler ABI. Its layout is private to the library: 168 bytes, 8-aligned,
// as the library's own module allocates it; only the exported members are
// called, and the object is made and destroyed by the library's constructor
// and destructor.
namespace webrtc {
class TransientSuppressor {
public:
    TransientSuppressor();
    ~TransientSuppressor();
    TransientSuppressor(const TransientSuppressor&) = delete;
    TransientSuppressor& operator=(const TransientSuppressor&) = delete;
    // sampleRate: the data's rate (8000, 16000, 32000, 48000); detectorRate:
    // the rate of the detection data (the low band). 0, or -1 for a rate or
    // channel count it cannot take.
    int Initialize(int sampleRate, int detectorRate, int channels);
    // One 10 ms block in place: data holds the channels one after the other,
    // dataLength samples each, as 16-bit-scaled floats; detection is the low
    // band of the first channel (null: the data itself); reference the
    // keyboard channel (null when there is none). The suppressor acts only
    // while keys are being pressed (keyPressed on consecutive blocks), and
    // delays the data by its analysis window less one block. 0, or -1 for a
    // length, channel count or probability that does not match.
    int Suppress(float* data, size_t dataLength, int channels, const float* detection, size_t detectionLength,
                 const float* reference, size_t referenceLength, float voiceProbability, bool keyPressed);

private:
    alignas(8) unsigned char state_[168];
};
static_assert(sizeof(TransientSuppressor) == 168, "the library allocates 168 bytes for it");
}  // namespace webrtc
