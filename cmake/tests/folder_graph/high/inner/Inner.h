#pragma once
#include "high/outer/Outer.h"
