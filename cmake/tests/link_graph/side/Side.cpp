#include "side/Side.h"
int side() { return 2; }
