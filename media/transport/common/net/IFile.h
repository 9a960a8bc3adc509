#pragma once

#include <cstddef>

// A readable file as the encoders see it: reads up to count items of size
// bytes into the buffer and answers how many whole items it read; 0 at the
// end or on a failure.
class IFile {
public:
    virtual ~IFile() = default;
    virtual size_t fread(char* buffer, size_t size, size_t count) = 0;
};
