#include "media/audio/audiodsp/src/source/FPreset.h"

#include <cstring>

int pdata[50] = {};

void FPreset::ReadPreset(int, int) { std::memset(pdata, 0, sizeof pdata); }
