#include "effects/script/core/ScriptPatterns.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "effects/script/core/LuaWrapper.h"

namespace SaffraFilter {
namespace LuaCpp {

namespace {

constexpr int kMaxCaptures = 32;
// Nesting of the matcher's recursion (items after a quantifier, captures).
constexpr int kMaxNesting = 200;
constexpr ptrdiff_t kOpenCapture = -1;
constexpr ptrdiff_t kPositionCapture = -2;
// Steps are counted against the budget in batches of this many.
constexpr uint64_t kStepBatch = 1024;

unsigned char byteAt(const char* p) { return static_cast<unsigned char>(*p); }

// Whether `c` is in the class named by the letter after '%'; any other
// character stands for itself.
bool inClass(int c, int letter) {
    bool in;
    switch (std::tolower(letter)) {
        case 'a':
            in = std::isalpha(c);
            break;
        case 'c':
            in = std::iscntrl(c);
            break;
        case 'd':
            in = std::isdigit(c);
            break;
        case 'g':
            in = std::isgraph(c);
            break;
        case 'l':
            in = std::islower(c);
            break;
        case 'p':
            in = std::ispunct(c);
            break;
        case 's':
            in = std::isspace(c);
            break;
        case 'u':
            in = std::isupper(c);
            break;
        case 'w':
            in = std::isalnum(c);
            break;
        case 'x':
            in = std::isxdigit(c);
            break;
        case 'z':
            in = c == 0;
            break;  // still read, as Lua 5.3 does
        default:
            return letter == c;
    }
    return std::isupper(letter) ? !in : in;
}

// One match of a pattern against a subject. Subjects and patterns are Lua
// strings, so a byte is readable one past their ends (their terminator).
class Matcher {
public:
    Matcher(lua_State* L, const char* subject, size_t subjectLength, const char* pattern, size_t patternLength)
        : L_(L), begin_(subject), end_(subject + subjectLength), patternEnd_(pattern + patternLength) {}

    // Clears captures and nesting for a fresh attempt.
    void restart() {
        level_ = 0;
        nesting_ = kMaxNesting;
    }

    // The end of the match of pattern `p` at `s`, or null.
    const char* match(const char* s, const char* p) {
        if (nesting_-- == 0) luaL_error(L_, "pattern too complex");
        while (s != nullptr && p != patternEnd_) {
            step();
            switch (*p) {
                case '(':
                    s = p[1] == ')' ? openCapture(s, p + 2, kPositionCapture) : openCapture(s, p + 1, kOpenCapture);
                    p = patternEnd_;
                    continue;
                case ')':
                    s = closeCapture(s, p + 1);
                    p = patternEnd_;
                    continue;
                case '$':
                    if (p + 1 == patternEnd_) {
                        if (s != end_) s = nullptr;
                        p = patternEnd_;
                        continue;
                    }
                    break;
                case '%':
                    if (p[1] == 'b') {
                        s = balanced(s, p + 2);
                        if (s != nullptr) p += 4;
                        continue;
                    }
                    if (p[1] == 'f') {
                        p += 2;
                        if (*p != '[') luaL_error(L_, "missing '[' after '%%f' in pattern");
                        const char* classEnd = itemEnd(p);
                        const int before = s == begin_ ? '\0' : byteAt(s - 1);
                        if (!inSet(before, p, classEnd - 1) && inSet(byteAt(s), p, classEnd - 1))
                            p = classEnd;
                        else
                            s = nullptr;
                        continue;
                    }
                    if (std::isdigit(byteAt(p + 1))) {
                        s = sameAsCapture(s, byteAt(p + 1));
                        if (s != nullptr) p += 2;
                        continue;
                    }
                    break;
                default:
                    break;
            }
            // A single item, maybe quantified.
            const char* ep = itemEnd(p);
            if (!matchesOne(s, p, ep)) {
                if (*ep == '*' || *ep == '?' || *ep == '-') {
                    p = ep + 1;
                } else {
                    s = nullptr;
                }
                continue;
            }
            switch (*ep) {
                case '?': {
                    const char* r = match(s + 1, ep + 1);
                    if (r != nullptr) {
                        s = r;
                        p = patternEnd_;
                    } else {
                        p = ep + 1;
                    }
                    continue;
                }
                case '+':
                    s = longest(s + 1, p, ep);
                    p = patternEnd_;
                    continue;
                case '*':
                    s = longest(s, p, ep);
                    p = patternEnd_;
                    continue;
                case '-':
                    s = shortest(s, p, ep);
                    p = patternEnd_;
                    continue;
                default:
                    ++s;
                    p = ep;
                    continue;
            }
        }
        ++nesting_;
        return s;
    }

    // Pushes the captures of the match [s, e) (the whole match without any);
    // with `s` null only the captures. Returns how many.
    int pushCaptures(const char* s, const char* e) {
        const int n = (level_ == 0 && s != nullptr) ? 1 : level_;
        luaL_checkstack(L_, n, "too many captures");
        for (int i = 0; i < n; ++i) pushCapture(i, s, e);
        return n;
    }

    void pushCapture(int i, const char* s, const char* e) {
        if (i >= level_) {
            if (i != 0) luaL_error(L_, "invalid capture index %%%d", i + 1);
            lua_pushlstring(L_, s, static_cast<size_t>(e - s));
            return;
        }
        const ptrdiff_t length = capture_[i].length;
        if (length == kOpenCapture) luaL_error(L_, "unfinished capture");
        if (length == kPositionCapture)
            lua_pushinteger(L_, static_cast<lua_Integer>(capture_[i].start - begin_) + 1);
        else
            lua_pushlstring(L_, capture_[i].start, static_cast<size_t>(length));
    }

    const char* end() const { return end_; }

    // Counts `n` steps of work done outside the matcher proper.
    void addSteps(uint64_t n) {
        steps_ += n;
        if (steps_ >= kStepBatch) charge();
    }

private:
    void step() {
        if (++steps_ >= kStepBatch) charge();
    }
    void charge() {
        const uint64_t n = steps_;
        steps_ = 0;
        if (n > 0) ChargeScriptWork(L_, n);
    }

    // The end of the item at `p` (one character, a %-class or a set).
    const char* itemEnd(const char* p) {
        switch (*p++) {
            case '%':
                if (p == patternEnd_) luaL_error(L_, "malformed pattern (ends with '%%')");
                return p + 1;
            case '[':
                if (*p == '^') ++p;
                // The first character of a set is taken as it is, even ']'.
                do {
                    if (p == patternEnd_) luaL_error(L_, "malformed pattern (missing ']')");
                    const char c = *p++;
                    if (c == '%' && p < patternEnd_) ++p;
                } while (*p != ']');
                return p + 1;
            default:
                return p;
        }
    }

    // Whether `c` is in the set [p, last] (p at '[', last at its ']').
    bool inSet(int c, const char* p, const char* last) {
        bool in = true;
        if (p[1] == '^') {
            in = false;
            ++p;
        }
        while (++p < last) {
            step();
            if (*p == '%') {
                ++p;
                if (inClass(c, byteAt(p))) return in;
            } else if (p[1] == '-' && p + 2 < last) {
                p += 2;
                if (byteAt(p - 2) <= c && c <= byteAt(p)) return in;
            } else if (byteAt(p) == c) {
                return in;
            }
        }
        return !in;
    }

    bool matchesOne(const char* s, const char* p, const char* ep) {
        if (s >= end_) return false;
        const int c = byteAt(s);
        switch (*p) {
            case '.':
                return true;
            case '%':
                return inClass(c, byteAt(p + 1));
            case '[':
                return inSet(c, p, ep - 1);
            default:
                return byteAt(p) == c;
        }
    }

    const char* longest(const char* s, const char* p, const char* ep) {
        ptrdiff_t n = 0;
        while (matchesOne(s + n, p, ep)) {
            step();
            ++n;
        }
        for (; n >= 0; --n) {
            const char* r = match(s + n, ep + 1);
            if (r != nullptr) return r;
        }
        return nullptr;
    }

    const char* shortest(const char* s, const char* p, const char* ep) {
        for (;;) {
            const char* r = match(s, ep + 1);
            if (r != nullptr) return r;
            if (!matchesOne(s, p, ep)) return nullptr;
            ++s;
        }
    }

    const char* openCapture(const char* s, const char* p, ptrdiff_t what) {
        if (level_ >= kMaxCaptures) luaL_error(L_, "too many captures");
        capture_[level_].start = s;
        capture_[level_].length = what;
        ++level_;
        const char* r = match(s, p);
        if (r == nullptr) --level_;
        return r;
    }

    const char* closeCapture(const char* s, const char* p) {
        int open = level_ - 1;
        while (open >= 0 && capture_[open].length != kOpenCapture) --open;
        if (open < 0) luaL_error(L_, "invalid pattern capture");
        capture_[open].length = s - capture_[open].start;
        const char* r = match(s, p);
        if (r == nullptr) capture_[open].length = kOpenCapture;
        return r;
    }

    const char* sameAsCapture(const char* s, int digit) {
        const int i = digit - '1';
        if (i < 0 || i >= level_ || capture_[i].length == kOpenCapture)
            luaL_error(L_, "invalid capture index %%%d", i + 1);
        const size_t length = static_cast<size_t>(capture_[i].length);
        addSteps(length);
        if (static_cast<size_t>(end_ - s) >= length && std::memcmp(capture_[i].start, s, length) == 0)
            return s + length;
        return nullptr;
    }

    // %bxy at `s`: from an x to its balancing y.
    const char* balanced(const char* s, const char* p) {
        if (p >= patternEnd_ - 1) luaL_error(L_, "malformed pattern (missing arguments to '%%b')");
        if (*s != *p) return nullptr;
        const char open = p[0], close = p[1];
        int depth = 1;
        while (++s < end_) {
            step();
            if (*s == close) {
                if (--depth == 0) return s + 1;
            } else if (*s == open) {
                ++depth;
            }
        }
        return nullptr;
    }

    lua_State* L_;
    const char* begin_;
    const char* end_;
    const char* patternEnd_;
    int level_ = 0;
    int nesting_ = kMaxNesting;
    struct {
        const char* start;
        ptrdiff_t length;
    } capture_[kMaxCaptures] = {};
    uint64_t steps_ = 0;
};

// A start position from a script's argument (negative from the end).
size_t startOf(lua_Integer position, size_t length) {
    if (position > 0) return static_cast<size_t>(position);
    if (position == 0) return 1;
    if (static_cast<size_t>(0) - static_cast<size_t>(position) > length) return 1;
    return length - (static_cast<size_t>(0) - static_cast<size_t>(position)) + 1;
}

bool hasSpecials(const char* p, size_t length) {
    for (size_t i = 0; i < length; ++i)
        if (std::strchr("^$*+?.([%-", p[i]) != nullptr && p[i] != '\0') return true;
    return false;
}

// Plain search of [needle, needle + n) in [hay, hay + m), counting its work.
const char* findPlain(Matcher& m, const char* hay, size_t hayLength, const char* needle, size_t needleLength) {
    if (needleLength == 0) return hay;
    if (needleLength > hayLength) return nullptr;
    const char* last = hay + (hayLength - needleLength);
    for (const char* at = hay; at <= last;) {
        const void* found = std::memchr(at, needle[0], static_cast<size_t>(last - at) + 1);
        if (found == nullptr) {
            m.addSteps(static_cast<size_t>(last - at) / 16 + 1);
            return nullptr;
        }
        const char* candidate = static_cast<const char*>(found);
        m.addSteps(static_cast<size_t>(candidate - at) / 16 + needleLength);
        if (std::memcmp(candidate + 1, needle + 1, needleLength - 1) == 0) return candidate;
        at = candidate + 1;
    }
    return nullptr;
}

int findOrMatch(lua_State* L, bool find) {
    size_t length = 0, patternLength = 0;
    const char* s = luaL_checklstring(L, 1, &length);
    const char* p = luaL_checklstring(L, 2, &patternLength);
    const size_t init = startOf(luaL_optinteger(L, 3, 1), length);
    if (init > length + 1) {
        lua_pushnil(L);
        return 1;
    }
    if (find && (lua_toboolean(L, 4) || !hasSpecials(p, patternLength))) {
        Matcher m(L, s, length, p, patternLength);
        const char* at = findPlain(m, s + init - 1, length - init + 1, p, patternLength);
        if (at != nullptr) {
            lua_pushinteger(L, static_cast<lua_Integer>(at - s) + 1);
            lua_pushinteger(L, static_cast<lua_Integer>(at - s + patternLength));
            return 2;
        }
        lua_pushnil(L);
        return 1;
    }
    const bool anchored = *p == '^';
    if (anchored) {
        ++p;
        --patternLength;
    }
    Matcher m(L, s, length, p, patternLength);
    const char* from = s + init - 1;
    do {
        m.restart();
        const char* e = m.match(from, p);
        if (e != nullptr) {
            if (!find) return m.pushCaptures(from, e);
            lua_pushinteger(L, static_cast<lua_Integer>(from - s) + 1);
            lua_pushinteger(L, static_cast<lua_Integer>(e - s));
            return m.pushCaptures(nullptr, nullptr) + 2;
        }
    } while (from++ < m.end() && !anchored);
    lua_pushnil(L);
    return 1;
}

int patternFind(lua_State* L) { return findOrMatch(L, true); }
int patternMatch(lua_State* L) { return findOrMatch(L, false); }

// gmatch's iterator: upvalues subject, pattern, next start, end of the last
// match (-1 for none), both as offsets.
int nextMatch(lua_State* L) {
    size_t length = 0, patternLength = 0;
    const char* s = lua_tolstring(L, lua_upvalueindex(1), &length);
    const char* p = lua_tolstring(L, lua_upvalueindex(2), &patternLength);
    lua_Integer from = lua_tointeger(L, lua_upvalueindex(3));
    const lua_Integer last = lua_tointeger(L, lua_upvalueindex(4));
    Matcher m(L, s, length, p, patternLength);
    for (; from <= static_cast<lua_Integer>(length); ++from) {
        m.restart();
        const char* e = m.match(s + from, p);
        if (e != nullptr && e - s != last) {
            lua_pushinteger(L, e - s);
            lua_pushvalue(L, -1);
            lua_replace(L, lua_upvalueindex(3));
            lua_replace(L, lua_upvalueindex(4));
            return m.pushCaptures(s + from, e);
        }
    }
    lua_pushinteger(L, from);
    lua_replace(L, lua_upvalueindex(3));
    return 0;
}

int patternGmatch(lua_State* L) {
    luaL_checkstring(L, 1);
    luaL_checkstring(L, 2);
    lua_settop(L, 2);
    lua_pushinteger(L, 0);
    lua_pushinteger(L, -1);
    lua_pushcclosure(L, nextMatch, 4);
    return 1;
}

// Appends the replacement string (argument 3) for the match [s, e).
void addReplacementText(Matcher& m, lua_State* L, luaL_Buffer& b, const char* s, const char* e) {
    size_t n = 0;
    const char* text = lua_tolstring(L, 3, &n);
    m.addSteps(n / 16);
    for (size_t i = 0; i < n; ++i) {
        if (text[i] != '%') {
            luaL_addchar(&b, text[i]);
            continue;
        }
        ++i;
        if (!std::isdigit(byteAt(text + i))) {
            if (text[i] != '%') luaL_error(L, "invalid use of '%c' in replacement string", '%');
            luaL_addchar(&b, text[i]);
        } else if (text[i] == '0') {
            luaL_addlstring(&b, s, static_cast<size_t>(e - s));
        } else {
            m.pushCapture(text[i] - '1', s, e);
            luaL_tolstring(L, -1, nullptr);
            lua_remove(L, -2);
            luaL_addvalue(&b);
        }
    }
}

void addReplacement(Matcher& m, lua_State* L, luaL_Buffer& b, const char* s, const char* e, int kind) {
    if (kind == LUA_TFUNCTION) {
        lua_pushvalue(L, 3);
        const int n = m.pushCaptures(s, e);
        lua_call(L, n, 1);
    } else if (kind == LUA_TTABLE) {
        m.pushCapture(0, s, e);
        lua_gettable(L, 3);
    } else {
        addReplacementText(m, L, b, s, e);
        return;
    }
    if (!lua_toboolean(L, -1)) {
        lua_pop(L, 1);
        lua_pushlstring(L, s, static_cast<size_t>(e - s));
    } else if (!lua_isstring(L, -1)) {
        luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
    }
    luaL_addvalue(&b);
}

int patternGsub(lua_State* L) {
    size_t length = 0, patternLength = 0;
    const char* src = luaL_checklstring(L, 1, &length);
    const char* p = luaL_checklstring(L, 2, &patternLength);
    const int kind = lua_type(L, 3);
    const lua_Integer most = luaL_optinteger(L, 4, static_cast<lua_Integer>(length) + 1);
    luaL_argcheck(L, kind == LUA_TNUMBER || kind == LUA_TSTRING || kind == LUA_TFUNCTION || kind == LUA_TTABLE, 3,
                  "string/function/table expected");
    const bool anchored = *p == '^';
    if (anchored) {
        ++p;
        --patternLength;
    }
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    Matcher m(L, src, length, p, patternLength);
    const char* lastMatch = nullptr;
    lua_Integer count = 0;
    while (count < most) {
        m.restart();
        const char* e = m.match(src, p);
        if (e != nullptr && e != lastMatch) {
            ++count;
            addReplacement(m, L, b, src, e, kind);
            src = lastMatch = e;
        } else if (src < m.end()) {
            luaL_addchar(&b, *src++);
        } else {
            break;
        }
        if (anchored) break;
    }
    luaL_addlstring(&b, src, static_cast<size_t>(m.end() - src));
    luaL_pushresult(&b);
    lua_pushinteger(L, count);
    return 2;
}

}  // namespace

void InstallBudgetedPatterns(lua_State* L) {
    lua_getglobal(L, LUA_STRLIBNAME);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    const luaL_Reg functions[] = {
        {"find", patternFind}, {"match", patternMatch}, {"gmatch", patternGmatch}, {"gsub", patternGsub}};
    for (const luaL_Reg& f : functions) {
        lua_pushcfunction(L, f.func);
        lua_setfield(L, -2, f.name);
    }
    lua_pop(L, 1);
}

}  // namespace LuaCpp
}  // namespace SaffraFilter
