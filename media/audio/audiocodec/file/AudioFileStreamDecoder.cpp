#include "media/audio/audiocodec/file/AudioFileStreamDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>

#include "media/audio/audiocodec/AudioCodec.h"
#include "platform/net/HttpClient.h"

std::string OSStatusToString(int32_t status) {
    const uint32_t v = static_cast<uint32_t>(status);
    char c[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                 static_cast<char>(v)};
    for (char ch : c)
        if (!std::isprint(static_cast<unsigned char>(ch))) return {};
    return std::string("'") + std::string(c, 4) + "'";
}

int64_t GetTickCountMS() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace {
uint32_t readLe32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t readLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Interleaved integer or float samples (not the companded or planar codings).
bool isLinearPcm(AVCodecID id) {
    switch (id) {
        case AV_CODEC_ID_PCM_U8:
        case AV_CODEC_ID_PCM_S8:
        case AV_CODEC_ID_PCM_S16LE:
        case AV_CODEC_ID_PCM_S16BE:
        case AV_CODEC_ID_PCM_U16LE:
        case AV_CODEC_ID_PCM_U16BE:
        case AV_CODEC_ID_PCM_S24LE:
        case AV_CODEC_ID_PCM_S24BE:
        case AV_CODEC_ID_PCM_U24LE:
        case AV_CODEC_ID_PCM_U24BE:
        case AV_CODEC_ID_PCM_S32LE:
        case AV_CODEC_ID_PCM_S32BE:
        case AV_CODEC_ID_PCM_U32LE:
        case AV_CODEC_ID_PCM_U32BE:
        case AV_CODEC_ID_PCM_S64LE:
        case AV_CODEC_ID_PCM_S64BE:
        case AV_CODEC_ID_PCM_F32LE:
        case AV_CODEC_ID_PCM_F32BE:
        case AV_CODEC_ID_PCM_F64LE:
        case AV_CODEC_ID_PCM_F64BE:
            return true;
        default:
            return false;
    }
}
}  // namespace

// ---- AudioStreamReader ----

AudioStreamReader::AudioStreamReader(int outSampleRate, int outChannels) {
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    setOutputFormat(outSampleRate, outChannels);
}

AudioStreamReader::~AudioStreamReader() {
    if (demuxThread_.joinable()) {
        {
            std::lock_guard<std::mutex> g(downloadLock_);
            stopDemux_ = true;
        }
        downloadGrown_.notify_all();
        demuxThread_.join();
    }
    if (demuxPar_) avcodec_parameters_free(&demuxPar_);
    if (parser_) av_parser_close(parser_);
    if (parseContext_) avcodec_free_context(&parseContext_);
    if (decoder_) avcodec_free_context(&decoder_);
    if (swr_) swr_free(&swr_);
    av_packet_free(&packet_);
    av_frame_free(&frame_);
}

void AudioStreamReader::setOutputFormat(int sampleRate, int channels) {
    std::lock_guard<std::recursive_mutex> g(readerLock_);
    requestRate_ = sampleRate;
    requestChannels_ = channels;
    if (swr_) swr_free(&swr_);  // made again for the new format on the next conversion
    pending_.clear();
}

int AudioStreamReader::getOutSampleRate() {
    std::lock_guard<std::recursive_mutex> g(readerLock_);
    return requestRate_;
}

int AudioStreamReader::getOutChannels() {
    std::lock_guard<std::recursive_mutex> g(readerLock_);
    return requestChannels_;
}

bool AudioStreamReader::isPCMFormat() {
    std::lock_guard<std::recursive_mutex> g(readerLock_);
    return formatKnown_ && pcmStream();
}

bool AudioStreamReader::pcmStream() const { return kind_ == Kind::kWav || (kind_ == Kind::kDemuxed && demuxPcm_); }

uint32_t AudioStreamReader::haveReceivedMS() {
    std::lock_guard<std::mutex> g(storeLock_);
    return haveReceivedMS_;
}

int AudioStreamReader::indexPacketRead() {
    std::lock_guard<std::mutex> g(storeLock_);
    return indexPacketRead_;
}

size_t AudioStreamReader::packetCount() {
    std::lock_guard<std::mutex> g(storeLock_);
    return packets_.size();
}

void AudioStreamReader::push(const uint8_t* bytes, size_t length) {
    if (kind_ == Kind::kDemuxed) {
        {
            std::lock_guard<std::mutex> g(downloadLock_);
            if (length == 0 || !bytes) {
                // The end is the demuxer's to report: it may still hold
                // packets of what arrived.
                downloadEnded_ = true;
                if (demuxDone_) eof_.store(true);
            } else {
                download_.insert(download_.end(), bytes, bytes + length);
            }
        }
        downloadGrown_.notify_all();
        return;
    }
    if (length == 0 || !bytes) {
        if (kind_ == Kind::kMp3 || kind_ == Kind::kAac) parseCompressed(nullptr, 0, true);
        eof_.store(true);
        return;
    }
    if (kind_ == Kind::kUnsupported) return;
    if (kind_ == Kind::kUnknown) {
        head_.insert(head_.end(), bytes, bytes + length);
        recognise();
        return;
    }
    if (kind_ == Kind::kWav) {
        pcmRemainder_.insert(pcmRemainder_.end(), bytes, bytes + length);
        const size_t frameBytes = static_cast<size_t>(fileChannels_) * wavSampleBytes_;
        const size_t whole = pcmRemainder_.size() - pcmRemainder_.size() % frameBytes;
        if (whole > 0) {
            receivePacket(pcmRemainder_.data(), whole, static_cast<int>(whole / frameBytes));
            pcmRemainder_.erase(pcmRemainder_.begin(), pcmRemainder_.begin() + whole);
        }
        return;
    }
    parseCompressed(bytes, length, false);
}

// Looks at the first bytes: a RIFF/WAVE header, an AIFF, CAF or MP4 file's
// first chunk, an ID3 tag to skip, then an ADTS or MPEG audio frame sync.
void AudioStreamReader::recognise() {
    if (head_.size() < 12) return;
    if (std::memcmp(head_.data(), "RIFF", 4) == 0 && std::memcmp(head_.data() + 8, "WAVE", 4) == 0) {
        parseWavHeader();
        return;
    }
    if (std::memcmp(head_.data(), "FORM", 4) == 0 &&
        (std::memcmp(head_.data() + 8, "AIFF", 4) == 0 || std::memcmp(head_.data() + 8, "AIFC", 4) == 0)) {
        startDemuxer("aiff");
        return;
    }
    if (std::memcmp(head_.data(), "caff", 4) == 0) {
        startDemuxer("caf");
        return;
    }
    if (std::memcmp(head_.data() + 4, "ftyp", 4) == 0) {
        startDemuxer("mov");  // MP4, M4A and 3GP
        return;
    }
    if (skip_ == 0 && head_.size() >= 10 && std::memcmp(head_.data(), "ID3", 3) == 0) {
        const uint32_t size =
            (head_[6] & 0x7F) << 21 | (head_[7] & 0x7F) << 14 | (head_[8] & 0x7F) << 7 | (head_[9] & 0x7F);
        skip_ = 10 + size + ((head_[5] & 0x10) ? 10 : 0);
    }
    if (head_.size() < skip_ + 2) return;
    const uint8_t* p = head_.data() + skip_;
    AVCodecID id = AV_CODEC_ID_NONE;
    if (p[0] == 0xFF && (p[1] & 0xF6) == 0xF0)
        id = AV_CODEC_ID_AAC;
    else if (p[0] == 0xFF && (p[1] & 0xE0) == 0xE0)
        id = AV_CODEC_ID_MP3;
    if (id == AV_CODEC_ID_NONE) {
        kind_ = Kind::kUnsupported;
        CodecOutputDebugInfo("AudioFileStreamParseBytes falied %s : %d ", "", -1);
        return;
    }
    kind_ = id == AV_CODEC_ID_AAC ? Kind::kAac : Kind::kMp3;
    parser_ = av_parser_init(id);
    parseContext_ = avcodec_alloc_context3(avcodec_find_decoder(id));
    if (!parser_ || !parseContext_) {
        kind_ = Kind::kUnsupported;
        return;
    }
    parseContext_->codec_id = id;
    std::vector<uint8_t> rest(head_.begin() + static_cast<long>(skip_), head_.end());
    head_.clear();
    head_.shrink_to_fit();
    parseCompressed(rest.data(), rest.size(), false);
}

bool AudioStreamReader::parseWavHeader() {
    size_t pos = 12;
    int format = 0, channels = 0, rate = 0, bits = 0;
    uint32_t fmtSize = 0;
    while (pos + 8 <= head_.size()) {
        const uint32_t size = readLe32(head_.data() + pos + 4);
        if (std::memcmp(head_.data() + pos, "fmt ", 4) == 0) {
            if (pos + 8 + 16 > head_.size()) return false;
            const uint8_t* f = head_.data() + pos + 8;
            format = readLe16(f);
            channels = readLe16(f + 2);
            rate = static_cast<int>(readLe32(f + 4));
            bits = readLe16(f + 14);
            fmtSize = size;
            // The extensible header names its sample coding in the first two
            // bytes of its sub-format.
            if (format == 0xFFFE && size >= 26) {
                if (pos + 8 + 26 > head_.size()) return false;
                format = readLe16(f + 24);
            }
        } else if (std::memcmp(head_.data() + pos, "data", 4) == 0) {
            int sampleFormat = -1;
            if (format == 1 && bits == 8)
                sampleFormat = AV_SAMPLE_FMT_U8;
            else if (format == 1 && bits == 16)
                sampleFormat = AV_SAMPLE_FMT_S16;
            else if (format == 1 && (bits == 24 || bits == 32))
                sampleFormat = AV_SAMPLE_FMT_S32;
            else if (format == 3 && bits == 32)
                sampleFormat = AV_SAMPLE_FMT_FLT;
            else if (format == 3 && bits == 64)
                sampleFormat = AV_SAMPLE_FMT_DBL;
            // Times divide by the rate and frames by the channels.
            if (sampleFormat < 0 || fmtSize < 16 || channels < 1 || rate < 1) {
                kind_ = Kind::kUnsupported;
                return false;
            }
            kind_ = Kind::kWav;
            wavDataOffset_ = pos + 8;
            wavSampleBytes_ = bits / 8;
            wavSampleFormat_ = sampleFormat;
            {
                std::lock_guard<std::recursive_mutex> g(readerLock_);
                fileRate_ = rate;
                fileChannels_ = channels;
            }
            createAudioConverter();
            std::vector<uint8_t> rest(head_.begin() + static_cast<long>(pos + 8), head_.end());
            head_.clear();
            if (!rest.empty()) push(rest.data(), rest.size());
            return true;
        }
        pos += 8 + static_cast<uint64_t>(size) + (size & 1);  // 64-bit: a huge size must not wrap to 0
    }
    return false;
}

void AudioStreamReader::startDemuxer(const char* formatName) {
    kind_ = Kind::kDemuxed;
    {
        std::lock_guard<std::mutex> g(downloadLock_);
        download_.swap(head_);
    }
    head_.clear();
    demuxThread_ = std::thread([this, formatName] {
        demux(formatName);
        endDemux();
    });
}

void AudioStreamReader::endDemux() {
    std::lock_guard<std::mutex> g(downloadLock_);
    demuxDone_ = true;
    if (downloadEnded_) eof_.store(true);
}

int AudioStreamReader::readDownload(void* opaque, uint8_t* buf, int size) {
    auto* self = static_cast<AudioStreamReader*>(opaque);
    std::unique_lock<std::mutex> g(self->downloadLock_);
    self->downloadGrown_.wait(g, [self] {
        return self->stopDemux_ || self->downloadEnded_ ||
               self->downloadPos_ < static_cast<int64_t>(self->download_.size());
    });
    if (self->stopDemux_) return AVERROR_EXIT;
    const int64_t have = static_cast<int64_t>(self->download_.size()) - self->downloadPos_;
    if (have <= 0) return AVERROR_EOF;
    const int n = static_cast<int>(std::min<int64_t>(have, size));
    std::memcpy(buf, self->download_.data() + self->downloadPos_, static_cast<size_t>(n));
    self->downloadPos_ += n;
    return n;
}

// The download is a file whose end is not known until it has arrived; a
// position past what has arrived is read once the download gets there.
int64_t AudioStreamReader::seekDownload(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<AudioStreamReader*>(opaque);
    std::lock_guard<std::mutex> g(self->downloadLock_);
    const int64_t size = static_cast<int64_t>(self->download_.size());
    int64_t to = 0;
    switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            return self->downloadEnded_ ? size : AVERROR(ENOSYS);
        case SEEK_SET:
            to = offset;
            break;
        case SEEK_CUR:
            to = self->downloadPos_ + offset;
            break;
        case SEEK_END:
            if (!self->downloadEnded_) return AVERROR(ENOSYS);
            to = size + offset;
            break;
        default:
            return AVERROR(EINVAL);
    }
    if (to < 0) return AVERROR(EINVAL);
    self->downloadPos_ = to;
    return to;
}

void AudioStreamReader::demux(const char* formatName) {
    constexpr int kIoBufferSize = 32768;
    AVIOContext* io = nullptr;
    AVFormatContext* fmt = nullptr;
    auto close = [&] {
        if (fmt) avformat_close_input(&fmt);
        if (io) av_freep(&io->buffer);
        avio_context_free(&io);
    };
    // The download is read in its own order first: a demuxer that takes its
    // input for a file it may seek in reads every chunk to the end before
    // the first packet (MP4's boxes, CAF's and AIFF's chunks after the
    // samples). Only a file whose tables come after its samples (a CAF
    // packet table, say) is opened again as a file, once those have arrived.
    int r = AVERROR(ENOMEM);
    for (const int seekable : {0, AVIO_SEEKABLE_NORMAL}) {
        close();
        {
            std::lock_guard<std::mutex> g(downloadLock_);
            downloadPos_ = 0;
        }
        auto* ioBuffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
        io = ioBuffer ? avio_alloc_context(ioBuffer, kIoBufferSize, 0, this, readDownload, nullptr, seekDownload)
                      : nullptr;
        if (!io) {
            av_free(ioBuffer);
            break;
        }
        // Backward seeks still reach the download (a forward one reads on).
        io->seekable = seekable;
        fmt = avformat_alloc_context();
        if (!fmt) break;
        fmt->pb = io;
        fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
        r = avformat_open_input(&fmt, nullptr, av_find_input_format(formatName), nullptr);  // fmt freed on failure
        if (r >= 0 || r == AVERROR_EXIT) break;
    }
    if (r < 0) {
        CodecOutputDebugInfo("AudioFileStreamParseBytes falied %s : %d ", OSStatusToString(r).c_str(), r);
        close();
        return;
    }
    const int index = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0) {
        CodecOutputDebugInfo("AudioFileStreamGetProperty falied %s : %d ", OSStatusToString(index).c_str(), index);
        close();
        return;
    }
    AVStream* stream = fmt->streams[index];
    if (stream->codecpar->sample_rate <= 0 || stream->codecpar->ch_layout.nb_channels <= 0)
        avformat_find_stream_info(fmt, nullptr);
    const AVCodecParameters* par = stream->codecpar;
    if (par->sample_rate <= 0 || par->ch_layout.nb_channels <= 0) {
        CodecOutputDebugInfo("AudioFileStreamGetProperty falied %s : %d ", "", -1);
        close();
        return;
    }
    const int pcmBits = av_get_bits_per_sample(par->codec_id);
    const bool pcm = pcmBits > 0 && isLinearPcm(par->codec_id);
    {
        std::lock_guard<std::recursive_mutex> g(readerLock_);
        fileRate_ = par->sample_rate;
        fileChannels_ = par->ch_layout.nb_channels;
        demuxPcm_ = pcm;
        if (pcm) wavSampleBytes_ = pcmBits / 8;
        framesPerPacket_ = par->frame_size;
        if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0)
            containerDurationMS_ = static_cast<uint32_t>(fmt->duration / (AV_TIME_BASE / 1000));
        demuxPar_ = avcodec_parameters_alloc();
        if (demuxPar_) avcodec_parameters_copy(demuxPar_, par);
    }
    createAudioConverter();
    AVPacket* pkt = av_packet_alloc();
    AVPacket* first = av_packet_alloc();  // held while its duration is unknown
    const auto toFrames = [&](int64_t t) {
        return static_cast<int>(av_rescale_q(t, stream->time_base, AVRational{1, fileRate_}));
    };
    const auto setFramesPerPacket = [&](int frames) {
        std::lock_guard<std::recursive_mutex> g(readerLock_);
        framesPerPacket_ = frames;
    };
    while (pkt && first && formatKnown_ && (r = av_read_frame(fmt, pkt)) >= 0) {
        if (pkt->stream_index == index && pkt->size > 0) {
            if (pcm) {
                receivePacket(pkt->data, static_cast<size_t>(pkt->size), pkt->size / (fileChannels_ * wavSampleBytes_));
            } else if (framesPerPacket_ > 0) {
                receivePacket(pkt->data, static_cast<size_t>(pkt->size), framesPerPacket_);
            } else if (pkt->duration > 0) {
                // Packets of a constant duration the stream's header does
                // not give: the first one's.
                setFramesPerPacket(toFrames(pkt->duration));
                receivePacket(pkt->data, static_cast<size_t>(pkt->size), framesPerPacket_);
            } else if (first->size > 0 && first->pts != AV_NOPTS_VALUE && pkt->pts > first->pts) {
                // Neither the header nor the packets say: the distance from
                // the first packet to the second.
                setFramesPerPacket(toFrames(pkt->pts - first->pts));
                receivePacket(first->data, static_cast<size_t>(first->size), framesPerPacket_);
                av_packet_unref(first);
                receivePacket(pkt->data, static_cast<size_t>(pkt->size), framesPerPacket_);
            } else if (first->size == 0) {
                av_packet_ref(first, pkt);
            }
        }
        av_packet_unref(pkt);
    }
    if (first && first->size > 0) {  // a stream of one packet: its length is the stream's
        const int frames = containerDurationMS_ > 0
                               ? static_cast<int>(static_cast<int64_t>(containerDurationMS_) * fileRate_ / 1000)
                               : 0;
        receivePacket(first->data, static_cast<size_t>(first->size), frames);
    }
    if (r < 0 && r != AVERROR_EOF && r != AVERROR_EXIT)
        CodecOutputDebugInfo("AudioFileStreamParseBytes falied %s : %d ", OSStatusToString(r).c_str(), r);
    av_packet_free(&first);
    av_packet_free(&pkt);
    close();
}

void AudioStreamReader::parseCompressed(const uint8_t* data, size_t length, bool flush) {
    if (!parser_) return;
    // FFmpeg's parsers read a little past the bytes they are given: they get
    // a copy with the padding they expect.
    parseBuffer_.assign(length + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    if (length > 0) std::memcpy(parseBuffer_.data(), data, length);
    const uint8_t* p = parseBuffer_.data();
    int left = static_cast<int>(length);
    do {
        uint8_t* out = nullptr;
        int outSize = 0;
        const int used = av_parser_parse2(parser_, parseContext_, &out, &outSize, flush ? nullptr : p, flush ? 0 : left,
                                          AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (used < 0) return;
        if (!flush) {
            p += used;
            left -= used;
        }
        if (outSize > 0) {
            int rate = parseContext_->sample_rate, channels = parseContext_->ch_layout.nb_channels;
            if (kind_ == Kind::kAac && outSize >= 7) {
                // FFmpeg's ADTS parser leaves the format to the decoder: read it from
                // the frame header.
                static const int kRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                               22050, 16000, 12000, 11025, 8000,  7350};
                const int index = (out[2] >> 2) & 0x0F;
                rate = index < 13 ? kRates[index] : 0;
                channels = ((out[2] & 1) << 2) | (out[3] >> 6);
            }
            if (!formatKnown_ && rate > 0 && channels > 0) {
                {
                    std::lock_guard<std::recursive_mutex> g(readerLock_);
                    fileRate_ = rate;
                    fileChannels_ = channels;
                    framesPerPacket_ = parser_->duration > 0 ? parser_->duration : (kind_ == Kind::kAac ? 1024 : 1152);
                }
                createAudioConverter();
            }
            if (formatKnown_) receivePacket(out, static_cast<size_t>(outSize), framesPerPacket_);
        }
        if (flush) break;
    } while (left > 0);
}

void AudioStreamReader::createAudioConverter() {
    std::lock_guard<std::recursive_mutex> g(readerLock_);
    CodecOutputDebugInfo("create audio converter %f %d", static_cast<double>(fileRate_), fileChannels_);
    if (requestRate_ == 0 || requestChannels_ == 0) setOutputFormat(fileRate_, fileChannels_);
    if (kind_ != Kind::kWav) {
        const AVCodecID id = kind_ == Kind::kDemuxed ? (demuxPar_ ? demuxPar_->codec_id : AV_CODEC_ID_NONE)
                             : kind_ == Kind::kAac   ? AV_CODEC_ID_AAC
                                                     : AV_CODEC_ID_MP3;
        const AVCodec* codec = avcodec_find_decoder(id);
        decoder_ = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (!decoder_) {
            CodecOutputDebugInfo("AudioConverterNew falied %s : %d ", "", -1);
            return;
        }
        if (kind_ == Kind::kDemuxed) {
            // The container's description: the decoder's set-up bytes (an
            // MP4 or CAF file's AAC or ALAC configuration) come with it.
            avcodec_parameters_to_context(decoder_, demuxPar_);
        } else {
            decoder_->sample_rate = fileRate_;
            av_channel_layout_default(&decoder_->ch_layout, fileChannels_);
        }
        if (avcodec_open2(decoder_, codec, nullptr) < 0) {
            avcodec_free_context(&decoder_);
            CodecOutputDebugInfo("AudioConverterNew falied %s : %d ", "", -1);
            return;
        }
    }
    formatKnown_ = true;
}

void AudioStreamReader::receivePacket(const uint8_t* data, size_t length, int frames) {
    std::lock_guard<std::mutex> g(storeLock_);
    const double ms = static_cast<double>(frames) * 1000.0 / std::max(fileRate_, 1);
    haveReceivedMS_ = static_cast<uint32_t>(haveReceivedMS_ + ms);
    packets_.emplace_back(data, data + length);
}

void AudioStreamReader::appendConverted(const uint8_t* const* in, int frames) {
    const bool pcm = kind_ == Kind::kWav;
    // A decoded frame may change its format mid-stream (broken or spliced
    // streams): the converter follows it.
    const int inRateNow = pcm ? fileRate_ : frame_->sample_rate;
    const int inChannelsNow = pcm ? fileChannels_ : frame_->ch_layout.nb_channels;
    const int inFormatNow = pcm ? wavSampleFormat_ : frame_->format;
    if (swr_ && (inRateNow != swrInRate_ || inChannelsNow != swrInChannels_ || inFormatNow != swrInFormat_))
        swr_free(&swr_);
    if (inRateNow <= 0 || inChannelsNow <= 0 || frames <= 0) return;
    if (!swr_) {
        swrInRate_ = inRateNow;
        swrInChannels_ = inChannelsNow;
        swrInFormat_ = inFormatNow;
        AVChannelLayout outLayout, inLayout;
        av_channel_layout_default(&outLayout, requestChannels_);
        if (pcm)
            av_channel_layout_default(&inLayout, fileChannels_);
        else
            av_channel_layout_copy(&inLayout, &frame_->ch_layout);
        const int inRate = pcm ? fileRate_ : frame_->sample_rate;
        const AVSampleFormat inFormat = static_cast<AVSampleFormat>(inFormatNow);
        const int r = swr_alloc_set_opts2(&swr_, &outLayout, AV_SAMPLE_FMT_S16, requestRate_, &inLayout, inFormat,
                                          inRate, 0, nullptr);
        av_channel_layout_uninit(&inLayout);
        av_channel_layout_uninit(&outLayout);
        if (r < 0 || swr_init(swr_) < 0) {
            if (swr_) swr_free(&swr_);
            return;
        }
    }
    const int outMax = swr_get_out_samples(swr_, frames) + 32;
    std::vector<int16_t> out(static_cast<size_t>(outMax) * requestChannels_);
    uint8_t* outPtr = reinterpret_cast<uint8_t*>(out.data());
    const int got = swr_convert(swr_, &outPtr, outMax, const_cast<const uint8_t**>(in), frames);
    if (got > 0)
        pending_.insert(pending_.end(), out.begin(), out.begin() + static_cast<size_t>(got) * requestChannels_);
}

bool AudioStreamReader::convertPacket(const std::vector<uint8_t>& packet) {
    if (kind_ == Kind::kWav) {
        const size_t samples = packet.size() / static_cast<size_t>(wavSampleBytes_);
        const uint8_t* in[1] = {packet.data()};
        if (wavSampleBytes_ == 3) {
            // Packed 24-bit samples go to the converter as the top three
            // bytes of 32-bit ones.
            widened_.resize(samples * 4);
            for (size_t i = 0; i < samples; ++i) {
                widened_[4 * i] = 0;
                std::memcpy(&widened_[4 * i + 1], &packet[3 * i], 3);
            }
            in[0] = widened_.data();
        }
        appendConverted(in, static_cast<int>(samples / static_cast<size_t>(fileChannels_)));
        return true;
    }
    if (!decoder_) return false;
    av_packet_unref(packet_);
    if (av_new_packet(packet_, static_cast<int>(packet.size())) < 0) return false;
    std::memcpy(packet_->data, packet.data(), packet.size());
    if (avcodec_send_packet(decoder_, packet_) < 0) return true;  // a broken packet is skipped
    while (avcodec_receive_frame(decoder_, frame_) == 0) {
        appendConverted(frame_->extended_data, frame_->nb_samples);
        av_frame_unref(frame_);
    }
    return true;
}

int AudioStreamReader::pull(char* buffer, int length) {
    if (!buffer || length <= 0) return 0;
    {
        std::lock_guard<std::mutex> g(storeLock_);
        // Once the download has ended nothing more will arrive: a stream that
        // stayed below the start threshold plays what it holds and ends.
        if (haveReceivedMS_ < jitterBufferSizeMS_ && !eof_.load()) {
            std::memset(buffer, kFillerByte, length);
            CodecOutputDebugInfo("there are not enough data in jb %d", haveReceivedMS_);
            return length;
        }
    }
    std::lock_guard<std::recursive_mutex> g(readerLock_);
    if (!formatKnown_ || requestChannels_ <= 0 || requestRate_ <= 0) {
        if (eof_.load()) return 0;
        std::memset(buffer, kFillerByte, length);
        return length;
    }
    const int frameBytes = requestChannels_ * 2;
    const int frames = length / frameBytes;
    const size_t want = static_cast<size_t>(frames) * requestChannels_;
    while (pending_.size() < want) {
        std::vector<uint8_t> packet;
        {
            std::lock_guard<std::mutex> s(storeLock_);
            if (indexPacketRead_ < static_cast<int>(packets_.size())) packet = packets_[indexPacketRead_++];
        }
        if (packet.empty()) break;
        if (!convertPacket(packet)) {
            CodecOutputDebugInfo("AudioConverterFillComplexBuffer falied %s : %d ", "", -1);
            return 0;
        }
    }
    if (pending_.size() < want) {
        if (!eof_.load()) {
            // The download is behind: filler now; what was converted stays for
            // the next pull, so nothing is lost.
            CodecOutputDebugInfo(" audio data is buffering");
            std::memset(buffer, kFillerByte, length);
            return length;
        }
        if (pending_.empty()) return 0;
    }
    const size_t give = std::min(want, pending_.size());
    std::memcpy(buffer, pending_.data(), give * sizeof(int16_t));
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(give));
    const int gotFrames = static_cast<int>(give / requestChannels_);
    lenHaveReadMS_.store(static_cast<uint32_t>(lenHaveReadMS_.load() + gotFrames * 1000.0 / requestRate_));
    return gotFrames * frameBytes;
}

unsigned AudioStreamReader::seek(unsigned ms) {
    std::lock_guard<std::recursive_mutex> g(readerLock_);
    {
        std::lock_guard<std::mutex> s(storeLock_);
        if (pcmStream() && fileRate_ > 0) {
            const uint64_t target =
                static_cast<uint64_t>(fileChannels_) * wavSampleBytes_ * ms * static_cast<uint64_t>(fileRate_) / 1000;
            uint64_t sum = 0;
            for (size_t i = 0; i < packets_.size(); ++i) {
                sum += packets_[i].size();
                if (sum >= target) {
                    indexPacketRead_ = static_cast<int>(i);
                    break;
                }
            }
        } else if (fileRate_ > 0) {
            const int packetMs = static_cast<int>(static_cast<double>(framesPerPacket_) * 1000 / fileRate_);
            if (packetMs > 0) {
                const unsigned index = ms / static_cast<unsigned>(packetMs);
                if (index < packets_.size()) indexPacketRead_ = static_cast<int>(index);
            }
        }
    }
    // Only the next packet moves: the converter keeps what it holds (the
    // decoder's state and the audio converted but not yet handed out), so
    // that audio comes first, as the player's own queues do after a seek.
    lenHaveReadMS_.store(ms);
    return ms;
}

// ---- CAudioFileStreamDecoderObject ----

CAudioFileStreamDecoderObject::CAudioFileStreamDecoderObject(const std::string& url)
    : audioUrl_(url),
      audioStreamReader_(std::make_shared<AudioStreamReader>(0, 2)),
      client_(std::make_unique<platform::HttpClient>()) {}

namespace {
std::atomic<std::int64_t> gIdleTimeoutMs{CAudioFileStreamDecoderObject::kIdleTimeout.count()};
}

void CAudioFileStreamDecoderObject::setIdleTimeout(std::chrono::milliseconds timeout) {
    gIdleTimeoutMs = timeout.count();
}

CAudioFileStreamDecoderObject::~CAudioFileStreamDecoderObject() {
    if (task_) task_->cancel();
    client_.reset();  // waits for the handlers still running
}

bool CAudioFileStreamDecoderObject::prepare() {
    // The scheme as written: the classifier took "HTTP://" for a stream, but
    // only the lower-case schemes are fetched.
    if (!audioUrl_.starts_with("https://") && !audioUrl_.starts_with("http://")) return false;
    audioDurationMS_ = readDurationMS(audioUrl_, std::chrono::milliseconds(gIdleTimeoutMs.load()));
    if (audioDurationMS_ == 0) return false;  // missing, unreachable, or no audio
    finishDownload_.store(false);
    cycle_ = 0;
    bytesHaveDownload_.store(0);
    const int64_t start = GetTickCountMS();
    std::weak_ptr<AudioStreamReader> weakReader = audioStreamReader_;
    platform::HttpRequest get;
    get.url = audioUrl_;
    get.timeout = std::chrono::milliseconds(0);
    get.idleTimeout = std::chrono::milliseconds(gIdleTimeoutMs.load());
    // The stream is taken whole (and kept while it plays): a longer one, or
    // one that never ends, is refused.
    get.maxBodyBytes = kMaxStreamBytes;
    get.answerTimeout = kDownloadTimeout;
    get.onData = [this, weakReader, start](long status, const uint8_t* data, size_t size) {
        auto reader = weakReader.lock();
        if (!reader || status < 200 || status >= 300) return;
        if (bytesHaveDownload_.fetch_add(size) == 0)
            CodecOutputDebugInfo("%s received fist packet, delay: %lld, len: %lu\n", audioUrl_.c_str(),
                                 static_cast<long long>(GetTickCountMS() - start), static_cast<unsigned long>(size));
        reader->push(data, size);
    };
    task_ = client_->send(get, [this, weakReader, start](platform::HttpResponse) {
        auto reader = weakReader.lock();
        if (!reader) return;
        CodecOutputDebugInfo("finish download: time %lld, len: %lld >> %s",
                             static_cast<long long>(GetTickCountMS() - start),
                             static_cast<long long>(bytesHaveDownload_.load()), audioUrl_.c_str());
        finishDownload_.store(true);
        reader->push(nullptr, 0);
    });
    return true;
}

int CAudioFileStreamDecoderObject::getPCMData(char* buffer, int length) {
    const int r = audioStreamReader_->pull(buffer, length);
    if (r == 0 && enableLoop_ && (cycle_ > 1 || cycle_ == -1) && audioStreamReader_->packetCount() > 0) {
        seek(0);
        if (cycle_ != -1) --cycle_;
        // One pass again from the start: a stream that gives nothing even
        // from there ends the loop instead of turning round for ever.
        return audioStreamReader_->pull(buffer, length);
    }
    return r;
}

unsigned CAudioFileStreamDecoderObject::seek(unsigned ms) { return audioStreamReader_->seek(ms); }

unsigned CAudioFileStreamDecoderObject::getTotalPlayLengthMS() {
    // Saturated: the float of a stream longer than the integer's range has
    // no defined conversion.
    return audioDurationMS_ >= 4294967295.0f ? 0xFFFFFFFFu : static_cast<unsigned>(audioDurationMS_);
}

namespace {
// FFmpeg asks its interrupt callback while it waits on the network.
struct Deadline {
    std::chrono::steady_clock::time_point end;
    static int expired(void* opaque) {
        return std::chrono::steady_clock::now() > static_cast<Deadline*>(opaque)->end ? 1 : 0;
    }
};

// The network stream as a file the demuxer may seek in: every byte read is
// kept, a position ahead is reached by reading on, one behind comes from
// what was kept. A server need not take range requests for a file whose
// tables come after its samples.
struct KeptStream {
    AVIOContext* net = nullptr;
    std::vector<uint8_t> kept;
    int64_t pos = 0;
    bool ended = false;

    void fill(int64_t upTo) {
        uint8_t chunk[16384];
        while (!ended && static_cast<int64_t>(kept.size()) < upTo) {
            // The download's own bound: a stream that never ends is read
            // no further than a download would take it.
            const int n = kept.size() < CAudioFileStreamDecoderObject::kMaxStreamBytes
                              ? avio_read_partial(net, chunk, sizeof chunk)
                              : 0;
            if (n <= 0) {
                ended = true;
                break;
            }
            kept.insert(kept.end(), chunk, chunk + n);
        }
    }
    static int read(void* opaque, uint8_t* buf, int size) {
        auto* self = static_cast<KeptStream*>(opaque);
        self->fill(self->pos + 1);
        const int64_t have = static_cast<int64_t>(self->kept.size()) - self->pos;
        if (have <= 0) return AVERROR_EOF;
        const int n = static_cast<int>(std::min<int64_t>(have, size));
        std::memcpy(buf, self->kept.data() + self->pos, static_cast<size_t>(n));
        self->pos += n;
        return n;
    }
    static int64_t seek(void* opaque, int64_t offset, int whence) {
        auto* self = static_cast<KeptStream*>(opaque);
        const int64_t size = avio_size(self->net);
        switch (whence & ~AVSEEK_FORCE) {
            case AVSEEK_SIZE:
                return size;
            case SEEK_SET:
                break;
            case SEEK_CUR:
                offset += self->pos;
                break;
            case SEEK_END:
                if (size < 0) return AVERROR(ENOSYS);
                offset += size;
                break;
            default:
                return AVERROR(EINVAL);
        }
        if (offset < 0) return AVERROR(EINVAL);
        self->pos = offset;
        return offset;
    }
};
}  // namespace

// Reads the stream's own description over the network, as a media asset
// asked for its precise duration does: the container's length where it
// states one; where the container has none (a length guessed from the bit
// rate), the durations of the audio packets summed, which reads the stream
// through. A read that waits longer than idle without a byte ends the
// look-up with what it had.
float CAudioFileStreamDecoderObject::readDurationMS(const std::string& url, std::chrono::milliseconds idle) {
    Deadline deadline{std::chrono::steady_clock::now() + kDownloadTimeout};
    const AVIOInterruptCB interrupt{&Deadline::expired, &deadline};
    AVDictionary* options = nullptr;
    av_dict_set_int(&options, "rw_timeout", static_cast<int64_t>(idle.count()) * 1000, 0);
    KeptStream stream;
    const int opened = avio_open2(&stream.net, url.c_str(), AVIO_FLAG_READ, &interrupt, &options);
    av_dict_free(&options);
    if (opened < 0) {
        CodecOutputDebugInfo("prepare failed: %d >> %s", opened, url.c_str());
        return 0;
    }
    constexpr int kIoBufferSize = 32768;
    auto* ioBuffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
    AVIOContext* io = ioBuffer ? avio_alloc_context(ioBuffer, kIoBufferSize, 0, &stream, &KeptStream::read, nullptr,
                                                    &KeptStream::seek)
                               : nullptr;
    AVFormatContext* fmt = io ? avformat_alloc_context() : nullptr;
    float ms = 0;
    if (fmt) {
        fmt->pb = io;
        fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
        fmt->interrupt_callback = interrupt;
    }
    if (fmt && avformat_open_input(&fmt, nullptr, nullptr, nullptr) >= 0) {  // fmt freed on failure
        avformat_find_stream_info(fmt, nullptr);
        int index = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        // An audio stream whose rate no frame gave is still the stream.
        for (unsigned i = 0; index < 0 && i < fmt->nb_streams; ++i)
            if (fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) index = static_cast<int>(i);
        if (index >= 0 && fmt->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE && fmt->duration > 0) {
            ms = static_cast<float>(fmt->duration * 1000.0 / AV_TIME_BASE);
        } else if (index >= 0) {
            const AVRational tb = fmt->streams[index]->time_base;
            int64_t sum = 0;
            AVPacket* pkt = av_packet_alloc();
            while (pkt && av_read_frame(fmt, pkt) >= 0) {
                if (pkt->stream_index == index && pkt->duration > 0) sum += pkt->duration;
                av_packet_unref(pkt);
            }
            av_packet_free(&pkt);
            ms = static_cast<float>(sum * 1000.0 * tb.num / tb.den);
            // Packets whose durations nothing gives (no frame states its
            // rate): the bit rate's guess.
            if (ms <= 0 && fmt->duration > 0) ms = static_cast<float>(fmt->duration * 1000.0 / AV_TIME_BASE);
        }
        avformat_close_input(&fmt);
    } else if (fmt) {
        CodecOutputDebugInfo("prepare failed: no audio >> %s", url.c_str());
    }
    if (io)
        av_freep(&io->buffer);
    else
        av_free(ioBuffer);
    avio_context_free(&io);
    avio_closep(&stream.net);
    return ms;
}

bool CAudioFileStreamDecoderIOS::Open(const char* path) {
    if (!path) return false;
    object_ = std::make_shared<CAudioFileStreamDecoderObject>(path);
    return object_->prepare();
}
