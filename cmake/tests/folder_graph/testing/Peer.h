#pragma once
#include "low/Low.h"
#include "tools/Runner.h"
