#pragma once

#include <ostream>

#include "media/transport/common/protocol/Pack.h"
#include "media/transport/common/protocol/Unpack.h"

namespace mediaSox {

// Base of every media message and of every record nested in one. A nested
// record is written inline: its fields only, no length and no count.
struct Marshallable {
    virtual void marshal(Pack& p) const = 0;
    virtual void unmarshal(const Unpack& up) = 0;
    virtual ~Marshallable() = default;
    virtual std::ostream& trace(std::ostream& os) const { return os << "trace Marshallable [ not immplement ]"; }
};

// A message without fields.
struct Voidmable : public Marshallable {
    void marshal(Pack&) const override {}
    void unmarshal(const Unpack&) override {}
};

inline Pack& operator<<(Pack& p, const Marshallable& m) {
    m.marshal(p);
    return p;
}

inline const Unpack& operator>>(const Unpack& up, Marshallable& m) {
    m.unmarshal(up);
    return up;
}

}  // namespace mediaSox
