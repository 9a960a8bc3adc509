#include "app/example/OVExampleConsole.h"

#include "shared/OVLoggerSetup.h"

void OVExampleConsole::write(const std::string& line) {
    OVLogInfo("App", line);
    lines_.push_back(line);
}

bool OVExampleConsole::has(const std::string& part) const {
    for (const auto& l : lines_)
        if (l.find(part) != std::string::npos) return true;
    return false;
}
