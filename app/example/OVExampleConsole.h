#pragma once
// What the developer screens write: every line goes to the application log
// (tag "App") and is kept, so a developer or a test can read it back.

#include <string>
#include <vector>

#include <QStringList>

class OVExampleConsole {
public:
    void write(const std::string& line);
    const std::vector<std::string>& lines() const { return lines_; }
    bool has(const std::string& part) const;

private:
    std::vector<std::string> lines_;
};
