#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

#include "media/transport/common/protocol/Marshallable.h"

class StrStream;

// Turns a media message into one log line by its URI. The message classes
// register the printed form of their URI; the per-packet audio and video
// traffic is never printed.
class ProtocolPrinter {
public:
    using PrintForm = void (*)(const mediaSox::Marshallable& msg, StrStream& ss);

    // Logs "<tag> [TCP|UDP-REQ|RES] [P] <message>-<service> <form>" at level
    // 10, or nothing for a suppressed URI or one without a printed form.
    static void printProtocol(const char* tag, uint32_t uri, const mediaSox::Marshallable& msg, bool tcp, bool request);
    // Appends "[P] <message>-<service> " and the printed form; false (with
    // only the prefix appended) when the URI has no printed form. The
    // caller guarantees that msg is of the class the URI names.
    static bool protocolToString(uint32_t uri, const mediaSox::Marshallable& msg, StrStream& ss);
    static void stringKeyToConfigMap(const std::map<std::string, std::map<uint32_t, uint32_t>>& m, StrStream& ss);

    // The 44 per-packet URIs that printProtocol drops before building text.
    static bool isSuppressed(uint32_t uri);

    // Installs the printed form of a URI (the message modules do this once,
    // before the transport threads start).
    static void registerForm(uint32_t uri, PrintForm form);
    static void unregisterForm(uint32_t uri);

    // Fills the printed form of every message class that has one; runs once,
    // on the printer's first use.
    static void installMessageForms(std::unordered_map<uint32_t, PrintForm>& forms);

    // Value conventions shared by the printed forms.
    static void appendStreamIdHL(uint64_t streamId, StrStream& ss);
    static void appendFrameType(uint32_t frameType, StrStream& ss);
    static void appendIp(uint32_t ip, StrStream& ss);
};
