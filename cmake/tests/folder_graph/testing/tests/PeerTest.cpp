#include "tools/Runner.h"
#include "testing/Peer.h"
