#pragma once

// Creates the typed pools that the whole transport shares (200 objects made
// in advance, at most 600 kept free each) and the pool monitor, at the
// engine's start, and releases them at its stop. It lives with the engine
// because the pooled records belong to the folders above the pools (the
// resend records and the request bridge's records).
class MemPoolCommonManager {
public:
    static constexpr unsigned kMin = 200;
    static constexpr unsigned kMax = 600;

    // Makes the monitor (monitoring off), then, in this order, each pool that
    // does not exist yet: resend records, log text builders, audio upload
    // records, video render notices. The type numbers follow that order.
    static void create();
    // Destroys the four pools in the reverse order, then the monitor, so the
    // type numbers handed out stay unique among the pools that live on.
    static void release();
};
