#pragma once
// The client's services on the configured signalling server: the request
// middleware's channel (the signalling core started on that server only),
// the component context with the middleware, and the login kit riding on
// the middleware's channel. What the application's launch starts before any
// window, and what every other client of the product (the meeting bot of
// the loopback world) starts the same way: no interface code here.

#include <string>

class OVServiceSetup {
public:
    // The middleware's channel starter: the signalling core on the server of
    // the current settings, none when no server is configured (every call
    // then fails at once instead of looking for servers).
    static void installChannelStarter();
    // The component context with the middleware, and the login kit's channel.
    static void setup();
    // Stops the signalling core and lets go of the middleware (at exit).
    static void teardown();
    // A server on this machine (the loopback world) counts as a network.
    static bool isLoopbackHost(const std::string& host);
};
