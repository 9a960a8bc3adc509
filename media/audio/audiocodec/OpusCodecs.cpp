#include "media/audio/audiocodec/OpusCodecs.h"

#include <algorithm>

namespace ZQAudio {

namespace {

int framesOrDefault(int frameCount) { return frameCount <= 0 ? 8 : frameCount; }

bool validStreamShape(const AudioStreamFormat& f) {
    // Opus itself refuses other rates and channel counts; checking here keeps
    // the derived sizes meaningful.
    return f.sampleRate > 0 && f.channel >= 1 && f.channel <= 2;
}

OpusDecoder* createDecoder(const OpusStreamConfig& config) {
    int err = OPUS_OK;
    OpusDecoder* dec = opus_decoder_create(config.sampleRate, config.channels, &err);
    if (err != OPUS_OK) {
        if (dec) opus_decoder_destroy(dec);
        return nullptr;
    }
    return dec;
}

// Decodes one packet (or conceals 20 ms for a null packet) into out, never
// beyond capacity bytes; samples per channel or the library's error.
int decodeInto(OpusDecoder* dec, const OpusStreamConfig& config, const uint8_t* packet, int packetBytes, uint8_t* out,
               int capacity) {
    int maxSamples = packet ? kOpusMaxDecodedSamples : config.concealSamples;
    maxSamples = std::min(maxSamples, capacity / (config.channels * 2));
    if (maxSamples <= 0) return OPUS_BUFFER_TOO_SMALL;
    return opus_decode(dec, packet, packet ? packetBytes : 0, reinterpret_cast<int16_t*>(out), maxSamples, 0);
}

}  // namespace

void OpusStreamConfig::Set(const AudioStreamFormat& format) {
    sampleRate = format.sampleRate;
    channels = format.channel;
    bitRate = format.bitRate;
    frameSamples = sampleRate / 50;
    frameBytes = channels * frameSamples * 2;
    concealSamples = 20 * sampleRate / 1000;
}

bool IsOpusCommonRate(int sampleRate) {
    switch (sampleRate) {
        case 8000:
        case 12000:
        case 16000:
        case 24000:
        case 48000:
            return true;
        default:
            return false;
    }
}

OpusEncoder* CreateConfiguredOpusEncoder(const OpusStreamConfig& config) {
    const int application = config.bitRate >= 128000 ? OPUS_APPLICATION_AUDIO : OPUS_APPLICATION_VOIP;
    int err = OPUS_OK;
    OpusEncoder* enc = opus_encoder_create(config.sampleRate, config.channels, application, &err);
    if (err != OPUS_OK || !enc) {
        if (enc) opus_encoder_destroy(enc);
        return nullptr;
    }
    const int bandwidth = config.sampleRate <= 16000 ? OPUS_BANDWIDTH_WIDEBAND : OPUS_BANDWIDTH_FULLBAND;
    int mode = kOpusModeCeltOnly;
    if (config.sampleRate <= 16000)
        mode = kOpusModeSilkOnly;
    else if (config.bitRate <= 48000)
        mode = kOpusModeHybrid;
    const bool ok = opus_encoder_ctl(enc, OPUS_SET_BITRATE(config.bitRate)) == OPUS_OK &&
                    opus_encoder_ctl(enc, OPUS_SET_COMPLEXITY(10)) == OPUS_OK &&
                    opus_encoder_ctl(enc, OPUS_SET_MAX_BANDWIDTH(bandwidth)) == OPUS_OK &&
                    opus_encoder_ctl(enc, kOpusForceModeRequest, static_cast<opus_int32>(mode)) == OPUS_OK &&
                    opus_encoder_ctl(enc, OPUS_SET_FORCE_CHANNELS(config.channels)) == OPUS_OK;
    if (!ok) {
        opus_encoder_destroy(enc);
        return nullptr;
    }
    return enc;
}

// ---- bit 128 encoder ----

COpusEncoder::~COpusEncoder() { DeInit(); }

bool COpusEncoder::Init(const AudioStreamFormat* format) {
    if (!format || encoder_ || !validStreamShape(*format)) return false;
    config_.Set(*format);
    encoder_ = CreateConfiguredOpusEncoder(config_);
    return encoder_ != nullptr;
}

int COpusEncoder::CalcBufSize(int& size, int frameCount) {
    size = framesOrDefault(frameCount) * (config_.channels * config_.sampleRate / 50 * 2 + 2);
    return 0;
}

int COpusEncoder::Process(const uint8_t* input, int inputLength, uint8_t* output, int& outLength) {
    int capacity = outLength;
    outLength = 0;
    if (!encoder_ || !input || !output || capacity <= kFrameHeaderBytes || inputLength < config_.frameBytes) return 0;
    int consumed = 0;
    int written = 0;
    for (;;) {
        const int packet =
            opus_encode(encoder_, reinterpret_cast<const int16_t*>(input + consumed), config_.frameSamples,
                        output + written + kFrameHeaderBytes, capacity - kFrameHeaderBytes);
        if (packet < 0) return packet;
        if (packet > kMaxHeaderFrameLength) return -1;
        WriteFrameHeader(output + written, packet);
        written += packet + kFrameHeaderBytes;
        capacity -= packet + kFrameHeaderBytes;
        consumed += config_.frameBytes;
        if (capacity < 3 || inputLength - consumed < config_.frameBytes) break;
    }
    outLength = written;
    return consumed;
}

void COpusEncoder::DeInit() {
    if (encoder_) opus_encoder_destroy(encoder_);
    encoder_ = nullptr;
}

// ---- bit 128 decoder ----

COpusDecoder::~COpusDecoder() { DeInit(); }

bool COpusDecoder::Init(const AudioStreamFormat* format) {
    if (!format || decoder_ || format->bitsPerSample != 16 || !validStreamShape(*format)) return false;
    config_.Set(*format);
    decoder_ = createDecoder(config_);
    return decoder_ != nullptr;
}

int COpusDecoder::CalcBufSize(int& size, int) {
    size = config_.channels * kOpusMinDecoderCapacity;
    return 0;
}

int COpusDecoder::Process(const uint8_t* input, int inputLength, uint8_t* output, int& outLength) {
    const int capacity = outLength;
    outLength = 0;
    if (!decoder_ || !output) return -1;
    if (!input || inputLength <= 0) {
        if (capacity < kOpusMinDecoderCapacity) return -1;
        const int samples = decodeInto(decoder_, config_, nullptr, 0, output, capacity);
        if (samples < 0) return samples;
        outLength = samples * config_.channels * 2;
        return 0;
    }
    if (inputLength < 3) return 0;
    int pos = 0;
    int written = 0;
    while (inputLength - pos > 2) {
        const uint16_t word = ReadHeaderWord(input + pos);
        const int packet = HeaderFrameLength(word);
        if (!IsFrameHeader(word) || capacity - written < kOpusMinDecoderCapacity ||
            pos + kFrameHeaderBytes + packet > inputLength)
            break;
        const int samples = decodeInto(decoder_, config_, input + pos + kFrameHeaderBytes, packet, output + written,
                                       capacity - written);
        if (samples < 0) return samples;
        written += samples * config_.channels * 2;
        pos += kFrameHeaderBytes + packet;
    }
    outLength = written;
    return pos;
}

void COpusDecoder::DeInit() {
    if (decoder_) opus_decoder_destroy(decoder_);
    decoder_ = nullptr;
}

// ---- bit 1024 encoder ----

OpusCommonEncoder::~OpusCommonEncoder() { DeInit(); }

bool OpusCommonEncoder::Init(const AudioStreamFormat* format) {
    if (!format || encoder_ || !IsOpusCommonRate(format->sampleRate) || !validStreamShape(*format)) return false;
    config_.Set(*format);
    encoder_ = CreateConfiguredOpusEncoder(config_);
    return encoder_ != nullptr;
}

int OpusCommonEncoder::CalcBufSize(int& size, int frameCount) {
    size = framesOrDefault(frameCount) * config_.channels * config_.sampleRate / 50 * 2;
    return 0;
}

int OpusCommonEncoder::Process(const uint8_t* input, int inputLength, uint8_t* output, int& outLength) {
    const int capacity = outLength;
    outLength = 0;
    if (!encoder_ || !input || !output || inputLength < config_.frameBytes) return 0;
    int consumed = 0;
    int written = 0;
    while (inputLength - consumed >= config_.frameBytes) {
        const int packet = opus_encode(encoder_, reinterpret_cast<const int16_t*>(input + consumed),
                                       config_.frameSamples, output + written, capacity - written);
        if (packet < 0) return packet;
        written += packet;
        consumed += config_.frameBytes;
    }
    outLength = written;
    return consumed;
}

void OpusCommonEncoder::DeInit() {
    if (encoder_) opus_encoder_destroy(encoder_);
    encoder_ = nullptr;
}

int OpusCommonEncoder::CodecDelay() {
    if (!encoder_ || config_.sampleRate <= 0) return 0;
    opus_int32 lookahead = 0;
    if (opus_encoder_ctl(encoder_, OPUS_GET_LOOKAHEAD(&lookahead)) != OPUS_OK) return 0;
    return std::max(0, static_cast<int>(lookahead * 1000 / config_.sampleRate));
}

// ---- bit 1024 decoder ----

OpusCommonDecoder::~OpusCommonDecoder() { DeInit(); }

bool OpusCommonDecoder::Init(const AudioStreamFormat* format) {
    if (!format || decoder_ || format->bitsPerSample != 16 || !IsOpusCommonRate(format->sampleRate) ||
        !validStreamShape(*format))
        return false;
    config_.Set(*format);
    decoder_ = createDecoder(config_);
    return decoder_ != nullptr;
}

int OpusCommonDecoder::CalcBufSize(int& size, int) {
    size = config_.channels * kOpusMinDecoderCapacity;
    return 0;
}

int OpusCommonDecoder::Process(const uint8_t* input, int inputLength, uint8_t* output, int& outLength) {
    const int capacity = outLength;
    outLength = 0;
    if (!decoder_ || !output || capacity < kOpusMinDecoderCapacity) return -1;
    const bool conceal = !input || inputLength <= 0;
    const int samples =
        decodeInto(decoder_, config_, conceal ? nullptr : input, conceal ? 0 : inputLength, output, capacity);
    if (samples < 0) return samples;
    outLength = samples * config_.channels * 2;
    return conceal ? 0 : inputLength;
}

void OpusCommonDecoder::DeInit() {
    if (decoder_) opus_decoder_destroy(decoder_);
    decoder_ = nullptr;
}

}  // namespace ZQAudio
