#include "testing/Peer.h"
#include "low/Low.h"
