#pragma once

#include <cstddef>
#include <cstdint>

// Name, direction, path and logging of every media URI.
class MediaUriCatalogue {
public:
    enum Direction { kUp, kDown, kBoth };
    // kLogged: the printer logs it; kFormOnly: it has a printed form but the
    // printer stays silent; kNoLog: neither.
    enum LogKind { kNoLog, kFormOnly, kLogged };

    struct Entry {
        uint32_t uri;
        const char* name;
        Direction direction;
        const char* path;
        LogKind log;
    };

    static const Entry* entries(size_t& count);
    // Null for a URI not in the catalogue.
    static const Entry* find(uint32_t uri);
    static const char* nameOf(uint32_t uri);
};
