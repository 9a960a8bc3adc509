#include "high/High.h"
#include "testing/Peer.h"
