#pragma once

#include <memory>
#include <string>

namespace platform {
class HttpClient;
}

// Holder of the installation's client id, the platform log of the remote
// configuration client and its HTTP transport.
class IOSQueryLoader {
public:
    static std::shared_ptr<IOSQueryLoader> sharedInstance();
    // Created once and kept in the user defaults under "NimboClientID".
    static std::string clientID();
    // Levels 0..3 (D, I, W, E) go to the system log; higher levels nothing.
    static void log(int level, const std::string& text);
    static void logf(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

    platform::HttpClient& httpClient();
    void stop() {}

    IOSQueryLoader();
    ~IOSQueryLoader();

private:
    std::unique_ptr<platform::HttpClient> client_;
};
