#pragma once

#include "media/transport/config/ConfigModule.h"
