#include "media/transport/downlink/video/RecvSeqWindow.h"
#include <cstring>

#include "media/transport/downlink/video/SerialSeq.h"

namespace {
constexpr uint32_t kSpan = 2 * RecvSeqWindow::kPackets;  // in sequence units
}  // namespace

bool RecvSeqWindow::inWindow(uint32_t seq) const {
    if (!m_any) return false;
    uint32_t behind = m_max - seq;
    if (behind >= kSpan) return false;  // too old, or ahead of the maximum
    return !m_cleaned || serialAfter(seq, m_cleanFloor);
}

void RecvSeqWindow::setBit(uint32_t seq) {
    uint32_t s = slot(seq);
    m_bits[s >> 6] |= uint64_t{1} << (s & 63);
}

void RecvSeqWindow::add(uint32_t seq) {
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_any) {
        m_any = true;
        m_max = seq;
    } else if (serialAfter(seq, m_max)) {
        // Clear the slots of the packets between the old maximum and seq
        // (two sequence units share a slot, so count in packets).
        uint32_t packets = ((seq >> 1) - (m_max >> 1)) & 0x7FFFFFFFu;
        if (packets >= kPackets) {
            std::memset(m_bits, 0, sizeof m_bits);
        } else {
            uint32_t base = slot(m_max);
            for (uint32_t k = 1; k <= packets; ++k) {
                uint32_t sl = (base + k) & (kPackets - 1);
                m_bits[sl >> 6] &= ~(uint64_t{1} << (sl & 63));
            }
        }
        m_max = seq;
    } else if (m_max - seq >= kSpan) {
        return;  // older than the window
    }
    setBit(seq);
}

bool RecvSeqWindow::containsLocked(uint32_t seq) const {
    if (!inWindow(seq)) return false;
    uint32_t s = slot(seq);
    return (m_bits[s >> 6] >> (s & 63)) & 1u;
}

bool RecvSeqWindow::contains(uint32_t seq) const {
    std::lock_guard<std::mutex> g(m_lock);
    return containsLocked(seq);
}

void RecvSeqWindow::clean(uint32_t seq) {
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_cleaned || serialAfter(seq, m_cleanFloor)) m_cleanFloor = seq;
    m_cleaned = true;
}

uint64_t RecvSeqWindow::statusBits(uint32_t seq, uint8_t step) const {
    std::lock_guard<std::mutex> g(m_lock);
    uint64_t bits = 0;
    for (uint32_t i = 0; i < 64; ++i)
        if (containsLocked(seq - 2u * step * (i + 1))) bits |= uint64_t{1} << i;
    return bits;
}

void RecvSeqWindow::reset() {
    std::lock_guard<std::mutex> g(m_lock);
    std::memset(m_bits, 0, sizeof m_bits);  // a block clear, not a loop of 128 turns
    m_any = false;
    m_max = 0;
    m_cleaned = false;
    m_cleanFloor = 0;
}
