#include "left/Left.h"

#include "right/Right.h"
int left() { return right() - 1; }
