#pragma once

#include "media/transport/info/RuntimeStatus.h"
