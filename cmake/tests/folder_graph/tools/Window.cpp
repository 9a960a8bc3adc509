#include "low/door/Door.h"
#include "low/Low.h"
