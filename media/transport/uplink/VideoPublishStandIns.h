#pragma once

// The live-interaction agent the root creates lives with the video uplink.
#include "media/transport/uplink/video/VideoInteractor.h"
