#pragma once

#include "media/transport/bridge/BridgeModule.h"
