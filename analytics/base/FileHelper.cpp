#include "analytics/base/FileHelper.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/JsonFile.h"

namespace statvo {

std::filesystem::path FileHelper::getStatvoPath() { return platform::Bundle::cachesDirectory() / "statvo"; }

std::optional<double> FileHelper::birthTime(const std::filesystem::path& path) {
    // Where the file system keeps no birth time, the last whole save is the
    // nearest: every save here makes the file anew.
    struct statx st {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &st) != 0) return std::nullopt;
    const struct statx_timestamp& t = (st.stx_mask & STATX_BTIME) != 0 ? st.stx_btime : st.stx_mtime;
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::optional<std::string> FileHelper::readFromFile(const std::string& name, double* savedTime) {
    if (name.empty()) return std::nullopt;
    auto path = getStatvoPath() / name;
    auto bytes = platform::JsonFile::readFile(path);
    if (!bytes) return std::nullopt;
    if (savedTime) {
        if (auto t = birthTime(path)) *savedTime = *t;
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
