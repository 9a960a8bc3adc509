#pragma once

#include <cstdint>

#include "media/transport/jitter/SerialOrder.h"

// Tells a new start of a stream's numbering from a stray frame. A
// publisher who leaves and joins again, or whose client restarts, sends
// frame ids and capture stamps that have nothing to do with the ones
// before; a faulty or spoofed sender may slip in a single frame that lies
// as far away. A frame whose id or capture stamp lies beyond the buffer's
// span from the stream's newest frame is a stray; when several strays in a
// row agree with each other (each within the span of the one before), the
// stream has started anew and the receiver starts over from them (strays
// agree as distinct frames: the packets of one frame count once). A frame
// in line with the stream ends the run of strays.
class NumberingRestartCheck {
public:
    enum class Verdict { InLine, Stray, Restart };

    NumberingRestartCheck(uint32_t idSpan, uint32_t stampSpanMs, uint32_t agreeing)
        : m_idSpan(idSpan), m_stampSpan(stampSpanMs), m_agreeing(agreeing) {}

    Verdict check(uint32_t frameId, uint32_t captureStamp) {
        if (!m_started) {
            adopt(frameId, captureStamp);
            return Verdict::InLine;
        }
        return observe(frameId, captureStamp, !near(frameId, captureStamp, m_lastId, m_lastStamp));
    }
    // The same with the caller's own judgement of what lies far from the
    // stream (a receiver that keeps the stream's last numbers itself).
    Verdict observe(uint32_t frameId, uint32_t captureStamp, bool far) {
        if (!far) {
            if (!m_started || serial::isAfter(frameId, m_lastId)) adopt(frameId, captureStamp);
            m_strays = 0;
            return Verdict::InLine;
        }
        if (m_strays > 0 && near(frameId, captureStamp, m_strayId, m_strayStamp)) {
            // Another piece of the same frame (or a copy) agrees with
            // nothing new.
            if (frameId != m_strayId) ++m_strays;
            if (serial::isAfter(frameId, m_strayId)) {
                m_strayId = frameId;
                m_strayStamp = captureStamp;
            }
        } else {
            m_strays = 1;
            m_strayId = frameId;
            m_strayStamp = captureStamp;
        }
        if (m_strays < m_agreeing) return Verdict::Stray;
        adopt(m_strayId, m_strayStamp);
        return Verdict::Restart;
    }
    // How far apart a and b lie, either way round the wrap.
    static uint32_t distance(uint32_t a, uint32_t b) {
        uint32_t d = a - b;
        return d <= 0x80000000u ? d : 0u - d;
    }
    // Strays held since the last frame in line (0 when none).
    uint32_t strays() const { return m_strays; }
    void reset() {
        m_started = false;
        m_strays = 0;
    }
    // As made.
    void restart() {
        reset();
        m_lastId = m_lastStamp = 0;
        m_strayId = m_strayStamp = 0;
    }

private:
    bool near(uint32_t id, uint32_t stamp, uint32_t refId, uint32_t refStamp) const {
        return distance(id, refId) <= m_idSpan && distance(stamp, refStamp) <= m_stampSpan;
    }
    void adopt(uint32_t id, uint32_t stamp) {
        m_started = true;
        m_lastId = id;
        m_lastStamp = stamp;
        m_strays = 0;
    }

    const uint32_t m_idSpan;
    const uint32_t m_stampSpan;
    const uint32_t m_agreeing;
    bool m_started = false;
    uint32_t m_lastId = 0, m_lastStamp = 0;
    uint32_t m_strays = 0;
    uint32_t m_strayId = 0, m_strayStamp = 0;
};
