#include "framework/registry/ATHTypeParser.h"

#include <cctype>
#include <cstring>

bool ATHReadChar(const char*& cursor, char c) {
    if (*cursor != c || c == '\0') return false;
    ++cursor;
    return true;
}

bool ATHReadString(const char*& cursor, const char* s) {
    const size_t n = std::strlen(s);
    if (std::strncmp(cursor, s, n) != 0) return false;
    cursor += n;
    return true;
}

void ATHSkipWhitespace(const char*& cursor) {
    while (*cursor && std::isspace(static_cast<unsigned char>(*cursor))) ++cursor;
}

bool ATHIsIdentifierHead(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool ATHIsIdentifierTail(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

bool ATHParseSelectorIdentifier(const char*& cursor, std::string& out) {
    if (!ATHIsIdentifierHead(*cursor)) return false;
    const char* start = cursor++;
    while (ATHIsIdentifierTail(*cursor)) ++cursor;
    out.assign(start, static_cast<size_t>(cursor - start));
    return true;
}

bool ATHParseArgumentIdentifier(const char*& cursor, std::string& out) {
    const char* p = cursor;
    std::string name, part;
    if (!ATHParseSelectorIdentifier(p, part)) return false;
    name = part;
    while (p[0] == ':' && p[1] == ':') {
        const char* q = p + 2;
        if (!ATHParseSelectorIdentifier(q, part)) return false;
        name += "::" + part;
        p = q;
    }
    cursor = p;
    out = name;
    return true;
}

std::optional<std::string> ATHParseType(const char*& cursor) {
    std::string outer;
    if (!ATHParseArgumentIdentifier(cursor, outer)) return std::nullopt;
    std::string result = outer;
    ATHSkipWhitespace(cursor);
    if (ATHReadChar(cursor, '<')) {
        ATHSkipWhitespace(cursor);
        std::optional<std::string> inner = ATHParseType(cursor);
        const bool collection = outer == "NSArray" || outer == "NSSet" || outer == "NSDictionary";
        if (collection) {
            if (outer == "NSDictionary") {
                ATHSkipWhitespace(cursor);
                ATHReadChar(cursor, ',');
                ATHSkipWhitespace(cursor);
                inner = ATHParseType(cursor);  // the value type replaces the key type
            }
            if (inner && *inner != "id") result = *inner + outer.substr(2);
        }
        ATHSkipWhitespace(cursor);
        ATHReadChar(cursor, '>');
    }
    ATHSkipWhitespace(cursor);
    if (!ATHReadChar(cursor, '*')) ATHReadChar(cursor, '&');
    return result;
}
