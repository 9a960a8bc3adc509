#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A protocol known by name, with the protocols it adopts. Classes list the
// protocol names they conform to; lookups by name answer nullptr for a name
// nobody registered.
class Protocol {
public:
    const std::string& name() const { return name_; }
    std::vector<std::string> adoptedProtocols() const;

    // True when this protocol is `other` or adopts it, directly or through
    // another registered protocol.
    bool conformsTo(std::string_view other) const;

    // Registers a protocol; registering a known name again adds the adopted
    // protocols it does not list yet. Classes register the protocols they
    // list, so a protocol some class conforms to is always found by name.
    static const Protocol* registerProtocol(std::string name, std::vector<std::string> adopted = {});
    static const Protocol* named(std::string_view name);

    Protocol(std::string name, std::vector<std::string> adopted)
        : name_(std::move(name)), adopted_(std::move(adopted)) {}

private:
    const std::string name_;
    std::vector<std::string> adopted_;  // guarded by the protocol table's lock
};

}  // namespace platform

#define ORVANE_OBJC_CONCAT2(a, b) a##b
#define ORVANE_OBJC_CONCAT(a, b) ORVANE_OBJC_CONCAT2(a, b)

// Registers a protocol from a static initialiser:
//   ORVANE_REGISTER_PROTOCOL("IATHMidFeedback", {"ATHMidware"});
#define ORVANE_REGISTER_PROTOCOL(...)                                                                                 \
    [[maybe_unused]] static const ::platform::Protocol* const ORVANE_OBJC_CONCAT(orvane_protocol_reg_, __COUNTER__) = \
        ::platform::Protocol::registerProtocol(__VA_ARGS__)
