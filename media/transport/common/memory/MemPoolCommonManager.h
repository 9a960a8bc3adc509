#pragma once

// Creates the typed pools that the whole transport shares (200 objects made
// in advance, at most 600 kept free each) and the pool monitor.
class MemPoolCommonManager {
public:
    static constexpr unsigned kMin = 200;
    static constexpr unsigned kMax = 600;

    static void create();
    static void release();
};
