#pragma once
#include "mid/Mid.h"
int high();
