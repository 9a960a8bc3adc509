#include "right/Right.h"

#include "left/Left.h"
int right() { return 3; }
int twice() { return left() + right(); }
