#include "framework/logging/ATHLogIdentity.h"

#include <errno.h>

#include "platform/foundation/Bundle.h"

std::string ATHLogReverseDomainPrefix() {
    std::string id = platform::Bundle::bundleIdentifier();
    // "org.orvane.Orvane" -> "org.orvane."
    const auto dot = id.rfind('.');
    return dot == std::string::npos ? std::string() : id.substr(0, dot + 1);
}

std::string ATHLogProcessName() { return program_invocation_short_name ? program_invocation_short_name : ""; }

std::string ATHLogApplicationName() {
    // Never destroyed: the logging queue still names files while a program
    // that exits early runs its static destructors.
    static const std::string* const name = new std::string([] {
        std::string id = platform::Bundle::bundleIdentifier();
        if (!id.empty()) return id;
        return ATHLogProcessName();
    }());
    return *name;
}
