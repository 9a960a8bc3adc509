#include "tools/Runner.h"
#include "testing/Peer.h"
#include "high/High.h"
