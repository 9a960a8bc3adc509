#pragma once
// Hands the application's server settings to the engines that keep their
// own (the media road's host names and access-point ports, the analytics
// collector of the usage and quality reports, the feedback service, the
// remote configuration service), before they start. A setting left empty
// leaves the engine's own reserved default.

#include "shared/OVSettings.h"

void OVApplySettingsToEngines(const OVSettings& settings);
