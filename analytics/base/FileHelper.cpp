#include "analytics/base/FileHelper.h"

#include <sys/stat.h>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/JsonFile.h"

namespace statvo {

std::filesystem::path FileHelper::getStatvoPath() { return platform::Bundle::cachesDirectory() / "statvo"; }

std::optional<double> FileHelper::creationTime(const std::filesystem::path& path) {
    // Files here are replaced as a whole by every save, so the modification
    // time is the time of the save (the birth time cannot be set, which tests
    // of ageing need).
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
}

std::optional<std::string> FileHelper::readFromFile(const std::string& name, double* savedTime) {
    if (name.empty()) return std::nullopt;
    auto path = getStatvoPath() / name;
    auto bytes = platform::JsonFile::readFile(path);
    if (!bytes) return std::nullopt;
    if (savedTime) {
        if (auto t = creationTime(path)) *savedTime = *t;
    }
    return bytes;
}

void FileHelper::writeData(const std::string& data, const std::string& name) {
    if (name.empty()) return;
    std::error_code ec;
    auto dir = getStatvoPath();
    std::filesystem::create_directories(dir, ec);
    if (!std::filesystem::is_directory(dir, ec)) return;
    platform::JsonFile::writeFileAtomically(dir / name, data);
}

}  // namespace statvo
