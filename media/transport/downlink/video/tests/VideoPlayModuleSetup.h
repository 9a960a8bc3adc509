#pragma once
// A play module with no callback whose video side is the real video play
// module and whose downlink factories are the built-in ones, as the video
// downlink's tests and fuzz target drive it; `video` is set to that side.
#include <memory>

#include "media/transport/common/utils/FrameUtils.h"
#include "media/transport/downlink/PlayModuleImp.h"
#include "media/transport/downlink/video/VideoPlayModule.h"
#include "media/transport/extend/handle/PlayModule.h"

inline std::unique_ptr<PlayModuleImp> makeVideoPlayModule(VideoPlayModule*& video) {
    FrameUtils::create();
    VideoPlayModule::install();
    auto play = std::make_unique<PlayModuleImp>(nullptr);
    PlayModuleImp::setVideoDownlinkFactory(nullptr);
    PlayModule::setFactory(nullptr);
    video = dynamic_cast<VideoPlayModule*>(play->videoPlay());
    return play;
}
