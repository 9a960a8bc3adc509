#pragma once
// The client's services on the configured signalling server: the request
// middleware's channel (the signalling core started on that server only),
// the component context with the middleware, and the login kit riding on
// the middleware's channel. What the application's launch starts before any
// window, and what every other client of the product (the meeting bot of
// the loopback world) starts the same way: no interface code here.

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

class OVServiceSetup {
public:
    // The start-up before any window, in its fixed order: the file logger
    // with its banner, the engines' servers from the current settings, the
    // crash reporter, the log upload, usage analytics, reachability, then
    // the client's services (the middleware's channel, the component context
    // with the launch options, the middleware, the login kit) and the
    // "Will Launch" marker. Each client fills the steps it has (the
    // application all of them, the meeting bot none); the order is the same
    // for every one.
    struct StartUpSteps {
        std::function<void()> logger, crashReporter, logUpload, analytics, reachability;
        nlohmann::json launchOptions = nlohmann::json::object();
    };
    static void startUp(const StartUpSteps& steps);
    // The middleware's channel starter: the signalling core on the server of
    // the current settings, none when no server is configured (every call
    // then fails at once instead of looking for servers).
    static void installChannelStarter();
    // After the context's start: the login kit's channel.
    static void setup();
    // Lets go of the service component and its middlewares and stops the
    // signalling core (at exit, or before the next start in this process).
    static void teardown();
    // A server on this machine (the loopback world) counts as a network.
    static bool isLoopbackHost(const std::string& host);
};
