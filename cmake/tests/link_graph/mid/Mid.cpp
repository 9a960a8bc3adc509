#include "mid/Mid.h"
#include "low/Low.h"
#include <vector>
#include "gtest/gtest.h"
int mid() { return low(); }
