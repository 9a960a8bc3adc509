#pragma once
// The MP4 container calls the M4A decoder makes, over libavformat's demuxer:
// tracks, their formats and decoder configuration, and random access to
// their samples (access units) by index through the caller's read and seek
// callbacks.

#include <cstdint>

struct mp4ff_callback_t {
    uint32_t (*read)(void* user_data, void* buffer, uint32_t length) = nullptr;
    uint32_t (*write)(void* user_data, void* buffer, uint32_t length) = nullptr;
    uint32_t (*seek)(void* user_data, uint64_t position) = nullptr;
    uint32_t (*truncate)(void* user_data) = nullptr;
    void* user_data = nullptr;
};

struct mp4ff_t;

enum Mp4ffTrackType { kMp4ffTrackUnknown = 0, kMp4ffTrackAudio = 1, kMp4ffTrackVideo = 2, kMp4ffTrackSystem = 3 };

mp4ff_t* mp4ff_open_read(mp4ff_callback_t* callbacks);
void mp4ff_close(mp4ff_t* file);
int32_t mp4ff_total_tracks(const mp4ff_t* file);
int32_t mp4ff_get_track_type(const mp4ff_t* file, int track);
int32_t mp4ff_time_scale(const mp4ff_t* file, int track);
int64_t mp4ff_get_track_duration(const mp4ff_t* file, int track);
uint32_t mp4ff_get_channel_count(const mp4ff_t* file, int track);
uint32_t mp4ff_get_sample_rate(const mp4ff_t* file, int track);
int32_t mp4ff_num_samples(const mp4ff_t* file, int track);
// A malloc'd copy of the track's decoder configuration (free with free());
// 0 on success.
int32_t mp4ff_get_decoder_config(const mp4ff_t* file, int track, unsigned char** buffer, unsigned int* size);
// In the track's time scale; below 1 past the last sample.
int32_t mp4ff_get_sample_duration(const mp4ff_t* file, int track, int sample);
int64_t mp4ff_get_sample_position(const mp4ff_t* file, int track, int sample);
// Reads one sample into a malloc'd buffer; the byte count, 0 on failure.
int32_t mp4ff_read_sample(mp4ff_t* file, int track, int sample, unsigned char** buffer, unsigned int* bytes);
// The sample that holds the time offset (time scale units), or -1; toSkip
// gets the offset into it.
int32_t mp4ff_find_sample_use_offsets(const mp4ff_t* file, int track, int64_t offset, int32_t* toSkip);
