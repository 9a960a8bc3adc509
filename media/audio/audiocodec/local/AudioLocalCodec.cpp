#include "media/audio/audiocodec/local/AudioLocalCodec.h"

#include <algorithm>

#include "media/audio/audiocodec/AacCodecs.h"

namespace AudioLocalCodec {

AudioCodecParameter GetCodecParameter(int codecType) {
    switch (codecType) {
        case kTypeSpeexQ8:
            return {1, 8000, 16, 16000, 0, 20, 160, 8};
        case kTypeHeAacV2:
            return {2, 44100, 16, 24000, 0, 46, 2048, 0};
        case kTypeSilk:
            return {1, 16000, 16, 18000, 0, 20, 320, 0};
        case kTypeEld:
            return {2, 44100, 16, 24000, 0, 23, 1024, 0};
        case kTypeSpeexQ4:
            return {1, 8000, 16, 16000, 0, 20, 160, 4};
        case kTypeSpeexQ2:
            return {1, 8000, 16, 16000, 0, 20, 160, 2};
        case kTypeAacLc:
            return {2, 44100, 16, 128000, 0, 23, 1024, 0};
        case kTypeAacLc8k:
            return {1, 8000, 16, 24000, 0, 128, 1024, 0};
        case kTypeWav:
            return {1, 44100, 16, 24000, 0, 10, 0, 0};
        default:
            return {};
    }
}

IAudioEncoder* CreateAudioEncoder(int codecType) {
    switch (codecType) {
        case kTypeAacLc:
            return new CFdkAacEncoder(kCoderLc);
        case kTypeHeAacV2:
            return new CFdkAacEncoder(kCoderHeV2);
        case kTypeEld:
            return new CFdkAacEncoder(kCoderEld);
        case kTypeAacLc8k:
            return new CFdkAacEncoder(kCoderLc8k);
        case kTypeWav:
            return new CWavEncoder;
        default:
            return nullptr;  // SILK has no library here; Speex never had a codec
    }
}

IAudioDecoder* CreateAudioDecoder(int codecType) {
    switch (codecType) {
        case kTypeAacLc:
            return new CFdkAacDecoder(0);
        case kTypeHeAacV2:
            return new CFdkAacDecoder(1);
        case kTypeEld:
            return new CFdkAacDecoder(2);
        case kTypeWav:
            return new CWavDecoder;
        default:
            return nullptr;
    }
}

// ---- AAC encoder ----

namespace {
int typeOfCoder(AacCoderType coder) {
    switch (coder) {
        case kCoderLc:
            return kTypeAacLc;
        case kCoderHeV2:
            return kTypeHeAacV2;
        case kCoderEld:
            return kTypeEld;
        case kCoderLc8k:
            return kTypeAacLc8k;
    }
    return kTypeAacLc;
}
int objectTypeOfCoder(AacCoderType coder) { return coder == kCoderHeV2 ? 29 : coder == kCoderEld ? 39 : 2; }
}  // namespace

CFdkAacEncoder::CFdkAacEncoder(AacCoderType coder)
    : coder_(coder),
      objectType_(objectTypeOfCoder(coder)),
      param_(GetCodecParameter(typeOfCoder(coder))),
      scratch_(20480) {}

CFdkAacEncoder::~CFdkAacEncoder() { Uninit(); }

bool CFdkAacEncoder::Init() {
    if (encoder_ || param_.channel < 1 || param_.channel > 6) return false;
    if (aacEncOpen(&encoder_, 0, static_cast<UINT>(param_.channel)) != AACENC_OK) {
        encoder_ = nullptr;
        return false;
    }
    auto set = [this](AACENC_PARAM p, int v) {
        return aacEncoder_SetParam(encoder_, p, static_cast<UINT>(v)) == AACENC_OK;
    };
    const bool ok =
        set(AACENC_AOT, objectType_) && set(AACENC_SAMPLERATE, param_.sampleRate) &&
        set(AACENC_CHANNELMODE, param_.channel) && set(AACENC_CHANNELORDER, 1) &&
        (param_.bitRateMode != 0 ? set(AACENC_BITRATEMODE, param_.bitRateMode) : set(AACENC_BITRATE, param_.bitRate)) &&
        set(AACENC_TRANSMUX, coder_ == kCoderEld ? 0 : 2) && set(AACENC_AFTERBURNER, afterburner_) &&
        aacEncEncode(encoder_, nullptr, nullptr, nullptr, nullptr) == AACENC_OK &&
        aacEncInfo(encoder_, &info_) == AACENC_OK;
    if (!ok) Uninit();
    return ok;
}

void CFdkAacEncoder::Uninit() {
    if (encoder_) aacEncClose(&encoder_);
    encoder_ = nullptr;
}

bool CFdkAacEncoder::Flush() {
    Uninit();
    return Init();
}

int CFdkAacEncoder::GetEncoderBytes() {
    return encoder_ ? param_.channel * static_cast<int>(info_.frameLength) * 2 : 0;
}

std::vector<uint8_t> CFdkAacEncoder::Config() const {
    if (!encoder_) return {};
    return std::vector<uint8_t>(info_.confBuf, info_.confBuf + info_.confSize);
}

bool CFdkAacEncoder::Encode(const uint8_t* pcm, int length, std::string& out) {
    out.clear();
    const int frameBytes = GetEncoderBytes();
    if (!encoder_ || !pcm || frameBytes <= 0 || length < frameBytes) return false;
    return encodeCall(pcm, frameBytes / 2, out) == AACENC_OK;
}

// numSamples -1 asks the library for the frames it still holds.
AACENC_ERROR CFdkAacEncoder::encodeCall(const uint8_t* pcm, int numSamples, std::string& out) {
    const int frameBytes = GetEncoderBytes();
    AACENC_BufDesc in{}, outDesc{};
    AACENC_InArgs inArgs{};
    AACENC_OutArgs outArgs{};
    void* inPtr = const_cast<uint8_t*>(pcm);
    INT inId = IN_AUDIO_DATA, inSize = pcm ? frameBytes : 0, inEl = 2;
    in.numBufs = pcm ? 1 : 0;
    in.bufs = &inPtr;
    in.bufferIdentifiers = &inId;
    in.bufSizes = &inSize;
    in.bufElSizes = &inEl;
    void* outPtr = scratch_.data();
    INT outId = OUT_BITSTREAM_DATA, outSize = static_cast<INT>(scratch_.size()), outEl = 1;
    outDesc.numBufs = 1;
    outDesc.bufs = &outPtr;
    outDesc.bufferIdentifiers = &outId;
    outDesc.bufSizes = &outSize;
    outDesc.bufElSizes = &outEl;
    inArgs.numInSamples = numSamples;
    const AACENC_ERROR e = aacEncEncode(encoder_, &in, &outDesc, &inArgs, &outArgs);
    if (e == AACENC_OK) out.append(reinterpret_cast<const char*>(scratch_.data()), outArgs.numOutBytes);
    return e;
}

bool CFdkAacEncoder::EncodeTail(std::string& out) {
    out.clear();
    if (!encoder_) return false;
    if (encodeCall(nullptr, -1, out) == AACENC_OK) return true;
    Flush();  // the end reached (or a failure): ready for a new stream
    return false;
}

bool CFdkAacEncoder::EncodeLoss(std::string& out) {
    const std::vector<uint8_t> silence(std::max(GetEncoderBytes(), 0), 0);
    return Encode(silence.data(), static_cast<int>(silence.size()), out);
}

// ---- AAC decoder ----

CFdkAacDecoder::CFdkAacDecoder(int kind)
    : kind_(kind),
      param_(GetCodecParameter(kind == 1   ? kTypeHeAacV2
                               : kind == 2 ? kTypeEld
                                           : kTypeAacLc)),
      scratch_(8192) {}

CFdkAacDecoder::~CFdkAacDecoder() { Uninit(); }

bool CFdkAacDecoder::Init() {
    if (decoder_) return false;
    decoder_ = aacDecoder_Open(kind_ == 2 ? TT_MP4_RAW : TT_MP4_ADTS, 1);
    if (!decoder_) return false;
    if (kind_ == 2) {
        std::vector<uint8_t> config = {0xF8, 0xEE, 0x41, 0xAA, 0xE0};
        config.resize(64, 0);
        UCHAR* conf = config.data();
        UINT length = 64;
        if (aacDecoder_ConfigRaw(decoder_, &conf, &length) != AAC_DEC_OK) {
            Uninit();
            return false;
        }
    }
    return true;
}

void CFdkAacDecoder::Uninit() {
    if (decoder_) aacDecoder_Close(decoder_);
    decoder_ = nullptr;
}

bool CFdkAacDecoder::Flush() {
    Uninit();
    return Init();
}

bool CFdkAacDecoder::appendFrame(std::string& out) {
    const CStreamInfo* info = aacDecoder_GetStreamInfo(decoder_);
    if (!info) return false;
    const int bytes = std::min(info->frameSize * info->numChannels * 2, static_cast<int>(scratch_.size()));
    out.append(reinterpret_cast<const char*>(scratch_.data()), std::max(bytes, 0));
    return true;
}

bool CFdkAacDecoder::Decode(const uint8_t* data, int length, std::string& out) {
    out.clear();
    if (!decoder_) return false;
    if (!data || length <= 0) return true;
    // A failed call hands back nothing, not the frames decoded before the
    // failure: the caller cannot tell how much of the input they cover.
    if (decodeFrames(data, length, out)) return true;
    out.clear();
    return false;
}

bool CFdkAacDecoder::decodeFrames(const uint8_t* data, int length, std::string& out) {
    UINT remaining = static_cast<UINT>(length);
    for (int guard = 0; guard < 4096; ++guard) {
        UINT filled = 0;
        if (remaining > 0) {
            UCHAR* p = const_cast<UCHAR*>(data + (length - static_cast<int>(remaining)));
            UINT size = remaining, valid = remaining;
            if (aacDecoder_Fill(decoder_, &p, &size, &valid) != AAC_DEC_OK) return false;
            filled = remaining - valid;
            remaining = valid;
        }
        const AAC_DECODER_ERROR e = aacDecoder_DecodeFrame(decoder_, reinterpret_cast<INT_PCM*>(scratch_.data()),
                                                           static_cast<INT>(scratch_.size() / 2), 0);
        if (e == AAC_DEC_NOT_ENOUGH_BITS) {
            if (remaining > 0 && filled > 0) continue;
            return remaining == 0;  // every complete frame given is decoded
        }
        if (e != AAC_DEC_OK) return false;
        if (!appendFrame(out)) return false;
    }
    return false;
}

bool CFdkAacDecoder::DecodeLoss(std::string& out) {
    out.clear();
    if (!decoder_) return false;
    std::fill(scratch_.begin(), scratch_.end(), 0);
    const AAC_DECODER_ERROR e = aacDecoder_DecodeFrame(decoder_, reinterpret_cast<INT_PCM*>(scratch_.data()),
                                                       kind_ == 1 ? 4096 : 2048, AACDEC_CONCEAL);
    if (e != AAC_DEC_OK) return false;
    const CStreamInfo* info = aacDecoder_GetStreamInfo(decoder_);
    if (!info) return false;
    const int bytes = std::min(info->frameSize * param_.channel * 2, static_cast<int>(scratch_.size()));
    out.assign(reinterpret_cast<const char*>(scratch_.data()), std::max(bytes, 0));
    return true;
}

void CFdkAacDecoder::adts_hdr(uint8_t* buffer, int sampleRate, int channels) {
    ZQAudio::adts_header(buffer, sampleRate, channels, 0);
    buffer[3] &= 0xFC;  // the frame length is filled in later
    buffer[4] = 0;
    buffer[5] = 0x1F;
}

void CFdkAacDecoder::adts_hdr_up(uint8_t* buffer, int payloadLength) {
    const int length = payloadLength + 7;
    buffer[3] = static_cast<uint8_t>((buffer[3] & 0xFC) | ((length >> 11) & 0x03));
    buffer[4] = static_cast<uint8_t>((length >> 3) & 0xFF);
    buffer[5] = static_cast<uint8_t>(((length & 7) << 5) | 0x1F);
}

// ---- pass-through ----

bool CWavEncoder::Encode(const uint8_t* pcm, int length, std::string& out) {
    out.assign(reinterpret_cast<const char*>(pcm), pcm && length > 0 ? length : 0);
    return true;
}

bool CWavDecoder::Decode(const uint8_t* data, int length, std::string& out) {
    if (data && length > 0) out.append(reinterpret_cast<const char*>(data), length);
    return true;
}

}  // namespace AudioLocalCodec
