#include "platform/coreaudio/Resampling.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

#include <vector>

namespace coreaudio {

SwrContext* createResampler(int inRate, int inChannels, bool inFloat, int outRate, int outChannels, bool outFloat) {
    AVChannelLayout inLayout, outLayout;
    av_channel_layout_default(&inLayout, inChannels);
    av_channel_layout_default(&outLayout, outChannels);
    SwrContext* swr = nullptr;
    int err = swr_alloc_set_opts2(&swr, &outLayout, outFloat ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_S16, outRate,
                                  &inLayout, inFloat ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_S16, inRate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (err < 0) {
        swr_free(&swr);
        return nullptr;
    }
    if (inChannels != outChannels && (inChannels == 1 || outChannels == 1)) {
        std::vector<double> matrix(static_cast<size_t>(inChannels) * outChannels);
        for (int o = 0; o < outChannels; ++o)
            for (int i = 0; i < inChannels; ++i) matrix[static_cast<size_t>(o) * inChannels + i] = 1.0 / inChannels;
        if (swr_set_matrix(swr, matrix.data(), inChannels) < 0) {
            swr_free(&swr);
            return nullptr;
        }
    }
    if (swr_init(swr) < 0) {
        swr_free(&swr);
        return nullptr;
    }
    return swr;
}

}  // namespace coreaudio
