#pragma once
#include "high/inner/Inner.h"
