#pragma once
// A filter of the fuzz targets' records kept across inputs, with a second
// one to read its description again and the buffers of its record and of
// what it gives back: making a filter and its parameter tables, and zeroing
// records of up to 160 KB, for every input cost more than the checks
// themselves. Each input sets the whole record, so nothing of the last input
// decides what the checks see.
#include <cstdint>
#include <vector>

template <typename F>
struct KeptFilter {
    explicit KeptFilter(const char* type) {
        f.setType(type);
        again.setType(type);
    }
    F f, again;
    std::vector<uint8_t> record, back;
};
