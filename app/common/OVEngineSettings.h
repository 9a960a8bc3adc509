#pragma once
// The application's files include this from here; it lives in shared/,
// below the application and the capture helper, which both read it.
#include "shared/OVEngineSettings.h"
