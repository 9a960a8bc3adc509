#pragma once

#include "media/transport/info/MediaChatState.h"
