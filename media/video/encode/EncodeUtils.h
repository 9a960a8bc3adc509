#pragma once
// Start-code streams to length-prefixed ones, and the pipeline's frame-type
// codes of HEVC NAL units.

#include <cstdint>

class EncodeUtils {
public:
    // 16..21 (IRAP) -> 20019; other types above 9 -> 20000; 0..9: odd 20001, even 20005.
    static std::int64_t paserNaluTypeFromHevcNALByte(std::uint8_t nalType);
    // Writes every unit of a start-code source as 4-byte length + bytes; the
    // destination holds the source length plus 4 bytes per unit. Returns the
    // bytes written.
    static int avc_parse_nal_units(std::uint8_t* out, const std::uint8_t* in, int size);
    // First start code in [begin, end), from its first zero byte when a
    // 4-byte code; `end` when there is none.
    static const std::uint8_t* avc_find_startcode(const std::uint8_t* begin, const std::uint8_t* end);
    static const std::uint8_t* avc_find_startcode_internal(const std::uint8_t* begin, const std::uint8_t* end);
};
