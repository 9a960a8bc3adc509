#include "client/common/OVStringUtils.h"

#include <algorithm>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <regex>
#include <vector>

std::string OVSafeString(const nlohmann::json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
    if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
    if (value.is_number_float()) {
        double d = value.get<double>();
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e15) return std::to_string((long long)d);
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.15g", d);
        return buf;
    }
    return {};
}

namespace ov {

bool isMatchesRegex(const std::string& s, const std::string& pattern) {
    try {
        return std::regex_match(s, std::regex(pattern, std::regex::ECMAScript));
    } catch (const std::regex_error&) {
        return false;
    }
}

namespace {
bool isAsciiAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
}  // namespace

// The address pattern
//   ^([a-z0-9A-Z]+[-|\.]?)+[a-z0-9A-Z]@([a-z0-9A-Z]+(-[a-z0-9A-Z]+)?\.)+[a-zA-Z]{2,}$
// read in one pass: a backtracking regular expression takes exponential time
// on its nested repetitions (and its recursion grows with the text), whatever
// the length of the text.
bool isValidEmail(const std::string& s) {
    const std::size_t at = s.find('@');
    if (at == std::string::npos || s.find('@', at + 1) != std::string::npos) return false;
    // Before the "@": letters and digits, single "-", "|" or "." between
    // them, a letter or digit at both ends, at least two characters.
    const std::string local = s.substr(0, at);
    if (local.size() < 2 || !isAsciiAlnum(local.front()) || !isAsciiAlnum(local.back())) return false;
    bool lastWasSeparator = false;
    for (char c : local) {
        const bool separator = c == '-' || c == '|' || c == '.';
        if (!separator && !isAsciiAlnum(c)) return false;
        if (separator && lastWasSeparator) return false;
        lastWasSeparator = separator;
    }
    // After it: labels of letters and digits, each with at most one inner
    // "-", each followed by "."; then two or more letters.
    const std::string domain = s.substr(at + 1);
    const std::size_t lastDot = domain.rfind('.');
    if (lastDot == std::string::npos) return false;
    const std::string top = domain.substr(lastDot + 1);
    if (top.size() < 2) return false;
    for (char c : top)
        if (!isAsciiLetter(c)) return false;
    std::size_t start = 0;
    while (start < lastDot) {
        const std::size_t end = domain.find('.', start);
        const std::string label = domain.substr(start, end - start);
        const std::size_t hyphen = label.find('-');
        if (label.empty() || hyphen == 0 || (hyphen != std::string::npos && hyphen + 1 == label.size()) ||
            (hyphen != std::string::npos && label.find('-', hyphen + 1) != std::string::npos))
            return false;
        for (char c : label)
            if (c != '-' && !isAsciiAlnum(c)) return false;
        start = end + 1;
    }
    return start == lastDot + 1;
}

bool isMobilePhoneNumber(const std::string& s) {
    if (s.size() != 11 || s[0] != '1') return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool isNumber(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

std::u16string toUtf16(const std::string& in) {
    std::u16string out;
    std::size_t i = 0;
    while (i < in.size()) {
        unsigned char c = static_cast<unsigned char>(in[i]);
        char32_t cp;
        std::size_t n;
        if (c < 0x80) {
            cp = c;
            n = 1;
        } else if ((c >> 5) == 6) {
            cp = c & 0x1F;
            n = 2;
        } else if ((c >> 4) == 14) {
            cp = c & 0x0F;
            n = 3;
        } else if ((c >> 3) == 30) {
            cp = c & 0x07;
            n = 4;
        } else {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        if (i + n > in.size()) {
            out.push_back(0xFFFD);
            break;
        }
        bool ok = true;
        for (std::size_t k = 1; k < n; ++k) {
            unsigned char d = static_cast<unsigned char>(in[i + k]);
            if ((d >> 6) != 2) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (d & 0x3F);
        }
        if (!ok) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        i += n;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string toUtf8(const std::u16string& in) {
    std::string out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        char32_t cp = in[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00);
            ++i;
        }
        if (cp < 0x80)
            out += static_cast<char>(cp);
        else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

std::size_t charNumber(const std::u16string& s) {
    std::size_t n = 0;
    for (char16_t u : s) n += ((u & 0xFF) != 0) + ((u >> 8) != 0);
    return n;
}

std::size_t charNumber(const std::string& utf8) { return charNumber(toUtf16(utf8)); }

std::optional<std::string> limitString(const std::optional<std::string>& s, long limit, const std::string& suffix) {
    if (!s) return std::nullopt;
    std::u16string u = toUtf16(*s);
    if (static_cast<long>(charNumber(u)) <= limit) return s;
    for (std::size_t k = u.size(); k >= 1; --k) {
        // A prefix ending in the first half of a pair is no text: its UTF-8
        // would be malformed.
        if (u[k - 1] >= 0xD800 && u[k - 1] < 0xDC00) continue;
        std::u16string prefix = u.substr(0, k);
        if (static_cast<long>(charNumber(prefix)) <= limit) return toUtf8(prefix) + suffix;
    }
    return s;
}

std::optional<std::string> percentDecode(const std::string& s) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        if (i + 2 >= s.size()) return std::nullopt;
        int h = hex(s[i + 1]), l = hex(s[i + 2]);
        if (h < 0 || l < 0) return std::nullopt;
        out += static_cast<char>(h * 16 + l);
        i += 2;
    }
    // A decoded text that is not UTF-8 does not decode.
    if (toUtf8(toUtf16(out)) != out) return std::nullopt;
    return out;
}

std::map<std::string, std::string> paramtersWithURLString(const nlohmann::json& url) {
    std::string text = url.is_string() ? url.get<std::string>() : (url.is_number() ? url.dump() : std::string());
    std::map<std::string, std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of("&;?", start);
        if (end == std::string::npos) end = text.size();
        std::string piece = text.substr(start, end - start);
        std::size_t eq = piece.find('=');
        if (eq != std::string::npos && piece.find('=', eq + 1) == std::string::npos) {
            auto key = percentDecode(piece.substr(0, eq));
            auto value = percentDecode(piece.substr(eq + 1));
            if (key) out[*key] = value.value_or(std::string());
        }
        start = end + 1;
    }
    return out;
}

std::string convertTime(double seconds) {
    if (!(seconds > 0)) seconds = 0;
    auto total = static_cast<unsigned long long>(seconds);
    unsigned long long h = total / 3600, m = (total % 3600) / 60, s = total % 60;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s%llu:%s%llu:%s%llu", h < 10 ? "0" : "", h, m < 10 ? "0" : "", m,
                  s < 10 ? "0" : "", s);
    return buf;
}

std::string tenThousandFormatString(const std::string& s) {
    long long v = std::atoll(s.c_str());
    if (v <= 9999) return s;
    float f = static_cast<float>(v) / 10000.0f;
    long long tenths = static_cast<long long>(f * 10.0f);
    char buf[64];
    if (tenths % 10 == 0)
        std::snprintf(buf, sizeof buf, "%lld万", tenths / 10);
    else
        std::snprintf(buf, sizeof buf, "%lld.%lld万", tenths / 10, tenths % 10);
    return buf;
}

namespace {
// What JSON can write: NaN and the infinities have no JSON form (they would
// come out as null).
bool hasOnlyFiniteNumbers(const nlohmann::json& j) {
    if (j.is_number_float()) return std::isfinite(j.get<double>());
    if (j.is_structured())
        for (const auto& v : j)
            if (!hasOnlyFiniteNumbers(v)) return false;
    return true;
}
}  // namespace

std::optional<std::string> JSONString(const nlohmann::json& object, bool prettyPrinted) {
    // A document is an object or an array; a bare value is not one.
    if (!object.is_structured() || !hasOnlyFiniteNumbers(object)) return std::nullopt;
    try {
        return prettyPrinted ? object.dump(2) : object.dump();
    } catch (const nlohmann::json::exception& e) {
        std::fprintf(stderr, "JSONString error: %s\n", e.what());
        return std::nullopt;
    }
}

std::optional<RGBA> colorWithHexString(const std::string& hexIn) {
    std::size_t b = hexIn.find_first_not_of(" \t\r\n"), e = hexIn.find_last_not_of(" \t\r\n");
    std::string h = b == std::string::npos ? std::string() : hexIn.substr(b, e - b + 1);
    for (auto& c : h) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!h.empty() && h[0] == '#')
        h = h.substr(1);
    else if (h.rfind("0X", 0) == 0)
        h = h.substr(2);
    auto group = [&](std::size_t pos, std::size_t len) -> float {
        unsigned v = 0;
        for (std::size_t i = pos; i < pos + len; ++i) {
            char c = h[i];
            int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
            if (d < 0) break;
            v = v * 16 + static_cast<unsigned>(d);
        }
        return static_cast<float>(v) / 255.0f;
    };
    RGBA c;
    switch (h.size()) {
        case 3:
        case 4:
            c.r = group(0, 1);
            c.g = group(1, 1);
            c.b = group(2, 1);
            if (h.size() == 4) c.a = group(3, 1);
            return c;
        case 6:
        case 8:
            c.r = group(0, 2);
            c.g = group(2, 2);
            c.b = group(4, 2);
            if (h.size() == 8) c.a = group(6, 2);
            return c;
        default:
            return std::nullopt;
    }
}

namespace {
std::u32string toUtf32(const std::string& s) {
    std::u16string u = toUtf16(s);
    std::u32string out;
    for (std::size_t i = 0; i < u.size(); ++i) {
        char32_t c = u[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < u.size() && u[i + 1] >= 0xDC00 && u[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (u[i + 1] - 0xDC00);
            ++i;
        }
        out.push_back(c);
    }
    return out;
}
std::string fromUtf32(const std::u32string& s) {
    std::u16string u;
    for (char32_t c : s) {
        if (c >= 0x10000) {
            c -= 0x10000;
            u.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            u.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            u.push_back(static_cast<char16_t>(c));
        }
    }
    return toUtf8(u);
}
template <class Keep>
std::string filter(const std::string& s, Keep keep) {
    std::u32string in = toUtf32(s), out;
    for (char32_t c : in)
        if (keep(c)) out.push_back(c);
    return fromUtf32(out);
}
bool in(char32_t c, char32_t a, char32_t b) { return c >= a && c <= b; }
bool isControlOrInvisible(char32_t c) {
    return in(c, 0x0, 0x8) || c == 0xB || c == 0xC || in(c, 0xE, 0x1F) || c == 0x7F || c == 0x34F ||
           in(c, 0x76E, 0x77F) || c == 0x787 || c == 0x2029 || c == 0x788 || c == 0xFDF2 || c == 0xE31 || c == 0x5E4 ||
           c == 0x332 || c == 0x32F || c == 0x793 || c == 0x799 || c == 0xFEEC || c == 0x6AA || c == 0x361 ||
           in(c, 0x2000, 0x200F) || c == 0x2011 || in(c, 0x2028, 0x202F) || in(c, 0x205F, 0x206F);
}
}  // namespace

std::string trimEmojiCharacter(const std::string& s) {
    return filter(s, [](char32_t c) {
        // The kept ranges are matched without regard to case, so a character
        // whose other case lies in them stays too: the long s and the Kelvin
        // sign (s and k), the Greek mu in both cases (the micro sign).
        return in(c, 0x20, 0x7E) || in(c, 0xA0, 0xBE) || in(c, 0x2E80, 0xA4CF) || in(c, 0xF900, 0xFAFF) ||
               in(c, 0xFE30, 0xFE4F) || in(c, 0xFF00, 0xFFEF) || in(c, 0x80, 0x9F) || in(c, 0x2000, 0x201F) ||
               c == '\r' || c == '\n' || c == 0x017F || c == 0x212A || c == 0x039C || c == 0x03BC;
    });
}

std::string trimEmojiAndSpecailCharacter(const std::string& s) {
    return filter(s, [](char32_t c) {
        return in(c, '0', '9') || in(c, 'a', 'z') || in(c, 'A', 'Z') || in(c, 0x4E00, 0x9FA5) || c == '\r' || c == '\n';
    });
}

std::optional<std::string> cleanSpecialTextByReplacingControlCharacter(const std::optional<std::string>& s) {
    if (!s) return std::nullopt;
    return filter(*s, [](char32_t c) { return !isControlOrInvisible(c); });
}

std::optional<std::string> numberStringFromNumber(const std::optional<double>& number, const std::string& prefix) {
    if (!number) return std::nullopt;
    std::string head = prefix.empty() ? std::string() : prefix + "：";
    char buf[64];
    if (*number > 9999)
        std::snprintf(buf, sizeof buf, "%.1f万", *number / 10000.0);
    else
        std::snprintf(buf, sizeof buf, "%.15g", *number);
    return head + buf;
}

std::string removeDecimalZeros(const std::string& s) {
    if (std::count(s.begin(), s.end(), '.') != 1) return s;
    std::string r = s;
    while (!r.empty() && r.back() == '0') r.pop_back();
    if (!r.empty() && r.back() == '.') r.pop_back();
    return r;
}

std::string lowercaseFirstLetterString(const std::string& s) {
    if (s.empty()) return s;
    // The first UTF-16 unit raised by 32, whatever it is: A to Z become a to
    // z, and any other character the one 32 places after it.
    std::u16string u = toUtf16(s);
    u[0] = static_cast<char16_t>(u[0] + 32);
    return toUtf8(u);
}

std::string removeUrlParams(const std::string& s) {
    auto q = s.find('?');
    return q == std::string::npos ? s : s.substr(0, q);
}

long long getWidthFromImageUrl(const std::string& s) {
    auto q = s.find('?'), w = s.find("w/"), h = s.find("/h");
    if (q == std::string::npos || w == std::string::npos || h == std::string::npos || !(q < w && w < h)) return 0;
    return std::atoll(s.substr(w + 2, h - w - 2).c_str());
}

long long getHeightFromImageUrl(const std::string& s) {
    auto q = s.find('?'), h = s.find("/h/");
    if (q == std::string::npos || h == std::string::npos || q > h) return 0;
    return std::atoll(s.c_str() + h + 3);
}

namespace {
// The spaces of Unicode's space separators and the tab: the full-width
// space a Chinese input method types, the no-break and the narrow spaces
// among them; and with them the line ends, for the operations that trim
// those too.
const std::u32string kWhitespace =
    U" \t\u00A0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008"
    U"\u2009\u200A\u202F\u205F\u3000";
const std::u32string kWhitespaceAndNewline = kWhitespace + U"\r\n\v\f\u0085\u2028\u2029";

// Code points that belong to the character before them.
bool extendsPrevious(char32_t c) {
    return in(c, 0x0300, 0x036F) || in(c, 0x1AB0, 0x1AFF) || in(c, 0x1DC0, 0x1DFF) || in(c, 0x20D0, 0x20FF) ||
           in(c, 0xFE20, 0xFE2F) || in(c, 0xFE00, 0xFE0F) || in(c, 0xE0100, 0xE01EF) || in(c, 0x1F3FB, 0x1F3FF) ||
           in(c, 0xE0020, 0xE007F) || c == 0x200D;
}
bool regionalIndicator(char32_t c) { return in(c, 0x1F1E6, 0x1F1FF); }
}  // namespace

std::string stringByTrimmingLeadingCharactersInSet(const std::string& s, const std::u32string& set) {
    const std::u32string c = toUtf32(s);
    std::size_t b = 0;
    while (b < c.size() && set.find(c[b]) != std::u32string::npos) ++b;
    return fromUtf32(c.substr(b));
}

std::string stringByTrimmingTrailingCharactersInSet(const std::string& s, const std::u32string& set) {
    const std::u32string c = toUtf32(s);
    std::size_t e = c.size();
    while (e > 0 && set.find(c[e - 1]) != std::u32string::npos) --e;
    return fromUtf32(c.substr(0, e));
}

std::string trimmingWhitespaceCharacter(const std::string& s) {
    return stringByTrimmingTrailingCharactersInSet(stringByTrimmingLeadingCharactersInSet(s, kWhitespace), kWhitespace);
}

std::string trimmingWhitespaceAndNewlineCharacter(const std::string& s) {
    return stringByTrimmingTrailingCharactersInSet(stringByTrimmingLeadingCharactersInSet(s, kWhitespaceAndNewline),
                                                   kWhitespaceAndNewline);
}

std::string stringByTrimmingLeadingWhitespaceAndNewlineCharacters(const std::string& s) {
    return stringByTrimmingLeadingCharactersInSet(s, kWhitespaceAndNewline);
}

std::string stringByTrimmingTrailingWhitespaceAndNewlineCharacters(const std::string& s) {
    return stringByTrimmingTrailingCharactersInSet(s, kWhitespaceAndNewline);
}

std::string safeSubstringWithRange(const std::string& s, std::size_t location, std::size_t length) {
    const std::u32string c = toUtf32(s);
    // The composed characters as [start, end) in code points, with their
    // start in UTF-16 units.
    struct Cluster {
        std::size_t begin, end, unitBegin, unitEnd;
    };
    std::vector<Cluster> clusters;
    std::size_t units = 0;
    for (std::size_t i = 0; i < c.size();) {
        Cluster k{i, i, units, units};
        auto take = [&] {
            k.unitEnd += c[k.end] >= 0x10000 ? 2 : 1;
            ++k.end;
        };
        take();
        if (regionalIndicator(c[k.begin]) && k.end < c.size() && regionalIndicator(c[k.end])) take();
        while (k.end < c.size() && extendsPrevious(c[k.end])) {
            const bool joiner = c[k.end] == 0x200D;
            take();
            if (joiner && k.end < c.size()) take();  // a joined emoji's next part
        }
        clusters.push_back(k);
        units = k.unitEnd;
        i = k.end;
    }
    const std::size_t from = location, to = location + std::min(length, units >= location ? units - location : 0);
    std::size_t first = c.size(), last = 0;
    for (const auto& k : clusters) {
        if (k.unitBegin < to && k.unitEnd > from) {
            first = std::min(first, k.begin);
            last = std::max(last, k.end);
        }
    }
    if (first >= last) return {};
    return fromUtf32(c.substr(first, last - first));
}

std::string convertCommaString(std::uint64_t number) {
    // The grouping of the current locale's numbers (LC_NUMERIC), as a
    // person reads numbers in that locale.
    const std::lconv* lc = std::localeconv();
    std::string separator = lc && lc->thousands_sep && *lc->thousands_sep ? lc->thousands_sep : ",";
    std::string grouping = lc && lc->grouping && *lc->grouping ? lc->grouping : "\3";
    const std::string digits = std::to_string(number);
    std::string out;
    std::size_t groupIndex = 0, inGroup = 0;
    int size = grouping[0];
    for (std::size_t i = digits.size(); i-- > 0;) {
        if (size > 0 && size != CHAR_MAX && inGroup == std::size_t(size)) {
            out.insert(0, separator);
            inGroup = 0;
            if (groupIndex + 1 < grouping.size()) size = grouping[++groupIndex];
        }
        out.insert(out.begin(), digits[i]);
        ++inGroup;
    }
    return out;
}

std::string maskPhone(const std::string& phone) {
    if (phone.size() <= 4) return std::string(phone.size(), '*');
    return std::string(phone.size() - 4, '*') + phone.substr(phone.size() - 4);
}

}  // namespace ov
