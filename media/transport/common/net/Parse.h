#pragma once

#include <cstddef>
#include <string>

// Walks a string word by word. Spaces, tabs, CR and LF always end a word in
// the default mode; the separator characters end words too. The
// separators-only mode (three-argument constructor) ends words at separators
// only.
class Parse {
public:
    Parse();
    explicit Parse(const std::string& input);
    Parse(const std::string& input, const std::string& separators);
    Parse(const std::string& input, const std::string& separators, short unused);

    bool issplit(char c) const;

    std::string getword();
    void getword(std::string& out);
    void getword(std::string& out, const std::string& fill, int width);
    std::string getrest();
    void getrest(std::string& out);
    long getvalue();
    std::string getline();
    void getline(std::string& out);
    std::string getsplit();
    void getsplit(std::string& out);
    void setbreak(char c) { m_break = c; }
    int getwordlen();
    int getrestlen();

private:
    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    char at(size_t i) const { return i < m_input.size() ? m_input[i] : '\0'; }

    std::string m_input;
    std::string m_separators;
    std::string m_word;
    size_t m_cursor = 0;
    char m_break = 0;
    bool m_separatorsOnly = false;
};
