#pragma once
// The media SDK as the program, the meeting bot and the capture helper see
// it: this folder is their one door into media/.
#include "media/sdk/bridge/VoltaneValues.h"
