#include "media/audio/audiocodec/file/Mp4ff.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

struct mp4ff_t {
    mp4ff_callback_t* callbacks = nullptr;
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    struct Sample {
        int64_t pos;
        int64_t timestamp;
        int size;
    };
    std::vector<std::vector<Sample>> samples;  // per track, in decoding order
};

namespace {

constexpr int kIoBuffer = 32768;

int readPacket(void* opaque, uint8_t* buf, int size) {
    auto* cb = static_cast<mp4ff_callback_t*>(opaque);
    const uint32_t n = cb->read(cb->user_data, buf, static_cast<uint32_t>(size));
    return n == 0 ? AVERROR_EOF : static_cast<int>(n);
}

int64_t seekPacket(void* opaque, int64_t offset, int whence) {
    auto* cb = static_cast<mp4ff_callback_t*>(opaque);
    if (whence & AVSEEK_SIZE) return -1;
    if ((whence & ~AVSEEK_FORCE) != SEEK_SET || offset < 0) return -1;
    cb->seek(cb->user_data, static_cast<uint64_t>(offset));
    return offset;
}

const AVStream* stream(const mp4ff_t* f, int track) {
    if (!f || track < 0 || track >= static_cast<int>(f->format->nb_streams)) return nullptr;
    return f->format->streams[track];
}

}  // namespace

mp4ff_t* mp4ff_open_read(mp4ff_callback_t* callbacks) {
    if (!callbacks || !callbacks->read || !callbacks->seek) return nullptr;
    auto* f = new mp4ff_t;
    f->callbacks = callbacks;
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBuffer));
    f->io = avio_alloc_context(buffer, kIoBuffer, 0, callbacks, readPacket, nullptr, seekPacket);
    f->format = avformat_alloc_context();
    if (!f->io || !f->format) {
        mp4ff_close(f);
        return nullptr;
    }
    f->format->pb = f->io;
    f->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    const AVInputFormat* mov = av_find_input_format("mov");
    if (avformat_open_input(&f->format, nullptr, mov, nullptr) < 0) {
        f->format = nullptr;  // freed by the failed open
        mp4ff_close(f);
        return nullptr;
    }
    for (unsigned i = 0; i < f->format->nb_streams; ++i) {
        AVStream* st = f->format->streams[i];
        std::vector<mp4ff_t::Sample> list;
        const int count = avformat_index_get_entries_count(st);
        list.reserve(count);
        for (int k = 0; k < count; ++k) {
            const AVIndexEntry* e = avformat_index_get_entry(st, k);
            if (e && !(e->flags & AVINDEX_DISCARD_FRAME)) list.push_back({e->pos, e->timestamp, e->size});
        }
        f->samples.push_back(std::move(list));
    }
    return f;
}

void mp4ff_close(mp4ff_t* f) {
    if (!f) return;
    if (f->format) avformat_close_input(&f->format);
    if (f->io) {
        av_freep(&f->io->buffer);
        avio_context_free(&f->io);
    }
    delete f;
}

int32_t mp4ff_total_tracks(const mp4ff_t* f) { return f ? static_cast<int32_t>(f->format->nb_streams) : 0; }

int32_t mp4ff_get_track_type(const mp4ff_t* f, int track) {
    const AVStream* st = stream(f, track);
    if (!st) return kMp4ffTrackUnknown;
    switch (st->codecpar->codec_type) {
        case AVMEDIA_TYPE_AUDIO:
            return kMp4ffTrackAudio;
        case AVMEDIA_TYPE_VIDEO:
            return kMp4ffTrackVideo;
        case AVMEDIA_TYPE_DATA:
            return kMp4ffTrackSystem;
        default:
            return kMp4ffTrackUnknown;
    }
}

int32_t mp4ff_time_scale(const mp4ff_t* f, int track) {
    const AVStream* st = stream(f, track);
    return st && st->time_base.num == 1 ? st->time_base.den : 0;
}

int64_t mp4ff_get_track_duration(const mp4ff_t* f, int track) {
    const AVStream* st = stream(f, track);
    return st && st->duration != AV_NOPTS_VALUE ? st->duration : 0;
}

uint32_t mp4ff_get_channel_count(const mp4ff_t* f, int track) {
    const AVStream* st = stream(f, track);
    return st ? static_cast<uint32_t>(st->codecpar->ch_layout.nb_channels) : 0;
}

uint32_t mp4ff_get_sample_rate(const mp4ff_t* f, int track) {
    const AVStream* st = stream(f, track);
    return st ? static_cast<uint32_t>(st->codecpar->sample_rate) : 0;
}

int32_t mp4ff_num_samples(const mp4ff_t* f, int track) {
    return stream(f, track) ? static_cast<int32_t>(f->samples[track].size()) : 0;
}

int32_t mp4ff_get_decoder_config(const mp4ff_t* f, int track, unsigned char** buffer, unsigned int* size) {
    const AVStream* st = stream(f, track);
    if (!buffer || !size) return -1;
    *buffer = nullptr;
    *size = 0;
    if (!st || st->codecpar->extradata_size <= 0) return -1;
    *buffer = static_cast<unsigned char*>(std::malloc(st->codecpar->extradata_size));
    if (!*buffer) return -1;
    std::memcpy(*buffer, st->codecpar->extradata, st->codecpar->extradata_size);
    *size = static_cast<unsigned>(st->codecpar->extradata_size);
    return 0;
}

int32_t mp4ff_get_sample_duration(const mp4ff_t* f, int track, int sample) {
    const AVStream* st = stream(f, track);
    if (!st || sample < 0 || sample >= static_cast<int>(f->samples[track].size())) return -1;
    const auto& list = f->samples[track];
    if (sample + 1 < static_cast<int>(list.size()))
        return static_cast<int32_t>(list[sample + 1].timestamp - list[sample].timestamp);
    const int64_t end = st->duration != AV_NOPTS_VALUE ? st->duration : 0;
    if (end > list[sample].timestamp) return static_cast<int32_t>(end - list[sample].timestamp);
    return sample > 0 ? static_cast<int32_t>(list[sample].timestamp - list[sample - 1].timestamp) : 1;
}

int64_t mp4ff_get_sample_position(const mp4ff_t* f, int track, int sample) {
    const AVStream* st = stream(f, track);
    if (!st || f->samples[track].empty()) return 0;
    const auto& list = f->samples[track];
    if (sample < 0) return 0;
    if (sample >= static_cast<int>(list.size()))
        return st->duration != AV_NOPTS_VALUE ? st->duration : list.back().timestamp;
    return list[sample].timestamp;
}

int32_t mp4ff_read_sample(mp4ff_t* f, int track, int sample, unsigned char** buffer, unsigned int* bytes) {
    if (buffer) *buffer = nullptr;
    if (bytes) *bytes = 0;
    if (!stream(f, track) || !buffer || !bytes || sample < 0 || sample >= static_cast<int>(f->samples[track].size()))
        return 0;
    const mp4ff_t::Sample& s = f->samples[track][sample];
    if (s.size <= 0 || s.pos < 0) return 0;
    auto* data = static_cast<unsigned char*>(std::malloc(s.size));
    if (!data) return 0;
    f->callbacks->seek(f->callbacks->user_data, static_cast<uint64_t>(s.pos));
    if (f->callbacks->read(f->callbacks->user_data, data, static_cast<uint32_t>(s.size)) !=
        static_cast<uint32_t>(s.size)) {
        std::free(data);
        return 0;
    }
    *buffer = data;
    *bytes = static_cast<unsigned>(s.size);
    return static_cast<int32_t>(s.size);
}

int32_t mp4ff_find_sample_use_offsets(const mp4ff_t* f, int track, int64_t offset, int32_t* toSkip) {
    if (toSkip) *toSkip = 0;
    if (!stream(f, track) || offset < 0) return -1;
    const auto& list = f->samples[track];
    if (list.empty()) return -1;
    auto it = std::upper_bound(list.begin(), list.end(), offset,
                               [](int64_t v, const mp4ff_t::Sample& s) { return v < s.timestamp; });
    if (it == list.begin()) return 0;
    const int index = static_cast<int>(it - list.begin()) - 1;
    const int64_t end = list[index].timestamp + std::max(mp4ff_get_sample_duration(f, track, index), 0);
    if (offset >= end) return -1;  // beyond the last sample
    if (toSkip) *toSkip = static_cast<int32_t>(offset - list[index].timestamp);
    return index;
}
