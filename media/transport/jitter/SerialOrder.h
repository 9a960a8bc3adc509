#pragma once

#include <cstdint>

// Wrap-aware order of u32 stamps, sequence numbers and frame ids. a is after
// b when (a - b) mod 2^32 lies in [1, 0x7FFFFFFE]. Two values exactly 2^31
// apart are after neither each other: ordered containers must not rely on
// this order alone when values may spread that far (see serialLess).
namespace serial {

inline bool isAfter(uint32_t a, uint32_t b) {
    uint32_t d = a - b;
    return d >= 1u && d <= 0x7FFFFFFEu;
}
inline bool isAtOrAfter(uint32_t a, uint32_t b) { return a == b || isAfter(a, b); }
inline bool isBefore(uint32_t a, uint32_t b) { return isAfter(b, a); }
// Signed difference a - b, computed without overflow.
inline int64_t diff(uint32_t a, uint32_t b) { return static_cast<int64_t>(static_cast<int32_t>(a - b)); }

// Extends wrapping u32 values to a 64-bit line so that ordered containers get
// a strict order: the wrap-aware order between any two values is not
// transitive once values spread over half the range (after a sender clock
// jump, say), which would corrupt a set. Each value is placed by its signed
// distance from the value placed before it.
class Unwrapper {
public:
    int64_t unwrap(uint32_t v) {
        if (!m_started) {
            m_started = true;
            m_last = v;
            m_lastExt = static_cast<int64_t>(v);
            return m_lastExt;
        }
        m_lastExt += diff(v, m_last);
        m_last = v;
        return m_lastExt;
    }
    // Place v next to a known (value, extended value) pair without moving the reference.
    static int64_t near(uint32_t v, uint32_t ref, int64_t refExt) { return refExt + diff(v, ref); }
    void reset() {
        m_started = false;
        m_last = 0;
        m_lastExt = 0;
    }

private:
    bool m_started = false;
    uint32_t m_last = 0;
    int64_t m_lastExt = 0;
};

}  // namespace serial
