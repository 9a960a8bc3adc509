#pragma once

#include <cstdint>

// H.264 Annex B byte streams: start-code search and conversion of NAL units
// to the 4-byte length-prefixed form.
const uint8_t* avc_find_startcode(const uint8_t* begin, const uint8_t* end);
uint32_t avc_parse_nal_units(uint8_t* out, const uint8_t* data, int32_t length);
uint32_t avc_copy_nal_units_as_mp4(uint8_t* out, const uint8_t* data, int32_t length);

// " %d" per value; 0 on success, -1 when out is missing, count is 0 or the
// worst case of 12 bytes per value plus the terminator does not fit.
int32_t ConvertIntArrayToString(char* out, int32_t outSize, const uint32_t* values, uint32_t count);
