#pragma once
// What the application offers its capture helper over their socket: the
// current media token, asked for when the helper's engine needs a fresh one.
// The answer may run on another thread than the one that asked.

#include <functional>
#include <string>

class OVXPCVoltaneCaptureProtocol {
public:
    virtual ~OVXPCVoltaneCaptureProtocol() = default;
    virtual void getTokenWithReply(std::function<void(std::string)> reply) = 0;
};
