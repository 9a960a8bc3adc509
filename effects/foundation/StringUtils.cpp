#include "effects/foundation/StringUtils.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace SaffraFilter {

// ---- byte strings ------------------------------------------------------------

void StrCpyA(char* dst, int, const char* src) { strcpy(dst, src); }
unsigned long StrLenA(const char* s) { return strlen(s); }

void SplitString(const std::string& text, char separator, std::vector<std::string>& out) {
    std::istringstream in(text);
    std::string piece;
    while (std::getline(in, piece, separator)) out.push_back(piece);
}

std::vector<std::string> SplitString(const std::string& text, char separator) {
    std::vector<std::string> out;
    SplitString(text, separator, out);
    return out;
}

std::string& Trim(std::string& s) {
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) {
        s.clear();
        return s;
    }
    const size_t last = s.find_last_not_of(' ');
    s = s.substr(first, last - first + 1);
    return s;
}

std::string& ToUpper(std::string& s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

std::string& ToLower(std::string& s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

uint32_t ReplaceString(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty()) return 0;
    uint32_t count = 0;
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
        ++count;
    }
    return count;
}

uint32_t RemoveString(std::string& text, const std::string& sub) {
    if (sub.empty()) return 0;
    uint32_t count = 0;
    size_t pos = 0;
    while ((pos = text.find(sub, pos)) != std::string::npos) {
        text.erase(pos, sub.size());
        ++count;
        // Resume a little earlier so that an occurrence formed by the join is
        // found too.
        pos = pos >= sub.size() ? pos - (sub.size() - 1) : 0;
    }
    return count;
}

bool IsVersionGreaterThan(const std::string& a, const std::string& b) {
    const auto pa = SplitString(a, '.');
    const auto pb = SplitString(b, '.');
    auto piece = [](const std::vector<std::string>& p, size_t i) { return i < p.size() ? atoi(p[i].c_str()) : 0; };
    if (piece(pa, 0) != piece(pb, 0)) return piece(pa, 0) > piece(pb, 0);
    return piece(pa, 1) > piece(pb, 1);
}

// ---- Unicode -----------------------------------------------------------------

namespace {

constexpr UTF32 kReplacement = 0xFFFD;
constexpr UTF32 kMaxBmp = 0xFFFF;
constexpr UTF32 kMaxLegalUtf32 = 0x10FFFF;
constexpr UTF32 kSurHighStart = 0xD800;
constexpr UTF32 kSurHighEnd = 0xDBFF;
constexpr UTF32 kSurLowStart = 0xDC00;
constexpr UTF32 kSurLowEnd = 0xDFFF;
constexpr int kHalfShift = 10;
constexpr UTF32 kHalfBase = 0x10000;
constexpr UTF32 kHalfMask = 0x3FF;

constexpr UTF32 kOffsetsFromUtf8[6] = {0x00000000UL, 0x00003080UL, 0x000E2080UL,
                                       0x03C82080UL, 0xFA082080UL, 0x82082080UL};
constexpr UTF8 kFirstByteMark[7] = {0x00, 0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};

int trailingBytes(UTF8 b) {
    if (b < 0xC0) return 0;
    if (b < 0xE0) return 1;
    if (b < 0xF0) return 2;
    if (b < 0xF8) return 3;
    if (b < 0xFC) return 4;
    return 5;
}

bool isLegalUTF8(const UTF8* source, int length) {
    UTF8 a;
    const UTF8* p = source + length;
    switch (length) {
        default:
            return false;
        case 4:
            if ((a = *--p) < 0x80 || a > 0xBF) return false;
            [[fallthrough]];
        case 3:
            if ((a = *--p) < 0x80 || a > 0xBF) return false;
            [[fallthrough]];
        case 2:
            if ((a = *--p) < 0x80 || a > 0xBF) return false;
            switch (*source) {
                case 0xE0:
                    if (a < 0xA0) return false;
                    break;
                case 0xED:
                    if (a > 0x9F) return false;
                    break;
                case 0xF0:
                    if (a < 0x90) return false;
                    break;
                case 0xF4:
                    if (a > 0x8F) return false;
                    break;
                default:
                    break;
            }
            [[fallthrough]];
        case 1:
            if (*source >= 0x80 && *source < 0xC2) return false;
    }
    return *source <= 0xF4;
}

// Reads one legal sequence of extra+1 bytes starting at s.
UTF32 decodeUtf8(const UTF8*& s, int extra) {
    UTF32 ch = 0;
    for (int i = extra; i > 0; --i) {
        ch += *s++;
        ch <<= 6;
    }
    ch += *s++;
    return ch - kOffsetsFromUtf8[extra];
}

int utf8Length(UTF32 ch) {
    if (ch < 0x80) return 1;
    if (ch < 0x800) return 2;
    if (ch < 0x10000) return 3;
    if (ch < 0x110000) return 4;
    return 3;
}

void encodeUtf8(UTF32 ch, int bytes, UTF8* at) {
    constexpr UTF32 kByteMask = 0xBF, kByteMark = 0x80;
    UTF8* t = at + bytes;
    switch (bytes) {
        case 4:
            *--t = static_cast<UTF8>((ch | kByteMark) & kByteMask);
            ch >>= 6;
            [[fallthrough]];
        case 3:
            *--t = static_cast<UTF8>((ch | kByteMark) & kByteMask);
            ch >>= 6;
            [[fallthrough]];
        case 2:
            *--t = static_cast<UTF8>((ch | kByteMark) & kByteMask);
            ch >>= 6;
            [[fallthrough]];
        case 1:
            *--t = static_cast<UTF8>(ch | kFirstByteMark[bytes]);
    }
}

// Reads one UTF-16 character; sets result and returns false to stop.
bool readUtf16(const UTF16*& source, const UTF16* sourceEnd, ConversionFlags flags, UTF32& ch,
               ConversionResult& result) {
    ch = *source++;
    if (ch >= kSurHighStart && ch <= kSurHighEnd) {
        if (source < sourceEnd) {
            const UTF32 ch2 = *source;
            if (ch2 >= kSurLowStart && ch2 <= kSurLowEnd) {
                ch = ((ch - kSurHighStart) << kHalfShift) + (ch2 - kSurLowStart) + kHalfBase;
                ++source;
            } else if (flags == strictConversion) {
                --source;
                result = sourceIllegal;
                return false;
            }
        } else {
            --source;
            result = sourceExhausted;
            return false;
        }
    } else if (flags == strictConversion && ch >= kSurLowStart && ch <= kSurLowEnd) {
        --source;
        result = sourceIllegal;
        return false;
    }
    return true;
}

// Reads one UTF-8 sequence when it is complete, legal and the target has
// room; otherwise sets result, leaves source and returns false.
bool readUtf8(const UTF8*& source, const UTF8* sourceEnd, bool targetFull, UTF32& ch, ConversionResult& result) {
    const int extra = trailingBytes(*source);
    if (extra >= sourceEnd - source) {
        result = sourceExhausted;
        return false;
    }
    if (!isLegalUTF8(source, extra + 1)) {
        result = sourceIllegal;
        return false;
    }
    if (targetFull) {
        result = targetExhausted;
        return false;
    }
    ch = decodeUtf8(source, extra);
    return true;
}

}  // namespace

ConversionResult ConvertUTF32toUTF16(const UTF32** sourceStart, const UTF32* sourceEnd, UTF16** targetStart,
                                     UTF16* targetEnd, ConversionFlags flags) {
    ConversionResult result = conversionOK;
    const UTF32* source = *sourceStart;
    UTF16* target = *targetStart;
    while (source < sourceEnd) {
        if (target >= targetEnd) {
            result = targetExhausted;
            break;
        }
        UTF32 ch = *source++;
        if (ch <= kMaxBmp) {
            if (ch >= kSurHighStart && ch <= kSurLowEnd) {
                if (flags == strictConversion) {
                    --source;
                    result = sourceIllegal;
                    break;
                }
                *target++ = static_cast<UTF16>(kReplacement);
            } else {
                *target++ = static_cast<UTF16>(ch);
            }
        } else if (ch > kMaxLegalUtf32) {
            result = sourceIllegal;
            if (flags != strictConversion) *target++ = static_cast<UTF16>(kReplacement);
        } else {
            if (target + 1 >= targetEnd) {
                --source;
                result = targetExhausted;
                break;
            }
            ch -= kHalfBase;
            *target++ = static_cast<UTF16>((ch >> kHalfShift) + kSurHighStart);
            *target++ = static_cast<UTF16>((ch & kHalfMask) + kSurLowStart);
        }
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

ConversionResult ConvertUTF16toUTF32(const UTF16** sourceStart, const UTF16* sourceEnd, UTF32** targetStart,
                                     UTF32* targetEnd, ConversionFlags flags) {
    ConversionResult result = conversionOK;
    const UTF16* source = *sourceStart;
    UTF32* target = *targetStart;
    while (source < sourceEnd) {
        const UTF16* old = source;
        UTF32 ch;
        if (!readUtf16(source, sourceEnd, flags, ch, result)) break;
        if (target >= targetEnd) {
            source = old;
            result = targetExhausted;
            break;
        }
        *target++ = ch;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

ConversionResult ConvertUTF16toUTF8(const UTF16** sourceStart, const UTF16* sourceEnd, UTF8** targetStart,
                                    UTF8* targetEnd, ConversionFlags flags) {
    ConversionResult result = conversionOK;
    const UTF16* source = *sourceStart;
    UTF8* target = *targetStart;
    while (source < sourceEnd) {
        const UTF16* old = source;
        UTF32 ch;
        if (!readUtf16(source, sourceEnd, flags, ch, result)) break;
        int bytes = utf8Length(ch);
        if (ch >= 0x110000) ch = kReplacement;
        if (targetEnd - target < bytes) {
            source = old;
            result = targetExhausted;
            break;
        }
        encodeUtf8(ch, bytes, target);
        target += bytes;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

ConversionResult ConvertUTF32toUTF8(const UTF32** sourceStart, const UTF32* sourceEnd, UTF8** targetStart,
                                    UTF8* targetEnd, ConversionFlags flags) {
    ConversionResult result = conversionOK;
    const UTF32* source = *sourceStart;
    UTF8* target = *targetStart;
    while (source < sourceEnd) {
        UTF32 ch = *source++;
        if (flags == strictConversion && ch >= kSurHighStart && ch <= kSurLowEnd) {
            --source;
            result = sourceIllegal;
            break;
        }
        int bytes;
        if (ch <= kMaxLegalUtf32) {
            bytes = utf8Length(ch);
        } else {
            bytes = 3;
            ch = kReplacement;
            result = sourceIllegal;
        }
        if (targetEnd - target < bytes) {
            --source;
            result = targetExhausted;
            break;
        }
        encodeUtf8(ch, bytes, target);
        target += bytes;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

// A legal UTF-8 sequence never decodes to a surrogate or to a value above
// U+10FFFF, so the flags change nothing when reading UTF-8.
ConversionResult ConvertUTF8toUTF32(const UTF8** sourceStart, const UTF8* sourceEnd, UTF32** targetStart,
                                    UTF32* targetEnd, ConversionFlags) {
    ConversionResult result = conversionOK;
    const UTF8* source = *sourceStart;
    UTF32* target = *targetStart;
    UTF32 ch;
    while (source < sourceEnd && readUtf8(source, sourceEnd, target >= targetEnd, ch, result)) *target++ = ch;
    *sourceStart = source;
    *targetStart = target;
    return result;
}

ConversionResult ConvertUTF8toUTF16(const UTF8** sourceStart, const UTF8* sourceEnd, UTF16** targetStart,
                                    UTF16* targetEnd, ConversionFlags) {
    ConversionResult result = conversionOK;
    const UTF8* source = *sourceStart;
    UTF16* target = *targetStart;
    while (source < sourceEnd) {
        const UTF8* start = source;
        UTF32 ch;
        if (!readUtf8(source, sourceEnd, target >= targetEnd, ch, result)) break;
        if (ch <= kMaxBmp) {
            *target++ = static_cast<UTF16>(ch);
        } else {
            if (target + 1 >= targetEnd) {
                source = start;
                result = targetExhausted;
                break;
            }
            ch -= kHalfBase;
            *target++ = static_cast<UTF16>((ch >> kHalfShift) + kSurHighStart);
            *target++ = static_cast<UTF16>((ch & kHalfMask) + kSurLowStart);
        }
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

int getNumBytesForUTF8(UTF8 firstByte) { return trailingBytes(firstByte) + 1; }

bool isLegalUTF8Sequence(const UTF8* source, const UTF8* sourceEnd) {
    if (source >= sourceEnd) return false;
    const int length = trailingBytes(*source) + 1;
    if (length > sourceEnd - source) return false;
    return isLegalUTF8(source, length);
}

bool isLegalUTF8String(const UTF8** source, const UTF8* sourceEnd) {
    while (*source != sourceEnd) {
        const int length = trailingBytes(**source) + 1;
        if (length > sourceEnd - *source || !isLegalUTF8(*source, length)) return false;
        *source += length;
    }
    return true;
}

int getUTF8StringLength(const UTF8* s) {
    const UTF8* p = s;
    const UTF8* end = s + strlen(reinterpret_cast<const char*>(s));
    int count = 0;
    while (p != end) {
        const int length = trailingBytes(*p) + 1;
        if (length > end - p || !isLegalUTF8(p, length)) return 0;
        p += length;
        ++count;
    }
    return count;
}

bool UTF8ToUTF32(const std::string& utf8, std::u32string& out) {
    if (utf8.empty()) {
        out.clear();
        return true;
    }
    std::u32string buffer(utf8.size(), U'\0');
    const UTF8* src = reinterpret_cast<const UTF8*>(utf8.data());
    UTF32* dst = reinterpret_cast<UTF32*>(buffer.data());
    UTF32* const begin = dst;
    if (ConvertUTF8toUTF32(&src, src + utf8.size(), &dst, dst + buffer.size(), strictConversion) != conversionOK)
        return false;
    buffer.resize(static_cast<size_t>(dst - begin));
    out = std::move(buffer);
    return true;
}

bool UTF32ToUTF8(const std::u32string& utf32, std::string& out) {
    if (utf32.empty()) {
        out.clear();
        return true;
    }
    std::string buffer(utf32.size() * 4, '\0');
    const UTF32* src = reinterpret_cast<const UTF32*>(utf32.data());
    UTF8* dst = reinterpret_cast<UTF8*>(buffer.data());
    UTF8* const begin = dst;
    if (ConvertUTF32toUTF8(&src, src + utf32.size(), &dst, dst + buffer.size(), strictConversion) != conversionOK)
        return false;
    buffer.resize(static_cast<size_t>(dst - begin));
    out = std::move(buffer);
    return true;
}

bool IsValidUTF8(const char* s) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
    while (*p) {
        const unsigned char c = *p++;
        if (c < 0x80) continue;
        if ((c & 0xC0) == 0x80) return false;
        int ones = 0;
        for (int bit = 7; bit >= 0 && (c >> bit) & 1; --bit) ++ones;
        for (int i = 1; i < ones; ++i) {
            if (*p == 0 || (*p & 0xC0) != 0x80) return false;
            ++p;
        }
    }
    return true;
}

// ---- Base64 ------------------------------------------------------------------

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int symbolValue(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}
}  // namespace

int Base64Encode(const unsigned char* data, unsigned long len, unsigned char* out, unsigned long* outLen) {
    const unsigned long needed = (len + 2) / 3 * 4 + 1;
    if (*outLen < needed) {
        *outLen = needed;
        return 1;
    }
    unsigned long o = 0;
    for (unsigned long i = 0; i < len; i += 3) {
        const unsigned long n = len - i;
        const uint32_t b0 = data[i];
        const uint32_t b1 = n > 1 ? data[i + 1] : 0;
        const uint32_t b2 = n > 2 ? data[i + 2] : 0;
        const uint32_t bits = (b0 << 16) | (b1 << 8) | b2;
        out[o++] = static_cast<unsigned char>(kAlphabet[(bits >> 18) & 63]);
        out[o++] = static_cast<unsigned char>(kAlphabet[(bits >> 12) & 63]);
        out[o++] = n > 1 ? static_cast<unsigned char>(kAlphabet[(bits >> 6) & 63]) : '=';
        out[o++] = n > 2 ? static_cast<unsigned char>(kAlphabet[bits & 63]) : '=';
    }
    out[o] = '\0';
    *outLen = o;
    return 0;
}

int Base64Decode(const unsigned char* text, unsigned long len, unsigned char* out, unsigned long* outLen) {
    int g = 3;  // bytes the current group yields
    int m = 0;  // symbols gathered in the group
    uint32_t bits = 0;
    unsigned long written = 0;
    for (unsigned long i = 0; i < len; ++i) {
        const unsigned char c = text[i];
        int value;
        if (c == '=') {
            if (g <= 0) return 2;
            value = 0;
            --g;
        } else {
            value = symbolValue(c);
            if (value < 0) continue;
            if (g != 3) return 2;
        }
        bits = (bits << 6) | static_cast<uint32_t>(value);
        if (m == 3) {
            const int yield = g > 0 ? g : 1;
            if (written + static_cast<unsigned long>(yield) > *outLen) return 1;
            out[written++] = static_cast<unsigned char>(bits >> 16);
            if (g >= 2) out[written++] = static_cast<unsigned char>(bits >> 8);
            if (g == 3) out[written++] = static_cast<unsigned char>(bits);
            m = 0;
            bits = 0;
        } else {
            ++m;
        }
    }
    if (m != 0) return 2;
    *outLen = written;
    return 0;
}

}  // namespace SaffraFilter
