#include "media/transport/common/net/Parse.h"

#include <cstdlib>

Parse::Parse() = default;
Parse::Parse(const std::string& input) : m_input(input) {}
Parse::Parse(const std::string& input, const std::string& separators) : m_input(input), m_separators(separators) {}
Parse::Parse(const std::string& input, const std::string& separators, short)
    : m_input(input), m_separators(separators), m_separatorsOnly(true) {}

bool Parse::issplit(char c) const { return c != '\0' && m_separators.find(c) != std::string::npos; }

std::string Parse::getword() {
    const size_t n = m_input.size();
    if (m_cursor >= n) {
        m_word.clear();
        return m_word;
    }
    if (!m_separatorsOnly) {
        if (m_break != 0 && at(m_cursor) == m_break) {
            ++m_cursor;
            m_word.clear();
            return m_word;
        }
        while (m_cursor < n && at(m_cursor) != '\0' && (isSpace(at(m_cursor)) || issplit(at(m_cursor)))) ++m_cursor;
        size_t start = m_cursor;
        while (m_cursor < n) {
            char c = at(m_cursor);
            if (c == '\0' || isSpace(c) || issplit(c) || (m_break != 0 && c == m_break)) break;
            ++m_cursor;
        }
        m_word = m_input.substr(start, m_cursor - start);
        if (m_cursor < n) ++m_cursor;  // past the terminating character
    } else {
        while (m_cursor < n && issplit(at(m_cursor))) ++m_cursor;
        size_t start = m_cursor;
        while (m_cursor < n) {
            char c = at(m_cursor);
            if (c == '\0' || issplit(c) || (m_break != 0 && c == m_break)) break;
            ++m_cursor;
        }
        m_word = m_input.substr(start, m_cursor - start);
    }
    return m_word;
}

void Parse::getword(std::string& out) { out = getword(); }

void Parse::getword(std::string& out, const std::string& fill, int width) {
    std::string w = getword();
    out.clear();
    while (static_cast<int>(out.size() + w.size()) < width) out += fill;
    out += w;
}

std::string Parse::getrest() {
    while (m_cursor < m_input.size()) {
        char c = at(m_cursor);
        if (c == ' ' || c == '\t' || issplit(c))
            ++m_cursor;
        else
            break;
    }
    return m_cursor < m_input.size() ? m_input.substr(m_cursor) : std::string();
}

void Parse::getrest(std::string& out) { out = getrest(); }

long Parse::getvalue() { return std::atol(getword().c_str()); }

std::string Parse::getline() {
    const size_t n = m_input.size();
    size_t start = m_cursor;
    while (m_cursor < n && at(m_cursor) != '\r' && at(m_cursor) != '\n' && at(m_cursor) != '\0') ++m_cursor;
    m_word = start < n ? m_input.substr(start, m_cursor - start) : std::string();
    if (m_cursor < n && at(m_cursor) == '\r') ++m_cursor;
    if (m_cursor < n && at(m_cursor) == '\n') ++m_cursor;
    return m_word;
}

void Parse::getline(std::string& out) { out = getline(); }

std::string Parse::getsplit() {
    const size_t n = m_input.size();
    if (m_cursor < n && at(m_cursor) == '=') {
        ++m_cursor;
        m_word = "=";
        return m_word;
    }
    while (m_cursor < n && issplit(at(m_cursor))) ++m_cursor;
    size_t start = m_cursor;
    while (m_cursor < n) {
        char c = at(m_cursor);
        if (c == '\0' || c == '=' || issplit(c)) break;
        ++m_cursor;
    }
    m_word = m_input.substr(start < n ? start : n, m_cursor - (start < n ? start : n));
    if (m_word.empty() && m_cursor < n && at(m_cursor) == '=') {
        ++m_cursor;
        m_word = "=";
    }
    return m_word;
}

void Parse::getsplit(std::string& out) { out = getsplit(); }

int Parse::getwordlen() {
    size_t saveCursor = m_cursor;
    std::string saveWord = m_word;
    int len = static_cast<int>(getword().size());
    m_cursor = saveCursor;
    m_word = saveWord;
    return len;
}

int Parse::getrestlen() {
    size_t saveCursor = m_cursor;
    std::string rest = getrest();
    m_cursor = saveCursor;
    size_t nul = rest.find('\0');
    return static_cast<int>(nul == std::string::npos ? rest.size() : nul);
}
