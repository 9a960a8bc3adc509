#include "media/audio/audiocodec/AacCodecs.h"

#include <algorithm>
#include <cstring>

namespace ZQAudio {

namespace {

int framesOrDefault(int frameCount) { return frameCount <= 0 ? 8 : frameCount; }

class BitReader {
public:
    BitReader(const uint8_t* data, int length, int bit) : data_(data), bits_(length * 8), pos_(bit) {}
    bool has(int n) const { return pos_ + n <= bits_; }
    unsigned read(int n) {
        unsigned v = 0;
        for (int i = 0; i < n; ++i, ++pos_) v = (v << 1) | ((data_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1);
        return v;
    }
    void align() { pos_ = (pos_ + 7) & ~7; }
    int pos() const { return pos_; }

private:
    const uint8_t* data_;
    int bits_;
    int pos_;
};

}  // namespace

int AdtsRateIndex(int sampleRate) {
    static const int kThresholds[12] = {95000, 87200, 63000, 47000, 43100, 31000,
                                        23000, 21050, 15000, 11000, 10025, 7000};
    for (int i = 0; i < 12; ++i)
        if (sampleRate >= kThresholds[i]) return i;
    return 12;
}

bool adts_header(uint8_t* out, int sampleRate, int channels, int payloadLength) {
    if (payloadLength < 0 || payloadLength >= 8185) return false;
    const int index = AdtsRateIndex(sampleRate);
    const int length = payloadLength + 7;
    out[0] = 0xFF;
    out[1] = 0xF1;
    out[2] = static_cast<uint8_t>(0x40 | (index << 2) | ((channels >> 2) & 1));
    out[3] = static_cast<uint8_t>(((channels & 3) << 6) | (length >> 11));
    out[4] = static_cast<uint8_t>((length >> 3) & 0xFF);
    out[5] = static_cast<uint8_t>(((length & 7) << 5) | 0x1F);
    out[6] = 0xFC;
    return true;
}

int FindDseInstanceTag(const uint8_t* data, int length, const uint8_t* block, int blockLength, int& startBit) {
    if (!data || !block || length <= 0 || blockLength <= 0) return -1;
    for (int bit = std::max(startBit, 0); bit + 16 + blockLength * 8 <= length * 8; ++bit) {
        BitReader r(data, length, bit);
        if (r.read(3) != 4) continue;  // ID_DSE
        const int tag = static_cast<int>(r.read(4));
        const bool aligned = r.read(1) != 0;
        int count = static_cast<int>(r.read(8));
        if (count == 255) {
            if (!r.has(8)) continue;
            count += static_cast<int>(r.read(8));
        }
        if (count != blockLength) continue;
        if (aligned) r.align();
        if (!r.has(blockLength * 8)) continue;
        bool same = true;
        for (int i = 0; i < blockLength && same; ++i) same = r.read(8) == block[i];
        if (!same) continue;
        startBit = r.pos();
        return tag;
    }
    return -1;
}

// ---- encoders ----

FdkAacEncoderBase::FdkAacEncoderBase(Framing framing, bool keepFirstDelay, int scratchBytes)
    : framing_(framing), keepFirstDelay_(keepFirstDelay), scratch_(scratchBytes) {}

FdkAacEncoderBase::~FdkAacEncoderBase() { DeInit(); }

bool FdkAacEncoderBase::Init(const AudioStreamFormat* format) {
    if (!format || encoder_) return false;
    sampleRate_ = format->sampleRate;
    channels_ = format->channel;
    bitsPerSample_ = format->bitsPerSample;
    bitRate_ = format->bitRate;
    profile_ = format->profile;
    if (channels_ < 1 || channels_ > 6) return false;
    const Setup setup = Choose(*format);
    if (aacEncOpen(&encoder_, 0, static_cast<UINT>(channels_)) != AACENC_OK) {
        encoder_ = nullptr;
        return false;
    }
    auto set = [this](AACENC_PARAM param, int value) {
        return aacEncoder_SetParam(encoder_, param, static_cast<UINT>(value)) == AACENC_OK;
    };
    // A bit rate of 0 asks for the codec's default: the library then picks it
    // from rate, channels and object type.
    const bool ok = set(AACENC_AOT, setup.objectType) && (!setup.sbrMode || set(AACENC_SBR_MODE, 1)) &&
                    set(AACENC_SAMPLERATE, sampleRate_) && set(AACENC_CHANNELMODE, channels_) &&
                    set(AACENC_CHANNELORDER, 1) && (setup.bitRate == 0 || set(AACENC_BITRATE, setup.bitRate)) &&
                    set(AACENC_TRANSMUX, setup.transport) && set(AACENC_AFTERBURNER, 1) &&
                    aacEncEncode(encoder_, nullptr, nullptr, nullptr, nullptr) == AACENC_OK &&
                    aacEncInfo(encoder_, &info_) == AACENC_OK;
    if (!ok) {
        DeInit();
        return false;
    }
    frameBytes_ = channels_ * static_cast<int>(info_.frameLength) * 2;
    return true;
}

int FdkAacEncoderBase::CalcBufSize(int& size, int frameCount) {
    size = framesOrDefault(frameCount) * frameBytes_;
    return 0;
}

int FdkAacEncoderBase::EncodeFrame(const uint8_t* pcm) {
    AACENC_BufDesc in{}, out{};
    AACENC_InArgs inArgs{};
    AACENC_OutArgs outArgs{};
    void* inPtr = const_cast<uint8_t*>(pcm);
    INT inId = IN_AUDIO_DATA, inSize = frameBytes_, inElSize = 2;
    in.numBufs = 1;
    in.bufs = &inPtr;
    in.bufferIdentifiers = &inId;
    in.bufSizes = &inSize;
    in.bufElSizes = &inElSize;
    void* outPtr = scratch_.data();
    INT outId = OUT_BITSTREAM_DATA, outSize = static_cast<INT>(scratch_.size()), outElSize = 1;
    out.numBufs = 1;
    out.bufs = &outPtr;
    out.bufferIdentifiers = &outId;
    out.bufSizes = &outSize;
    out.bufElSizes = &outElSize;
    inArgs.numInSamples = channels_ * static_cast<INT>(info_.frameLength);
    if (aacEncEncode(encoder_, &in, &out, &inArgs, &outArgs) != AACENC_OK) return -1;
    return outArgs.numOutBytes;
}

int FdkAacEncoderBase::Process(const uint8_t* input, int inputLength, uint8_t* output, int& outLength) {
    int capacity = outLength;
    outLength = 0;
    if (!encoder_ || !input || !output || frameBytes_ <= 0) return 0;
    int consumed = 0, written = 0;
    while (inputLength - consumed >= frameBytes_ && capacity - written >= frameBytes_) {
        const int unit = EncodeFrame(input + consumed);
        if (unit < 0) return -1;
        uint8_t* out = output + written;
        const int room = capacity - written;
        int size = 0;
        switch (framing_) {
            case Framing::kHeader:
                // The stream's formats keep every unit within the header's
                // ten bits of length.
                if (unit + kFrameHeaderBytes > room) return -1;
                WriteFrameHeader(out, unit);
                std::memcpy(out + kFrameHeaderBytes, scratch_.data(), unit);
                size = unit + kFrameHeaderBytes;
                break;
            case Framing::kOwnAdts: {
                // The header describes the core signal; SBR and parametric stereo
                // are signalled implicitly.
                int rate = sampleRate_, ch = channels_;
                if (profile_ == 29) {
                    rate /= 2;
                    ch /= 2;
                } else if (profile_ == 5) {
                    rate /= 2;
                }
                if (unit + 7 > room || !adts_header(out, rate, ch, unit)) return -1;
                std::memcpy(out + 7, scratch_.data(), unit);
                size = unit + 7;
                break;
            }
            case Framing::kLibraryAdts:
            case Framing::kBare:
                if (unit > room) return -1;
                std::memcpy(out, scratch_.data(), unit);
                size = unit;
                break;
        }
        written += size;
        consumed += frameBytes_;
    }
    outLength = written;
    return consumed;
}

void FdkAacEncoderBase::DeInit() {
    if (encoder_) aacEncClose(&encoder_);
    encoder_ = nullptr;
}

int FdkAacEncoderBase::CodecDelay() {
    if (keepFirstDelay_ && delayMs_ > 0) return delayMs_;
    if (!encoder_ || sampleRate_ <= 0) return 0;
    const int ms = std::max(0, static_cast<int>(static_cast<int64_t>(DelaySamples()) * 1000 / sampleRate_));
    if (keepFirstDelay_ && ms > 0) delayMs_ = ms;
    return ms;
}

FdkAacEncoderBase::Setup CEldAacEncoder::Choose(const AudioStreamFormat& f) const {
    if (f.profile == 7) return {39, 28000, 0, false};
    if (f.profile == 6) return {39, 40000, 0, false};
    if (f.quality > 44000) return {39, f.quality, 0, true};
    return {39, 40000, 0, false};
}

int AacCommonEncoder::Process(const uint8_t* input, int inputLength, uint8_t* output, int& outLength) {
    const int capacity = outLength;
    outLength = 0;
    if (!encoder_ || !input || !output || inputLength != frameBytes_) return -1;
    const int unit = EncodeFrame(input);
    if (unit <= 0 || unit > capacity) return -1;
    std::memcpy(output, scratch_.data(), unit);
    outLength = unit;
    return unit;
}

// ---- decoders ----

FdkAacDecoderBase::FdkAacDecoderBase(TRANSPORT_TYPE transport, bool retryOnNotEnoughBits, bool limiterOff,
                                     bool followStream)
    : transport_(transport),
      retry_(retryOnNotEnoughBits),
      limiterOff_(limiterOff),
      follow_(followStream),
      scratch_(kScratchBytes),
      anc_(kAncBytes) {}

FdkAacDecoderBase::~FdkAacDecoderBase() { DeInit(); }

bool FdkAacDecoderBase::Init(const AudioStreamFormat* format) {
    if (!format || decoder_ || format->bitsPerSample != 16) return false;
    sampleRate_ = reportedRate_ = format->sampleRate;
    channels_ = reportedChannels_ = format->channel;
    profile_ = format->profile;
    codecParam_ = format->quality;
    if (scratch_.size() != kScratchBytes) scratch_.assign(kScratchBytes, 0);
    decoder_ = aacDecoder_Open(transport_, 1);
    if (!decoder_) return false;
    bool ok = true;
    std::vector<uint8_t> config = Config();
    if (!config.empty()) {
        UCHAR* conf = config.data();
        UINT confLength = static_cast<UINT>(config.size());
        ok = aacDecoder_ConfigRaw(decoder_, &conf, &confLength) == AAC_DEC_OK;
    }
    if (ok && limiterOff_) ok = aacDecoder_SetParam(decoder_, AAC_PCM_LIMITER_ENABLE, 0) == AAC_DEC_OK;
    if (ok) ok = aacDecoder_AncDataInit(decoder_, anc_.data(), kAncBytes) == AAC_DEC_OK;
    if (!ok) {
        DeInit();
        return false;
    }
    return true;
}

int FdkAacDecoderBase::PerFrameBytes() const { return profile_ == 5 || profile_ == 29 ? 8192 : channels_ * 4096; }

int FdkAacDecoderBase::CalcBufSize(int& size, int frameCount) {
    size = framesOrDefault(frameCount) * PerFrameBytes();
    return 0;
}

void FdkAacDecoderBase::DeInit() {
    if (decoder_) aacDecoder_Close(decoder_);
    decoder_ = nullptr;
    scratch_.clear();
    scratch_.shrink_to_fit();
}

bool FdkAacDecoderBase::DecodeChunk(const uint8_t* data, int length) {
    if (length <= 0) return true;
    lastUnit_.assign(data, data + length);
    UINT remaining = static_cast<UINT>(length);
    // The universal decoder hands the library whole buffers of ADTS frames:
    // every complete frame in them is decoded in this call.
    const bool drain = retry_ && transport_ == TT_MP4_ADTS;
    for (int guard = 0; guard < 64; ++guard) {
        UINT filled = 0;
        if (remaining > 0) {
            UCHAR* p = const_cast<UCHAR*>(data + (length - static_cast<int>(remaining)));
            UINT size = remaining, valid = remaining;
            if (aacDecoder_Fill(decoder_, &p, &size, &valid) != AAC_DEC_OK) return false;
            filled = remaining - valid;
            remaining = valid;
        }
        std::fill(scratch_.begin(), scratch_.end(), 0);
        const AAC_DECODER_ERROR e =
            aacDecoder_DecodeFrame(decoder_, reinterpret_cast<INT_PCM*>(scratch_.data()), kScratchBytes / 2, 0);
        if (e == AAC_DEC_NOT_ENOUGH_BITS) {
            if (!retry_) return false;
            if (remaining > 0 && filled > 0) continue;
            return remaining == 0;
        }
        if (e != AAC_DEC_OK) return false;
        const CStreamInfo* info = aacDecoder_GetStreamInfo(decoder_);
        if (!info) return false;
        if (follow_ && (info->sampleRate != reportedRate_ || info->numChannels != reportedChannels_)) {
            reportedRate_ = info->sampleRate;
            reportedChannels_ = info->numChannels;
        }
        const int bytes = std::min(info->frameSize * info->numChannels * 2, kScratchBytes);
        pcm_.insert(pcm_.end(), scratch_.begin(), scratch_.begin() + std::max(bytes, 0));
        if (remaining == 0 && !drain) return true;
    }
    return false;
}

void FdkAacDecoderBase::DecodeAdtsFrames(const uint8_t* input, int length) {
    int offset = 0;
    while (offset + 7 < length && input[offset] == 0xFF) {
        const int frame = AdtsFrameLength(input + offset);
        if (frame < 8 || offset + frame > length) break;
        DecodeChunk(input + offset, frame);
        offset += frame;
    }
}

bool FdkAacDecoderBase::DecodeWrapped(const uint8_t* payload, int length, int rate, int channels) {
    std::vector<uint8_t> frame(7 + std::max(length, 0));
    if (!adts_header(frame.data(), rate, channels, std::max(length, 0))) return false;
    if (length > 0) std::memcpy(frame.data() + 7, payload, length);
    return DecodeChunk(frame.data(), static_cast<int>(frame.size()));
}

bool FdkAacDecoderBase::Conceal() {
    std::fill(scratch_.begin(), scratch_.end(), 0);
    const AAC_DECODER_ERROR e =
        aacDecoder_DecodeFrame(decoder_, reinterpret_cast<INT_PCM*>(scratch_.data()), ConcealSamples(), AACDEC_CONCEAL);
    if (e != AAC_DEC_OK) return false;
    const CStreamInfo* info = aacDecoder_GetStreamInfo(decoder_);
    if (!info) return false;
    const int bytes = std::min(info->frameSize * reportedChannels_ * 2, kScratchBytes);
    pcm_.insert(pcm_.end(), scratch_.begin(), scratch_.begin() + std::max(bytes, 0));
    return true;
}

int FdkAacDecoderBase::Process(const uint8_t* input, int inputLength, uint8_t* output, int& outLength) {
    const int capacity = outLength;
    outLength = 0;
    if (!decoder_ || !output) return 0;
    pcm_.clear();
    int result;
    if (!input || inputLength <= 0)
        result = Conceal() ? 1 : 0;
    else
        result = DecodeInput(input, inputLength);
    if (pcm_.empty()) return result;
    if (static_cast<int>(pcm_.size()) > capacity) return 0;
    std::memcpy(output, pcm_.data(), pcm_.size());
    outLength = static_cast<int>(pcm_.size());
    return result;
}

int FdkAacDecoderBase::GetAncData(uint8_t** blocks, int* sizes, int* tags, int count) {
    if (count < 1 || count > 8 || !blocks || !sizes || !tags) return 0;
    for (int i = 0; i < count; ++i) {
        blocks[i] = nullptr;
        sizes[i] = 0;
    }
    if (!decoder_) return 0;
    int found = 0;
    int searchBit = 0;
    for (int i = 0; i < count; ++i) {
        UCHAR* data = nullptr;
        INT size = 0;
        if (aacDecoder_AncDataGet(decoder_, i, &data, &size) != AAC_DEC_OK || size <= 0) continue;
        blocks[i] = data;
        sizes[i] = size;
        tags[i] = FindDseInstanceTag(lastUnit_.data(), static_cast<int>(lastUnit_.size()), data, size, searchBit);
        ++found;
    }
    return found;
}

int CAacDecoder::DecodeInput(const uint8_t* input, int length) {
    if (LooksLikeAdts(input, length))
        DecodeAdtsFrames(input, length);
    else if (length >= kFrameHeaderBytes)
        DecodeWrapped(input + kFrameHeaderBytes, length - kFrameHeaderBytes, sampleRate_, channels_);
    return 1;
}

std::vector<uint8_t> CFdkAacDecoder::Config() const {
    const int r = AdtsRateIndex(sampleRate_);
    const int c = AdtsRateIndex(sampleRate_ / 2);
    if (profile_ == 5)
        return {static_cast<uint8_t>(0x28 | c >> 1), static_cast<uint8_t>((c & 1) << 7 | channels_ << 3 | r >> 1),
                static_cast<uint8_t>((r & 1) << 7 | 0x08), 0};
    if (profile_ == 29)
        return {static_cast<uint8_t>(0xE8 | c >> 1), static_cast<uint8_t>((c & 1) << 7 | (channels_ / 2) << 3 | r >> 1),
                static_cast<uint8_t>((r & 1) << 7 | 0x08), 0};
    return {static_cast<uint8_t>(0x10 | r >> 1), static_cast<uint8_t>((r & 1) << 7 | channels_ << 3), 0, 0};
}

int CFdkAacDecoder::DecodeInput(const uint8_t* input, int length) {
    if (profile_ != 5 && profile_ != 29) return DecodeChunk(input, length) ? 1 : 0;
    if (length < 8) return 0;
    bool ok = false;
    int pos = 0;
    while (pos + 7 <= length && input[pos] == 0xFF) {
        const int frame = AdtsFrameLength(input + pos);
        if (frame < 8 || pos + frame > length) break;
        ok = DecodeChunk(input + pos + 7, frame - 7);
        pos += frame;
        if (length - pos < 8) break;
    }
    return ok ? 1 : 0;
}

std::vector<uint8_t> CEldAacDecoder::Config() const {
    std::vector<uint8_t> config;
    if (profile_ == 7)
        config = {0xF8, 0xF0, 0x20};
    else if (profile_ == 6)
        config = {0xF8, 0xEA, 0x21, 0x2E, 0xA0};
    else if (codecParam_ >= 44001)
        config = {0xF8, 0xE8, 0x41, 0x2E, 0xC0, 0xAE};
    else
        config = {0xF8, 0xEE, 0x41, 0xAB};
    config.resize(64, 0);
    return config;
}

int CEldAacDecoder::DecodeInput(const uint8_t* input, int length) {
    if (length < kFrameHeaderBytes) return 0;
    return DecodeChunk(input + kFrameHeaderBytes, length - kFrameHeaderBytes) ? 1 : 0;
}

int AacCommonDecoder::DecodeInput(const uint8_t* input, int length) {
    if (LooksLikeAdts(input, length))
        DecodeAdtsFrames(input, length);
    else
        DecodeWrapped(input, length, reportedRate_, reportedChannels_);
    return pcm_.empty() ? 0 : 1;
}

int AacUniDecoder::DecodeInput(const uint8_t* input, int length) { return DecodeChunk(input, length) ? 1 : 0; }

}  // namespace ZQAudio
