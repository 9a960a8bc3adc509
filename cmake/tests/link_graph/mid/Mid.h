#pragma once
#include "api/Api.h"
#include "side/Side.h"
int mid();
