#pragma once
// Resource reading: a path is either a plain file or a virtual path into a
// registered effect package (entries of an enciphered package are
// deciphered on the way). Readers do not care which.

#include <string>

#include "effects/foundation/Data.h"

namespace SaffraFilter {

// Fills the empty buffer with the resource's bytes; false (logged) on any
// failure.
bool GetContents(const std::string& path, Data* out);
// The resource's bytes, or an empty buffer (logged) on failure.
Data GetDataFromFile(const std::string& path);
bool FileIsExist(const char* path);

}  // namespace SaffraFilter
