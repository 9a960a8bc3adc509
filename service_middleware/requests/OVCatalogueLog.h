#pragma once
// Log lines of the request catalogue, through the logging service with a
// module tag (flag 4 information).

#include <string>

void OVCatalogueLog(const std::string& tag, const std::string& text);
