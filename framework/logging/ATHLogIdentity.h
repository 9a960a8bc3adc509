#pragma once

#include <string>

// Names the logging service puts into labels, file names and console lines.
// The reverse-domain prefix ends with "." and prefixes queue labels.
std::string ATHLogReverseDomainPrefix();
// The process name (program_invocation_short_name), possibly empty.
std::string ATHLogProcessName();
// The main bundle's identifier, else the process name, else empty; computed
// once per process.
std::string ATHLogApplicationName();
